#pragma once

// Whether the program's windows have entries in the desktop's task bar. Hiding the Dock icon
// means, on Linux, that every top-level window of the program asks the window manager to leave
// it out of the task bar (_NET_WM_STATE_SKIP_TASKBAR); windows shown later ask the same. Only on
// an X11 display; elsewhere nothing changes. Main thread.
namespace TaskbarPresence {

void setSkipsTaskbar(bool skip);
bool skipsTaskbar();

} // namespace TaskbarPresence
