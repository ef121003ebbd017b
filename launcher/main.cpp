/*
 * Runs the launcher's delegate from inside the event loop, because quit has no effect before exec.
 */
#include "AppDelegate.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    AppDelegate delegate(QDBusConnection::sessionBus());
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    return application.exec();
}
