#include "app/MainAppWindow.h"

MainAppWindow::MainAppWindow(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags) {}
