/*
 * Keeps the one selected font of the application and passes each font made by a size action or
 * picked in the dialog to a single callback, while a font set from outside is stored without
 * calling it.
 */
#include "platform/appkit/FontManager.h"

#include <QFontDialog>

#include <algorithm>

namespace platform {

FontManager& FontManager::shared() {
    static FontManager instance;
    return instance;
}

void FontManager::setSelectedFont(const QFont& font, bool multiple) {
    m_selectedFont = font;
    m_multiple = multiple;
}

void FontManager::modifyFont(int tag) {
    if (tag != SizeUpFontAction && tag != SizeDownFontAction)
        return;
    QFont font = m_selectedFont;
    // pointSizeF() is -1 for a font sized in pixels; such a font counts as 12 points, so one step
    // up gives 13.
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : 12.0;
    font.setPointSizeF(tag == SizeUpFontAction ? size + 1 : std::max(1.0, size - 1));
    m_selectedFont = font;
    m_multiple = false;
    if (m_changeFont)
        m_changeFont(font);
}

void FontManager::orderFrontFontPanel(QWidget* parent) {
    auto* dialog = new QFontDialog(m_selectedFont, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFontDialog::fontSelected, dialog, [this](const QFont& font) {
        m_selectedFont = font;
        m_multiple = false;
        if (m_changeFont)
            m_changeFont(font);
    });
    dialog->open();
}

} // namespace platform
