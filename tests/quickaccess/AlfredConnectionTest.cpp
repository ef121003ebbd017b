// The Alfred connection: the result XML, requests and their sessions, the link action, and the
// session-bus method.
#include "QuickAccessTestSupport.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "library/DataCenterModelEnvironment.h"
#include "library/QYLanguage.h"
#include "quickaccess/QYAlfredConnectionManager.h"
#include "quickaccess/QYAlfredFeedbackItem.h"
#include "quickaccess/QuickAccessServices.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace quickaccesstest;

namespace {

// These code points lie above U+FFFF, so they are built from UCS-4. One code point becomes a
// surrogate pair, which makes each of these strings two QChars long.
const QString folderGlyph = QString::fromUcs4(U"\U00100215", 1);
const QString tagGlyph = QString::fromUcs4(U"\U001002E1", 1);
const QString languageGlyph = QString::fromUcs4(U"\U0010065A", 1);

// Remembers the shared settings when it is created and puts them back when it is destroyed, also
// when an ASSERT leaves the test early. The reference must stay the first member: members are
// initialised in order, and the saved values are read through it.
struct SettingsGuard {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    quint64 primary = settings.assistantPrimaryAction();
    quint64 secondary = settings.assistantSecondaryAction();
    qint64 used = settings.alfredWorkflowUsedTimes();
    ~SettingsGuard() {
        settings.setAssistantPrimaryAction(primary);
        settings.setAssistantSecondaryAction(secondary);
        settings.setAlfredWorkflowUsedTimes(used);
        // Replaces all handlers with the defaults, since those a test installs capture its local
        // variables and must not be called once it has ended.
        QuickAccessServices::shared() = QuickAccessServices();
    }
};

} // namespace

TEST(AlfredFeedbackItem, XMLOfAnItemEscapesEveryValue) {
    QYAlfredFeedbackItem item;
    item.title = QStringLiteral("a \"b\" & 'c' <d>");
    item.subtitle = QStringLiteral("x<y");
    item.uid = QStringLiteral("U&1");
    item.argument = QStringLiteral("U&1");
    item.subAlt = QStringLiteral("Open <in> & out"); // modifier subtitles are escaped too
    item.subCmd = QStringLiteral("Paste to active app");
    // The text is compared whole, so the order of attributes and elements counts, as does the
    // default icon name. Modifiers without a subtitle are left out, here shift among others.
    EXPECT_EQ(item.xmlRepresentation(),
              QStringLiteral("<item uid=\"U&amp;1\" valid=\"yes\" arg=\"U&amp;1\">"
                             "<title>a &quot;b&quot; &amp; &apos;c&apos; &lt;d&gt;</title>"
                             "<subtitle>x&lt;y</subtitle><icon>icon.png</icon>"
                             "<subtitle mod=\"alt\">Open &lt;in&gt; &amp; out</subtitle>"
                             "<subtitle mod=\"cmd\">Paste to active app</subtitle></item>"));

    // A plain item; an argument with a line break becomes an element; icon attributes.
    QYAlfredFeedbackItem plain;
    // No uid is set, so that attribute is missing from the expected text, while the empty title
    // and subtitle keep their elements. The argument has to move out of the attribute because XML
    // parsers turn a line break in an attribute into a space, and "one two" would be sent on.
    plain.valid = false;
    plain.argument = QStringLiteral("one\ntwo");
    plain.fileicon = true;
    plain.fileType = false;
    plain.type = QStringLiteral("file");
    plain.subShift = QStringLiteral("s");
    EXPECT_EQ(plain.xmlRepresentation(),
              QStringLiteral("<item valid=\"no\" type=\"file\"><title></title><subtitle></subtitle>"
                             "<icon fileicon=\"yes\" filetype=\"no\">icon.png</icon><arg>one\ntwo</arg>"
                             "<subtitle mod=\"shift\">s</subtitle></item>"));
    // Escaping does not look for text that is already escaped, so it has to be applied exactly
    // once to each value.
    EXPECT_EQ(QYAlfredFeedbackItem::XMLEscapedString(QStringLiteral("&amp;")), QStringLiteral("&amp;amp;"));
}

