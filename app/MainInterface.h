#pragma once

class AppDelegate;
class QYMainWindowController;

// The main interface the program starts with: the main window with its three panes and the
// application menu. The window is set up and shown; the delegate knows the window and the panes.
QYMainWindowController* loadMainInterface(AppDelegate& delegate);
