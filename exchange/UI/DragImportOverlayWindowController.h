#pragma once

#include <QFrame>
#include <QPointer>

// The drop area shown over the snippet list while files are dragged over it: a child widget
// that lets every mouse event through to the list and draws a border in the current theme's
// accent colour, following theme changes. Made once per list and reused.
class DragImportOverlayWindowController : public QObject {
    Q_OBJECT
public:
    explicit DragImportOverlayWindowController(QObject* parent = nullptr);
    ~DragImportOverlayWindowController() override;

    // The overlay, made on first use (windowDidLoad).
    QFrame* window();
    QFrame* box() const { return m_box; }

    // Places the overlay over the whole of `view` and shows it.
    void showOver(QWidget* view);
    void hide();
    // Applies the current theme's accent colour to the border again.
    void setUpUserInterface();

private:
    void windowDidLoad();

    QPointer<QFrame> m_box;
};
