#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <type_traits>
#include <typeinfo>

// Who posted an event on the library-event bus: any object, or none. Listeners compare it with
// themselves (sender.is(this)) or look at its class; the bus never keeps the sender alive, and a
// sender that is a QObject is reachable through object() only while it lives.
class QYEventSender {
public:
    QYEventSender() = default;
    QYEventSender(std::nullptr_t) {}

    template <class T> QYEventSender(T* object) {
        if (!object)
            return;
        m_identity = identityOf(object);
        if constexpr (std::is_polymorphic_v<T>)
            m_className = demangledName(typeid(*object));
        else
            m_className = demangledName(typeid(T));
        if constexpr (std::is_base_of_v<QObject, T>)
            m_object = const_cast<std::remove_const_t<T>*>(object);
        else if constexpr (std::is_polymorphic_v<T>)
            m_object = dynamic_cast<QObject*>(const_cast<std::remove_const_t<T>*>(object));
    }

    bool isNull() const { return m_identity == nullptr; }
    // Whether the object is the sender, whichever of its base classes the pointer names.
    template <class T> bool is(const T* object) const { return object && identityOf(object) == m_identity; }
    const void* identity() const { return m_identity; }
    // The sender's class name ("(null)" without a sender), taken when the event was posted.
    QString className() const { return m_identity ? m_className : QStringLiteral("(null)"); }
    // The sender when it is a QObject that still lives, else nullptr.
    QObject* object() const { return m_object.data(); }

    friend bool operator==(const QYEventSender& a, const QYEventSender& b) {
        return a.m_identity == b.m_identity;
    }

private:
    // The address of the complete object, so that a pointer to any base of it compares equal.
    template <class T> static const void* identityOf(const T* object) {
        if constexpr (std::is_polymorphic_v<T>)
            return dynamic_cast<const void*>(object);
        else
            return static_cast<const void*>(object);
    }
    static QString demangledName(const std::type_info& type);

    const void* m_identity = nullptr;
    QString m_className;
    QPointer<QObject> m_object;
};
