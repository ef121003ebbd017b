#pragma once

#include "library/QYSnippet.h"
#include "platform/appkit/CommandResponder.h"
#include "snippetview/QYControllerRetainingWindow.h"

#include <QMargins>
#include <QPoint>
#include <QRect>

#include <optional>

class QYStandaloneSnippetWindowController;

// A window of its own showing one snippet in a complete snippet view (no sidebar, no list). It
// keeps its controller until it closes and never becomes the application's main window, so
// commands addressed to the main window keep reaching it.
class QYStandaloneSnippetWindow : public QYControllerRetainingWindow, public platform::CommandResponder {
    Q_OBJECT
public:
    // Opens the snippet in a new window cascaded from `cascadePoint` and answers the point the
    // next window cascades from. Callers opening several windows pass each answer on; a single
    // opening passes the zero point.
    static QPoint openNewWindowForSnippet(const QYSnippet::Ptr& snippet, const QPoint& cascadePoint,
                                          QObject* sender);

    explicit QYStandaloneSnippetWindow(QWidget* parent = nullptr);
    ~QYStandaloneSnippetWindow() override;

    static bool canBecomeMainWindow() { return false; }
    QYStandaloneSnippetWindowController* windowController() const;
    // The snippet shown, or null.
    QYSnippet::Ptr snippet() const;

    // Places the window's top-left corner at the point (the zero point centres it on the screen
    // that holds the main window), keeps it, frame included, on its screen and answers the
    // point one title-bar step right of and below it.
    QPoint cascadeTopLeftFromPoint(const QPoint& point);
    // The distance between two cascaded windows.
    static int cascadeStep();

    // On the command chain the window minimises and zooms itself.
    bool respondsToCommand(platform::CommandId command) const override;
    void performCommand(platform::CommandId command, QAction* sender) override;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The frame the window has, or is expected to get, around it.
    QMargins assumedFrameMargins() const;
    // Sizes the window to fit the available area, frame included, and puts the frame's corner at
    // the point kept inside it (the zero point centres it); answers the corner.
    QPoint placeFrame(const QRect& available, const QPoint& point);

    // The area the frame must stay in, until the window manager has told the frame.
    std::optional<QRect> m_pendingFrameCheck;
};
