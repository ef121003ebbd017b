#pragma once

#include <QColor>
#include <QLineEdit>

#include <optional>

class QToolButton;

// A single-line filter field made for the sidebar's translucent background: a filter icon at its
// left edge that lights up while the field holds text, a clear button at its right edge (also
// Escape), and its own thin rounded border over a background that depends on the appearance, on
// whether the field is in use and on whether its window is active. No focus ring is drawn.
//
// Every change of the text, typed or cleared, reaches the delegate's controlTextDidChange
// (textChanged is emitted as well; clearField calls the delegate directly, as typing would).
class VibrantSearchField : public QLineEdit {
public:
    // Geometry of the field's own drawing, in points.
    static constexpr qreal CornerRadius = 5.0;
    static constexpr int TextLeftInset = 10;
    static constexpr int TextRightInset = 10;
    static constexpr int CursorLeftInset = 18;
    static constexpr int CursorRightInsetWithClearButton = 22;

    explicit VibrantSearchField(QWidget* parent = nullptr);

    // The colour of the lit filter icon; none means the system accent colour.
    std::optional<QColor> tintColor() const { return m_tintColor; }
    void setTintColor(const std::optional<QColor>& color);

    // Who is told of text changes; the sidebar.
    void setDelegate(std::function<void(VibrantSearchField*)> controlTextDidChange) {
        m_controlTextDidChange = std::move(controlTextDidChange);
    }

    QToolButton* clearButton() const { return m_clearButton; }
    QToolButton* statusIndicator() const { return m_statusIndicator; }
    // The background colour the field shows now; transparent when it draws none.
    QColor backgroundColor() const;

public:
    // Empties the field and tells the delegate as a typed change would (sender may be nil).
    void clearField(QObject* sender = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void doInit();
    void updateButtons();
    void updateLitImage();
    void layoutButtons();

    QToolButton* m_statusIndicator = nullptr;
    QToolButton* m_clearButton = nullptr;
    bool m_didInit = false;
    std::optional<QColor> m_tintColor;
    std::function<void(VibrantSearchField*)> m_controlTextDidChange;
};
