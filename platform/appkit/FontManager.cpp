#include "platform/appkit/FontManager.h"

#include <QFontDialog>

namespace platform {

FontManager& FontManager::shared() {
    static FontManager instance;
    return instance;
}

void FontManager::setSelectedFont(const QFont& font, bool multiple) {
    m_selectedFont = font;
    m_multiple = multiple;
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
