#include "platform/appkit/MenuCommandRouter.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QWidget>

namespace platform {
namespace {

const char* const kInstalledProperty = "_quilleryRoutedMenu";

// The method the chain calls for a selector: an invokable or a slot of that name that takes
// nothing or one QObject* (a QAction* sender is a QObject* too). A method taking the sender wins
// over one taking nothing, as the design's selectors carry their sender.
QMetaMethod methodForSelector(const QObject* object, const QString& selector) {
    if (!object || selector.isEmpty())
        return {};
    const QByteArray name = selector.toLatin1();
    const QMetaObject* meta = object->metaObject();
    QMetaMethod withoutArgument;
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Method && method.methodType() != QMetaMethod::Slot)
            continue;
        if (method.access() != QMetaMethod::Public || method.name() != name)
            continue;
        if (method.parameterCount() == 1) {
            const QByteArray type = method.parameterTypeName(0);
            if (type == "QObject*" || type == "QAction*")
                return method;
        } else if (method.parameterCount() == 0 && !withoutArgument.isValid()) {
            withoutArgument = method;
        }
    }
    return withoutArgument;
}

} // namespace

MenuCommandRouter& MenuCommandRouter::shared() {
    static MenuCommandRouter* router = new MenuCommandRouter();
    return *router;
}

QWidget* MenuCommandRouter::chainStart(QWidget* fallbackWindow) {
    QWidget* window = QApplication::activeWindow();
    if (window && qobject_cast<QMenu*>(window))
        window = nullptr;
    if (!window)
        window = fallbackWindow ? fallbackWindow->window() : nullptr;
    if (!window)
        return nullptr;
    QWidget* focus = window->focusWidget();
    return focus ? focus : window;
}

bool MenuCommandRouter::respondsToSelector(const QObject* object, const QString& selector) {
    return methodForSelector(object, selector).isValid();
}

bool MenuCommandRouter::invoke(QObject* object, const QString& selector, QObject* sender) {
    const QMetaMethod method = methodForSelector(object, selector);
    if (!method.isValid())
        return false;
    if (method.parameterCount() == 0)
        return method.invoke(object, Qt::DirectConnection);
    if (method.parameterTypeName(0) == "QAction*") {
        auto* action = qobject_cast<QAction*>(sender);
        return method.invoke(object, Qt::DirectConnection, Q_ARG(QAction*, action));
    }
    return method.invoke(object, Qt::DirectConnection, Q_ARG(QObject*, sender));
}

bool MenuCommandRouter::askValidate(QObject* object, QAction* action, bool fallback) {
    if (!object)
        return fallback;
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfMethod("validateMenuItem(QAction*)");
    if (index < 0)
        return fallback;
    bool answer = fallback;
    meta->method(index).invoke(object, Qt::DirectConnection, Q_RETURN_ARG(bool, answer),
                               Q_ARG(QAction*, action));
    return answer;
}

QObject* MenuCommandRouter::targetForAction(const QString& selector, QWidget* start) const {
    for (QWidget* widget = start; widget; widget = widget->parentWidget()) {
        if (respondsToSelector(widget, selector))
            return widget;
        if (widget->isWindow())
            break;
    }
    if (m_applicationTarget && respondsToSelector(m_applicationTarget, selector))
        return m_applicationTarget;
    return nullptr;
}

bool MenuCommandRouter::validate(QAction* action, QWidget* start) const {
    if (!action)
        return false;
    if (m_gate && !m_gate(action))
        return false;
    QObject* target = targetForAction(action->objectName(), start);
    return target && askValidate(target, action);
}

bool MenuCommandRouter::sendAction(QAction* action, QWidget* start) {
    if (!action || action->objectName().isEmpty())
        return false;
    if (!validate(action, start))
        return false;
    QObject* target = targetForAction(action->objectName(), start);
    return invoke(target, action->objectName(), action);
}

void MenuCommandRouter::installOnMenuBar(QMenuBar* menuBar) {
    for (QAction* action : menuBar->actions()) {
        if (action->menu())
            installOnMenu(action->menu());
    }
}

void MenuCommandRouter::installOnMenu(QMenu* menu) {
    if (!menu || menu->property(kInstalledProperty).toBool())
        return;
    menu->setProperty(kInstalledProperty, true);
    QPointer<QMenu> guard(menu);
    const auto windowOf = [guard]() -> QWidget* {
        QWidget* widget = guard;
        // A menu's own window is the menu; the window that owns the menu bar is further up.
        while (widget && (qobject_cast<QMenu*>(widget) || qobject_cast<QMenuBar*>(widget)))
            widget = widget->parentWidget();
        return widget ? widget->window() : nullptr;
    };
    connect(menu, &QMenu::aboutToShow, this, [this, guard, windowOf] {
        if (!guard)
            return;
        QWidget* start = chainStart(windowOf());
        for (QAction* action : guard->actions()) {
            if (action->menu())
                installOnMenu(action->menu());
            if (!action->objectName().isEmpty() && !action->isSeparator())
                action->setEnabled(validate(action, start));
        }
    });
    // Key equivalents must still reach their command after the menu closed: the command is
    // validated again when it arrives.
    connect(menu, &QMenu::aboutToHide, this, [guard] {
        if (!guard)
            return;
        for (QAction* action : guard->actions()) {
            if (!action->objectName().isEmpty() && !action->isSeparator() && !action->menu())
                action->setEnabled(true);
        }
    });
    connect(menu, &QMenu::triggered, this, [this, guard, windowOf](QAction* action) {
        // A submenu's items reach every menu above it; only the item's own menu sends.
        if (!guard || !guard->actions().contains(action) || action->objectName().isEmpty())
            return;
        // The design flips check marks in the command itself, not before it.
        if (action->isCheckable())
            action->setChecked(!action->isChecked());
        if (!sendAction(action, chainStart(windowOf())))
            QApplication::beep();
    });
    for (QAction* action : menu->actions()) {
        if (action->menu())
            installOnMenu(action->menu());
    }
}

} // namespace platform
