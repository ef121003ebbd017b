#pragma once

#include "platform/appkit/CommandResponder.h"

#include <QMainWindow>

// The main window's class; other code tells the main window from snippet windows by it. On the
// command chain it performs the window commands and opens the Languages preferences for the views
// that offer "More…" languages.
class MainAppWindow : public QMainWindow, public platform::CommandResponder {
    Q_OBJECT
public:
    explicit MainAppWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    void showLanguagesPreferences();

    bool respondsToCommand(platform::CommandId command) const override;
    void performCommand(platform::CommandId command, QAction* sender) override;

    // Tab and Shift+Tab follow the window's key-view loop, recalculated from the places of its
    // views each time (platform::KeyViewLoop), instead of the order the views were made in.
    void setAutorecalculatesKeyViewLoop(bool on) { m_autorecalculatesKeyViewLoop = on; }
    bool autorecalculatesKeyViewLoop() const { return m_autorecalculatesKeyViewLoop; }

protected:
    bool focusNextPrevChild(bool next) override;

private:
    bool m_autorecalculatesKeyViewLoop = false;
};
