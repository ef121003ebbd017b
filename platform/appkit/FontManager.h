#pragma once

#include <QFont>

#include <functional>

namespace platform {

// The application's font panel state: the font it shows as selected and who is told when the
// user picks another one. The panel itself is a QFontDialog opened by orderFrontFontPanel().
class FontManager {
public:
    using ChangeFont = std::function<void(const QFont& font)>;

    static FontManager& shared();

    void setTarget(ChangeFont changeFont) { m_changeFont = std::move(changeFont); }
    // `multiple`: the selection holds several fonts (the panel then shows none as chosen).
    void setSelectedFont(const QFont& font, bool multiple);
    QFont selectedFont() const { return m_selectedFont; }
    bool isMultiple() const { return m_multiple; }

    // Shows the font panel; the chosen font goes to the target.
    void orderFrontFontPanel(QWidget* parent = nullptr);

private:
    FontManager() = default;

    ChangeFont m_changeFont;
    QFont m_selectedFont;
    bool m_multiple = false;
};

} // namespace platform