TEST(AlfredConnection, SearchAnswerForSnippets) {
    browsertest::FixtureStore fixture;
    // Folder titles and tag names come from the library, as in the program.
    ModelEnvironment::install(std::make_shared<DataCenterModelEnvironment>());
    const QYLanguage::Ptr python = QYLanguage::languageWithIdentifier(QStringLiteral("PythonLexer"));
    ASSERT_TRUE(python);
    // The title contains markup characters, so the answer for a whole search is checked for
    // escaping as well.
    const QYSnippet::Ptr hello = makeSnippet(QStringLiteral("hello <&>"), 10, false, QStringLiteral("print(1)"));
    hello->setFolderUUID(browsertest::FolderScripts);
    // Two fragments in one language: listed once.
    hello->setParts({hello->parts().first(), std::make_shared<QYSnippetPart>(QStringLiteral("Two"), hello->UUID())});
    // Set on both fragments after the list was replaced, so the language would show up twice if
    // the answer listed it per fragment.
    hello->parts().at(0)->setLanguage(python);
    hello->parts().at(1)->setLanguage(python);
    // Read after the folder was set, since it goes into the expected text. A later check pins it
    // to "Scripts", so an empty name on both sides cannot pass.
    const QString folder = hello->localizedCategory();
    const QString U = hello->UUID();
    const QString head = QStringLiteral("<?xml version=\"1.0\"?><items>");
    // The UUID serves as both uid and arg. The snippet has no tags, so the tag group is missing
    // altogether and the language follows the folder after two spaces.
    const QString item =
        QStringLiteral("<item uid=\"%1\" valid=\"yes\" arg=\"%1\"><title>hello &lt;&amp;&gt;</title>"
                       "<subtitle>%2 %3  %4 Python</subtitle><icon>icon.png</icon>")
            .arg(U, folderGlyph, folder, languageGlyph);
    const QString cmd = QStringLiteral("<subtitle mod=\"cmd\">Paste to active app</subtitle></item>");
    // The secondary action's code selects the alt label: 1 copies, 2 opens, 3 pastes. The cmd
    // subtitle is the same for every code.
    const struct {
        quint64 secondary;
        QString alt;
    } cases[] = {
        {1, "<subtitle mod=\"alt\">Copy to clipboard</subtitle>"},
        {2, "<subtitle mod=\"alt\">Open in Quillery</subtitle>"},
        {3, "<subtitle mod=\"alt\">Paste to active app</subtitle>"},
        {0, ""}, // no label: no alt subtitle
    };
    for (const auto& c : cases)
        EXPECT_EQ(QYAlfredConnectionManager::xmlForSnippets({hello}, c.secondary),
                  head + item + c.alt + cmd + QStringLiteral("</items>"))
            << c.secondary;
    // A search without results still answers with a complete document whose list is empty.
    EXPECT_EQ(QYAlfredConnectionManager::xmlForSnippets({}, 2), head + QStringLiteral("</items>"));

    // With tags: folder, tags and languages, each after its glyph.
    const QYSnippet::Ptr tagged = fixture.snippet(browsertest::SnippetA);
    const QString xml = QYAlfredConnectionManager::xmlForSnippets({tagged}, 2);
    // Ends after the language glyph and its space, so this check covers the order and spacing of
    // the groups but not the language names.
    const QString subtitle = QStringLiteral("<subtitle>%1 %2  %3 %4  %5 ")
                                 .arg(folderGlyph, tagged->localizedCategory(), tagGlyph,
                                      tagged->tagNames().join(QStringLiteral(", ")), languageGlyph);
    EXPECT_TRUE(xml.contains(subtitle)) << xml.toStdString();
    EXPECT_EQ(tagged->tagNames(), (QStringList{QStringLiteral("swift"), QStringLiteral("ios")}));
    EXPECT_EQ(folder, QStringLiteral("Scripts"));
    // Puts a plain environment in the place of the library's one for the tests that run later in
    // the same process.
    ModelEnvironment::install(std::make_shared<ModelEnvironment>());
}

