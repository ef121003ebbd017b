#pragma once

#include <QObject>
#include <QSet>
#include <QWidget>

class ThemeManager;

// The cross-fade that follows an animated theme change: every main window and every standalone
// snippet window gets a borderless window laid over it that shows the window as it was last drawn,
// in the old theme, and fades out in 0.3 s while the window underneath redraws in the new theme.
// Nothing happens when the desktop asks for reduced motion.
class ThemeTransitionController : public QObject {
    Q_OBJECT
public:
    static constexpr int kDurationMilliseconds = 300;

    explicit ThemeTransitionController(QObject* parent = nullptr);

    // Makes a controller owned by the manager and installs it as the manager's transition player.
    static ThemeTransitionController* install(ThemeManager& manager);

    void playThemeTransition();
    // A new, hidden window covering the given window and showing its snapshot (or nothing).
    QWidget* makeTransitionWindow(QWidget* window);

    // The windows whose fade has not finished.
    QSet<QWidget*> themeTransitionWindows() const;

    // Main windows and standalone snippet windows; other windows (preferences, panels, dialogs)
    // are never cross-faded.
    static bool isTransitionCandidate(const QWidget* window);

private:
    // Owned here until their fade ends.
    QSet<QWidget*> m_transitionWindows;
};
