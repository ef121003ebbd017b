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

    // The menu actions that change the size, told apart by the item's tag as on the platform's
    // font menu: 3 makes the selected font one point larger, 4 one point smaller (never below 1
    // point); the result becomes the selected font and goes to the target. Other tags do nothing.
    static constexpr int SizeUpFontAction = 3;
    static constexpr int SizeDownFontAction = 4;
    void modifyFont(int tag);

    // Shows the font panel; the chosen font goes to the target.
    void orderFrontFontPanel(QWidget* parent = nullptr);

private:
    FontManager() = default;

    ChangeFont m_changeFont;
    QFont m_selectedFont;
    bool m_multiple = false;
};

} // namespace platform
