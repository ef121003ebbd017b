/*
 * Stores the strings it is given and answers the pane interface from them.
 */
#include "QuilleryKit/UI/Preferences/EmptyPreferencePane.h"

#include "QuilleryKit/UI/Views/SymbolImage.h"

EmptyPreferencePane::EmptyPreferencePane(const QString& identifier, const QString& label, const QString& symbol,
                                         QWidget* parent)
    : QWidget(parent), m_identifier(identifier), m_label(label), m_symbol(symbol) {
    setObjectName(identifier);
}

QIcon EmptyPreferencePane::toolbarItemImage() const {
    // The palette is read on each call, so asking again after a change gives the new colour.
    return SymbolImage::icon(m_symbol, palette().color(QPalette::WindowText));
}
