/*
 * Carries named notifications as D-Bus signals. signalName splits a name into interface and
 * member, and posting and observing both use it, so the two sides agree on the address. Each
 * observer gets its own ObservationReceiver, a child of the center, which the connection calls by
 * slot and which passes on the original name and the object.
 */
#include "platform/system/DistributedNotificationCenter.h"

#include <QDBusMessage>
#include <QRegularExpression>
#include <QVariantList>

namespace platform {
namespace {

const QString kFallbackInterface = QStringLiteral("com.halvorn.DistributedNotificationCenter");

bool isValidMember(const QString& text) {
    // One leading character and up to 254 more give the D-Bus limit of 255.
    static const QRegularExpression member(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,254}$"));
    return member.match(text).hasMatch();
}

bool isValidInterface(const QString& text) {
    if (text.size() > 255)
        return false;
    const QStringList elements = text.split(QLatin1Char('.'));
    if (elements.size() < 2)
        return false;
    for (const QString& element : elements) {
        if (!isValidMember(element))
            return false;
    }
    return true;
}

// One observation: the D-Bus connection calls its slot, which calls the observer.
class ObservationReceiver : public QObject {
    Q_OBJECT
public:
    ObservationReceiver(QString name, DistributedNotificationCenter::Observer observer, QObject* parent)
        : QObject(parent), m_name(std::move(name)), m_observer(std::move(observer)) {}

public slots:
    void receive(const QDBusMessage& message) {
        const QVariantList arguments = message.arguments();
        const QString object = arguments.isEmpty() ? QString() : arguments.constFirst().toString();
        if (m_observer)
            m_observer(m_name, object);
    }

private:
    QString m_name;
    DistributedNotificationCenter::Observer m_observer;
};

} // namespace

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
    // Never deleted, so the center is not torn down with the static objects at exit.
    static DistributedNotificationCenter* center =
        new DistributedNotificationCenter(QDBusConnection::sessionBus());
    return *center;
}

DistributedNotificationCenter::DistributedNotificationCenter(const QDBusConnection& connection,
                                                             QObject* parent)
    : QObject(parent), m_connection(connection) {}

bool DistributedNotificationCenter::isConnected() const {
    return m_connection.isConnected();
}

QString DistributedNotificationCenter::objectPath() {
    return QStringLiteral("/com/halvorn/DistributedNotificationCenter");
}

std::optional<DistributedNotificationCenter::SignalName>
DistributedNotificationCenter::signalName(const QString& notificationName) {
    const qsizetype dot = notificationName.lastIndexOf(QLatin1Char('.'));
    // "com.x.Note" becomes the member Note of com.x. "x.Note" is refused, because x alone is no
    // interface, and does not fall back; a bare "Note" goes to the fallback interface. A name
    // whose only dot comes first skips this branch and then fails as a member.
    if (dot > 0) {
        const QString interface = notificationName.left(dot);
        const QString member = notificationName.mid(dot + 1);
        if (isValidInterface(interface) && isValidMember(member))
            return SignalName{interface, member};
        return std::nullopt;
    }
    if (isValidMember(notificationName))
        return SignalName{kFallbackInterface, notificationName};
    return std::nullopt;
}

bool DistributedNotificationCenter::postNotificationName(const QString& name, const QString& object) {
    const std::optional<SignalName> signal = signalName(name);
    if (!signal || !m_connection.isConnected())
        return false;
    QDBusMessage message = QDBusMessage::createSignal(objectPath(), signal->interface, signal->member);
    // Null means no object; an empty but non-null string is still sent as an argument.
    if (!object.isNull())
        message << object;
    return m_connection.send(message);
}

QObject* DistributedNotificationCenter::addObserver(const QString& name, Observer observer) {
    const std::optional<SignalName> signal = signalName(name);
    if (!signal || !m_connection.isConnected())
        return nullptr;
    auto* receiver = new ObservationReceiver(name, std::move(observer), this);
    // The empty service name accepts any sender. SLOT names the method as text, so renaming
    // receive or changing its parameter breaks this only at run time.
    if (!m_connection.connect(QString(), objectPath(), signal->interface, signal->member, receiver,
                              SLOT(receive(QDBusMessage)))) {
        delete receiver;
        return nullptr;
    }
    return receiver;
}

void DistributedNotificationCenter::removeObserver(QObject* handle) {
    // Handles from another center are ignored. The handle must still exist, since its parent is
    // read; deleting it also ends the D-Bus connection to its slot.
    if (handle && handle->parent() == this)
        delete handle;
}

} // namespace platform

#include "DistributedNotificationCenter.moc"
