#pragma once

#include <QObject>
#include <QPointer>

class AppDelegate;
class MainAppWindow;
class MainSplitViewController;
namespace platform {
class WindowFrameAutosave;
}

// Sets the main window up, hands it to the application delegate and keeps its appearance in step
// with the theme. Lives as long as the process.
class QYMainWindowController : public QObject {
    Q_OBJECT
public:
    static inline const QString frameAutosaveName = QStringLiteral("MainWindow");
    static constexpr int defaultWidth = 950;
    static constexpr int defaultHeight = 500;

    // Takes the window (its content is the split view) and sets it up at once.
    QYMainWindowController(MainAppWindow* window, AppDelegate* delegate, QObject* parent = nullptr);

    MainAppWindow* window() const;
    MainSplitViewController* splitViewController() const;
    platform::WindowFrameAutosave* frameAutosave() const { return m_frameAutosave; }

    // The window's light or dark look from the current theme.
    void reloadTheme();
    bool usesDarkAppearance() const { return m_dark; }

    // Counts a day of use when the window becomes the key window.
    void windowDidBecomeKey();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowDidLoad();

    // A QWidget pointer: the window's own events reach the filter while it is torn down.
    QPointer<QWidget> m_window;
    AppDelegate* m_delegate;
    platform::WindowFrameAutosave* m_frameAutosave = nullptr;
    bool m_dark = false;
};