TEST(AlfredConnection, RequestsCountSessionsAfterHalfAnHourOfSilence) {
    SettingsGuard guard;
    RecordedEvents events;
    QYAlfredConnectionManager connection;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // The clock reads the local variable by reference, so the test moves time forward by assigning
    // to it and never has to wait.
    connection.setClock([&] { return now; });
    const QString sessionStart = QStringLiteral("Alfred Session Start");

    connection.handleRequestWithAction(QStringLiteral("unknown"), QStringLiteral("x"));
    EXPECT_EQ(events.count(sessionStart), 1);
    EXPECT_EQ(connection.lastActivity(), now); // also for an action nobody knows
    EXPECT_EQ(connection.pasteboardString(), QString());
    now = now.addSecs(60);
    connection.handleRequestWithAction(QStringLiteral("search"), QStringLiteral("x"));
    EXPECT_EQ(events.count(sessionStart), 1);
    // Silence is counted from the last request and not from the session's start: 1860 s have
    // passed since the first request, but only 1800 s since the previous one, so the session goes
    // on.
    now = now.addSecs(1800);
    connection.handleRequestWithAction(QStringLiteral("search"), QStringLiteral("x"));
    EXPECT_EQ(events.count(sessionStart), 1); // exactly 1800 s: the same session
    // One second past the limit is enough for a new session, which fixes the comparison as "more
    // than 1800 s".
    now = now.addSecs(1801);
    connection.handleRequestWithAction(QStringLiteral("search"), QStringLiteral("x"));
    EXPECT_EQ(events.count(sessionStart), 2);
}

TEST(AlfredConnection, MissingValuesLeaveTheAnswerAndFetchNeverTouchesTheClipboard) {
    browsertest::FixtureStore fixture;
    SettingsGuard guard;
    RecordedEnvironment recorded;
    QYAlfredConnectionManager connection;
    // A fetch looks the snippet up by its UUID and leaves its text as the answer, to be read
    // through pasteboardString.
    connection.alfredDidUpdateQuery(QStringLiteral("1.0"), {{"action", "fetch"}, {"query", browsertest::SnippetB}});
    EXPECT_EQ(connection.pasteboardString(), QStringLiteral("echo hi\n"));
    // Compared with the count saved by the guard, because the settings are shared and need not
    // start at 0.
    EXPECT_EQ(guard.settings.alfredWorkflowUsedTimes(), guard.used + 1);
    // The answer has a place of its own; the user's clipboard must keep what it held.
    EXPECT_TRUE(recorded.environment->clipboard.isEmpty());

    const QDateTime before = connection.lastActivity();
    // A query that is no text, or no action at all: nothing is answered.
    connection.alfredDidUpdateQuery(QStringLiteral("1.0"), {{"action", "fetch"}, {"query", 5}});
    connection.alfredDidUpdateQuery(QStringLiteral("1.0"), {{"query", "x"}});
    // The answer of the earlier fetch stays in place. A message that is not understood does not
    // clear it.
    EXPECT_EQ(connection.pasteboardString(), QStringLiteral("echo hi\n"));
    // Such a message does not count as activity either, so it cannot prolong a session.
    EXPECT_EQ(connection.lastActivity(), before);

    // An unknown UUID fetches the empty text, and still counts.
    connection.alfredDidUpdateQuery(QStringLiteral("1.0"), {{"action", "fetch"}, {"query", "nope"}});
    // Unlike a message that is not understood, a valid request for a missing snippet replaces the
    // old answer, so the caller does not receive the previous snippet's text.
    EXPECT_EQ(connection.pasteboardString(), QString());
    EXPECT_EQ(guard.settings.alfredWorkflowUsedTimes(), guard.used + 2);
}

