#pragma once

#include <QApplication>

#include <exception>

// The application object of the program: a QApplication that reports exceptions escaping an
// event handler instead of letting them end the process unannounced.
class QYApplication : public QApplication {
    Q_OBJECT
public:
    QYApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Logs the exception and reports it to usage analytics, both on a later turn of the main
    // queue (so an exception of another thread is reported there), and writes it to the standard
    // error stream at once. Any thread.
    static void reportException(std::exception_ptr exception);
};
