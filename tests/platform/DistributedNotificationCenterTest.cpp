/*
 * Checks notifications that travel as D-Bus signals: how a name is split into interface and
 * member, what a center does without a bus, and how a post on one connection reaches an observer
 * on another. The round trip runs both ends in this process on a private bus, and is skipped when
 * no such bus can be started. Delivery depends on the event loop, so the test keeps it turning
 * while it waits.
 */
#include "platform/system/DistributedNotificationCenter.h"

#include "tests/common/PrivateBus.h"
#include "tests/common/TestSupport.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

using platform::DistributedNotificationCenter;

using testsupport::PrivateBus;

TEST(DistributedNotificationCenter, NamesBecomeSignalsOfTheirPrefix) {
    // The last dot divides the name: the part before it is the interface, the part after it the
    // member.
    const auto launch = DistributedNotificationCenter::signalName(
        QStringLiteral("com.halvorn.DistributedNotification.appDidFinishLaunching"));
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->interface, QStringLiteral("com.halvorn.DistributedNotification"));
    EXPECT_EQ(launch->member, QStringLiteral("appDidFinishLaunching"));

    // A name without a dot has no prefix to use, so it goes under a fixed interface and is kept
    // whole as the member.
    const auto plain = DistributedNotificationCenter::signalName(
        QStringLiteral("QYQuilleryAlfredQueryDidChangeDistributedNotification"));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->interface, QStringLiteral("com.halvorn.DistributedNotificationCenter"));
    EXPECT_EQ(plain->member, QStringLiteral("QYQuilleryAlfredQueryDidChangeDistributedNotification"));

    // D-Bus names have no empty parts, no part of an interface or member starts with a digit, and
    // spaces are not allowed. "a..b", for example, would leave the interface "a." with an empty
    // last part.
    for (const char* bad :
         {"", "has space", "com.example.9starts-with-digit", "trailing.", ".leading", "a..b"})
        EXPECT_FALSE(DistributedNotificationCenter::signalName(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(DistributedNotificationCenter, WithoutABusNothingIsSentOrObserved) {
    DistributedNotificationCenter center(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/quillery-no-bus"), QStringLiteral("no-bus")));
    EXPECT_FALSE(center.isConnected());
    EXPECT_FALSE(center.postNotificationName(QStringLiteral("com.example.Notification.happened")));
    EXPECT_EQ(center.addObserver(QStringLiteral("com.example.Notification.happened"), {}), nullptr);
}

// Two programs on one bus: each hears what the other posts, with or without an object, and
// nothing after it stopped observing.
TEST(DistributedNotificationCenter, NotificationsTravelBetweenConnections) {
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    // The two connection names must differ, because Qt hands back the existing connection when a
    // name is already in use.
    DistributedNotificationCenter poster(
        QDBusConnection::connectToBus(bus.address, QStringLiteral("poster")));
    DistributedNotificationCenter listener(
        QDBusConnection::connectToBus(bus.address, QStringLiteral("listener")));
    ASSERT_TRUE(poster.isConnected() && listener.isConnected());

    QStringList received;
    const QString name = QStringLiteral("com.halvorn.DistributedNotification.appDidFinishLaunching");
    QObject* observation = listener.addObserver(name, [&](const QString& n, const QString& object) {
        received.append(n + QLatin1Char('|') + object);
    });
    ASSERT_NE(observation, nullptr);
    // Shares the interface but not the member, so an observer matched by interface alone would add
    // "other" to the list.
    listener.addObserver(QStringLiteral("com.halvorn.DistributedNotification.somethingElse"),
                         [&](const QString&, const QString&) { received.append(QStringLiteral("other")); });

    ASSERT_TRUE(poster.postNotificationName(name));
    ASSERT_TRUE(poster.postNotificationName(name, QStringLiteral("an object")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() == 2; }));
    // A post without an object arrives with an empty one, hence the bare "|". The order can be
    // relied on because D-Bus keeps the messages of one sender in sequence.
    EXPECT_EQ(received, (QStringList{name + QLatin1Char('|'), name + QStringLiteral("|an object")}));

    listener.removeObserver(observation);
    ASSERT_TRUE(poster.postNotificationName(name));
    // There is no event to wait for when nothing should arrive, so the loop runs for a fixed time
    // in which a stray delivery could still come in.
    testsupport::processEvents(std::chrono::milliseconds(300));
    EXPECT_EQ(received.size(), 2);
}
