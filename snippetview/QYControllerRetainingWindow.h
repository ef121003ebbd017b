#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <mutex>

// A top-level window that keeps its window controller alive until it closes, so code that opens
// a window need not hold the controller. Closing the window releases the controller (deleted
// from the event loop, so a controller whose own code closed the window finishes first); the
// window itself is deleted after closing.
class QYControllerRetainingWindow : public QWidget {
    Q_OBJECT
public:
    explicit QYControllerRetainingWindow(QWidget* parent = nullptr);
    ~QYControllerRetainingWindow() override;

    // The controller kept alive; none after closing. Setting another releases the previous one.
    QObject* strongWindowController() const;
    void setStrongWindowController(QObject* controller);

    // Makes the controller from the factory; when the window it answers is a controller-retaining
    // window, that window keeps the controller. Answers the controller's window.
    template <class Controller>
    static QWidget* windowWithControllerFactory(const std::function<Controller*()>& factory) {
        Controller* controller = factory();
        if (!controller)
            return nullptr;
        QWidget* window = controller->window();
        if (auto* retaining = qobject_cast<QYControllerRetainingWindow*>(window))
            retaining->setStrongWindowController(controller);
        return window;
    }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    mutable std::mutex m_mutex;
    QPointer<QObject> m_strongWindowController;
};