TEST(AlfredLinkAction, CopyingAsksFirstAndAnUnknownSnippetChangesNothing) {
    browsertest::FixtureStore fixture;
    SettingsGuard guard;
    RecordedEnvironment recorded;
    QYAlfredConnectionManager connection;
    QStringList asked;
    bool answer = false;
    QStringList opened;
    QuickAccessServices& services = QuickAccessServices::shared();
    // Stands in for the question to the user. It records the title and action shown and returns
    // the answer variable as it is at that moment, so the test can change its mind between calls.
    services.confirmLinkAction = [&](const QString& title, const QString& action) {
        asked.append(title + QLatin1Char('/') + action);
        return answer;
    };
    services.openSnippetWithUUID = [&](const QString& UUID, const QString&) { opened.append(UUID); };
    // The primary action is set to open and the secondary to copy. "alt" below runs the secondary
    // one, and an empty modifier the primary one.
    guard.settings.setAssistantPrimaryAction(2);
    guard.settings.setAssistantSecondaryAction(1);

    // Refused: nothing copied, nothing counted.
    EXPECT_FALSE(connection.performLinkAction(browsertest::SnippetB, QStringLiteral("alt")));
    // The question names the snippet by its title and not by its UUID, so the user can tell what
    // is about to be copied.
    EXPECT_EQ(asked, QStringList{QStringLiteral("Old snippet/Copy")});
    EXPECT_TRUE(recorded.environment->clipboard.isEmpty());
    EXPECT_EQ(guard.settings.alfredWorkflowUsedTimes(), guard.used);

    answer = true;
    EXPECT_TRUE(connection.performLinkAction(browsertest::SnippetB, QStringLiteral("alt")));
    EXPECT_EQ(recorded.environment->clipboard, QStringList{QStringLiteral("echo hi\n")});
    EXPECT_EQ(recorded.environment->copiedAlerts, 1);
    // Only an action that is carried out counts: the refused call before it added nothing.
    EXPECT_EQ(guard.settings.alfredWorkflowUsedTimes(), guard.used + 1);

    // An unknown UUID: no copy, no notice, no count, no question.
    asked.clear();
    // The snippet is looked up before the user is asked, so there is no question about something
    // that does not exist, although the answer is still yes.
    EXPECT_FALSE(connection.performLinkAction(QStringLiteral("NO-SUCH-UUID"), QStringLiteral("alt")));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(recorded.environment->clipboard.size(), 1);
    EXPECT_EQ(recorded.environment->copiedAlerts, 1);

    // Opening asks nothing.
    EXPECT_TRUE(connection.performLinkAction(browsertest::SnippetB, QString()));
    EXPECT_EQ(opened, QStringList{browsertest::SnippetB});
    // The list was cleared before, so this covers the opening as well as the unknown UUID.
    EXPECT_TRUE(asked.isEmpty());

    // Pasting asks, and pastes the text after 0.3 s.
    guard.settings.setAssistantPrimaryAction(3);
    EXPECT_TRUE(connection.performLinkAction(browsertest::SnippetB, QStringLiteral("cmd")));
    EXPECT_EQ(asked, QStringList{QStringLiteral("Old snippet/Paste")});
    // Watches the real clipboard, not the recorded one, and polls because the text is put there
    // only after the delay.
    EXPECT_TRUE(testsupport::waitUntil(
        [] { return QGuiApplication::clipboard()->text() == QStringLiteral("echo hi\n"); }));
}

TEST(AlfredConnection, QueryOverTheSessionBus) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a bus there is nothing to test, so the test counts as skipped and not as failed.
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    browsertest::FixtureStore fixture;
    QYAlfredConnectionManager connection;
    ASSERT_TRUE(connection.registerOnSessionBus());
    // Another connection of the same user calls in, as the workflow's script would.
    QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("alfred-caller"));
    // A connection with its own name is a separate client with its own address on the bus, so the
    // call travels through the bus as one from another process would.
    ASSERT_TRUE(caller.isConnected());
    // Addresses the service by its unique bus name, so the call finds exactly this process even if
    // another one offers the same interface.
    QDBusMessage call = QDBusMessage::createMethodCall(bus.baseService(), QYAlfredConnectionManager::objectPath,
                                                       QYAlfredConnectionManager::interfaceName, QStringLiteral("Query"));
    call << QStringLiteral("1.0")
         << QVariantMap{{"action", QStringLiteral("fetch")}, {"query", browsertest::SnippetB}};
    // The call must not block: the method is answered in this same process, and a blocking wait
    // would keep the event loop from ever running it.
    QDBusPendingReply<QString> reply = caller.asyncCall(call);
    ASSERT_TRUE(testsupport::waitUntil([&] { return reply.isFinished(); }));
    // The reply may be finished and still be an error. The check comes first so that the bus's own
    // message is shown in place of an empty string.
    ASSERT_TRUE(reply.isValid()) << reply.error().message().toStdString();
    EXPECT_EQ(reply.value(), QStringLiteral("echo hi\n"));
    // Qt keeps a named connection open until it is disconnected by that name, even after the local
    // object is gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("alfred-caller"));
}
