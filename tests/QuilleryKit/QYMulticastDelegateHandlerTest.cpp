/*
 * Checks a bus that passes typed events to registered listeners on the main thread, whichever
 * thread posted them. A post returns before its listeners are called, and the deliveries wait on
 * the main queue until the test runs the event loop. Tests therefore post, use waitUntil for the
 * count they expect, and use drain where the point is that nothing more arrives. Listeners are
 * registered by plain pointer and drop out when removed or destroyed. Their counters need no lock
 * as long as deliveries and checks share the main thread, which the recording listener verifies.
 */
#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "tests/common/TestSupport.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// The model classes are not defined here: the bus only passes pointers along, so tests stand in
// with pointers that share ownership of plain storage.
template <class T> std::shared_ptr<T> standIn() {
    auto storage = std::make_shared<int>(0);
    return std::shared_ptr<T>(storage, reinterpret_cast<T*>(storage.get()));
}

// Counts every call; records the arguments of the folder and selection events.
class RecordingListener : public QYMulticastDelegate {
public:
    // Counts the four overridden events together; reloads counts just one of them.
    int calls = 0;
    int reloads = 0;
    QYEventSender lastSender;
    std::shared_ptr<QYCategoryNode> folder, parent;
    // No test posts 99, so an index of 0 that arrived can be told from one that was never set.
    quint64 index = 99;
    QYCategoryNodeList nodes;
    // These start non-null so that a null string seen later must have come with an event.
    QString snippetUUID = QStringLiteral("unset"), fragmentUUID = QStringLiteral("unset");
    QYSnippetList snippets;
    bool wasOnMainThread = true;

    void folderDidAdd(const QYEventSender& s, const std::shared_ptr<QYCategoryNode>& f,
                      const std::shared_ptr<QYCategoryNode>& p, quint64 i) override {
        record(s);
        folder = f, parent = p, index = i;
    }
    void categorySelectionDidChange(const QYEventSender& s, const QYCategoryNodeList& n,
                                    const QString& snippet, const QString& fragment) override {
        record(s);
        nodes = n, snippetUUID = snippet, fragmentUUID = fragment;
    }
    void snippetsPinStateDidChange(const QYEventSender& s, const QYSnippetList& list) override {
        record(s);
        snippets = list;
    }
    void applicationDidReloadLibrary(const QYEventSender& s) override {
        record(s);
        ++reloads;
    }

private:
    void record(const QYEventSender& s) {
        ++calls;
        lastSender = s;
        // Once false, the flag stays false, so a single delivery on the wrong thread is still
        // visible after many correct ones.
        wasOnMainThread = wasOnMainThread && QThread::currentThread() == qApp->thread();
    }
};

// Leaves all events but one to the base class, which makes it the probe for how the bus treats
// events a listener does not implement.
class ReloadOnlyListener : public QYMulticastDelegate {
public:
    int reloads = 0;
    void applicationDidReloadLibrary(const QYEventSender&) override { ++reloads; }
};

// A listener that is also a QObject, the way the panes of the main window are.
class PaneListener : public QObject, public QYMulticastDelegate {
public:
    int reloads = 0;
    void applicationDidReloadLibrary(const QYEventSender&) override { ++reloads; }
};

// Every post of all 21 operations, with one sender.
void postEverything(QYMulticastDelegateHandler& bus, const QYEventSender& sender) {
    auto node = standIn<QYCategoryNode>();
    auto snippet = standIn<QYSnippet>();
    const QYSnippetList snippets{snippet};
    const QYCategoryNodeList nodes{node};
    bus.noteCategorySelectionChanged(nodes, QString(), QString(), sender);
    bus.noteSnippetSelectionChanged(snippets, QString(), sender);
    bus.noteDisplayedFragmentChanged(nullptr, nullptr, sender);
    bus.noteFolderAdded(node, node, 3, sender);
    bus.noteFolderRenamed(node, sender);
    bus.noteFoldersRemoved(nodes, sender);
    bus.noteFoldersReordered(nodes, sender);
    bus.noteSmartGroupUpdated(node, sender);
    bus.noteTagRenamed(node, sender);
    bus.noteTagsRemoved(nodes, sender);
    bus.noteSnippetAdded(snippet, sender);
    bus.noteSnippetContentChanged(snippet, sender);
    bus.noteSnippetTitleChanged(snippet, sender);
    bus.noteSnippetsTagsChanged(snippets, sender);
    bus.noteSnippetsRemoved(snippets, sender);
    bus.noteSnippetsCategoryChanged(snippets, sender);
    bus.noteSnippetsLanguageChanged(snippets, sender);
    bus.noteSnippetsGistDataChanged(snippets, sender);
    bus.noteSnippetsPinStateChanged(snippets, sender);
    bus.noteApplicationImportedContent(sender);
    bus.noteApplicationLibraryReloaded(sender);
}

// Lets every delivery of the posts made so far arrive: delegates() returns once every fan-out
// has handed its deliveries to the main queue, and the main loop then runs them in order.
void drain(QYMulticastDelegateHandler& bus) {
    // The list is dropped; the call is made for its wait. Without it the event loop could finish
    // its turn before a post had queued its deliveries, and a late call would go unnoticed.
    bus.delegates();
    testsupport::processEvents(std::chrono::milliseconds(30));
}

} // namespace

TEST(MulticastBus, ListenerGetsOnlyTheEventsItImplements) {
    QYMulticastDelegateHandler bus;
    ReloadOnlyListener reloadOnly;
    RecordingListener recorder;
    bus.addDelegate(&reloadOnly);
    bus.addDelegate(&recorder);

    postEverything(bus, nullptr);
    // Of the 21 posts the recorder overrides four: category selection, folder added, pin state and
    // library reload.
    ASSERT_TRUE(testsupport::waitUntil([&] { return reloadOnly.reloads == 1 && recorder.calls == 4; }));
    // The expected counts can be reached while further deliveries are still on their way, so these
    // are let in before the counts are compared again; a surplus call would show then.
    drain(bus);
    EXPECT_EQ(reloadOnly.reloads, 1);
    EXPECT_EQ(recorder.calls, 4);
    EXPECT_TRUE(recorder.wasOnMainThread);

    // Once seen, unimplemented events are skipped before they reach the main thread.
    EXPECT_FALSE(reloadOnly.respondsTo(QYMulticastEvent::SnippetDidAdd));
    EXPECT_TRUE(reloadOnly.respondsTo(QYMulticastEvent::ApplicationDidReloadLibrary));
    EXPECT_TRUE(recorder.respondsTo(QYMulticastEvent::FolderDidAdd));

    // By this round the bus has seen which events go unimplemented. The totals double to 2 and 8,
    // so skipping those events loses none of the implemented ones.
    postEverything(bus, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return reloadOnly.reloads == 2 && recorder.calls == 8; }));
}

TEST(MulticastBus, ArgumentsArriveUnchangedIncludingIndexZeroAndAbsentValues) {
    QYMulticastDelegateHandler bus;
    RecordingListener listener;
    bus.addDelegate(&listener);
    auto folder = standIn<QYCategoryNode>();
    auto parent = standIn<QYCategoryNode>();
    auto snippet = standIn<QYSnippet>();
    // A plain int will do as sender, because the test asks only whether its address comes through.
    int senderObject = 0;

    bus.noteFolderAdded(folder, parent, 0, &senderObject);
    ASSERT_TRUE(testsupport::waitUntil([&] { return listener.calls == 1; }));
    EXPECT_EQ(listener.folder, folder);
    EXPECT_EQ(listener.parent, parent);
    EXPECT_EQ(listener.index, 0u);
    EXPECT_TRUE(listener.lastSender.is(&senderObject));

    const QYCategoryNodeList nodes{folder, parent};
    bus.noteCategorySelectionChanged(nodes, QString(), QStringLiteral("F-1"), nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return listener.calls == 2; }));
    EXPECT_EQ(listener.nodes, nodes);
    // isNull is stricter than isEmpty here: it also fails if the null string was turned into an
    // empty one on the way.
    EXPECT_TRUE(listener.snippetUUID.isNull());
    EXPECT_EQ(listener.fragmentUUID, QStringLiteral("F-1"));
    EXPECT_TRUE(listener.lastSender.isNull());

    bus.noteSnippetsPinStateChanged(QYSnippetList{snippet}, &senderObject);
    ASSERT_TRUE(testsupport::waitUntil([&] { return listener.calls == 3; }));
    ASSERT_EQ(listener.snippets.size(), 1);
    EXPECT_EQ(listener.snippets.first().get(), snippet.get()); // the same object, not a copy
}

TEST(MulticastBus, PostingFromTheMainThreadNeverCallsBeforeReturning) {
    QYMulticastDelegateHandler bus;
    ReloadOnlyListener listener;
    bus.addDelegate(&listener);
    for (int i = 0; i < 20; ++i) {
        bus.noteApplicationLibraryReloaded(nullptr);
        // Each round ends with its own delivery, so i calls have been made when round i posts. No
        // event loop runs between the post and this check, so only a direct call from inside the
        // post could raise the count: in round 3 it must still be 3 here and become 4 in the wait
        // below.
        EXPECT_EQ(listener.reloads, i) << "called during the post";
        ASSERT_TRUE(testsupport::waitUntil([&] { return listener.reloads == i + 1; }));
    }
}

TEST(MulticastBus, SenderThatListensReceivesItsOwnEvent) {
    QYMulticastDelegateHandler bus;
    RecordingListener listener;
    bus.addDelegate(&listener);
    bus.noteApplicationLibraryReloaded(&listener);
    ASSERT_TRUE(testsupport::waitUntil([&] { return listener.reloads == 1; }));
    EXPECT_TRUE(listener.lastSender.is(&listener));
    // The sender must be recognised through a base class pointer as well as through its own type.
    EXPECT_TRUE(listener.lastSender.is(static_cast<QYMulticastDelegate*>(&listener)));
    // The expected text is the demangled form that GCC and Clang give a class in an unnamed
    // namespace.
    EXPECT_EQ(listener.lastSender.className(), QStringLiteral("(anonymous namespace)::RecordingListener"));
}

TEST(MulticastBus, DestroyedListenerReceivesNothingAndLeavesNoEntry) {
    QYMulticastDelegateHandler bus;
    ReloadOnlyListener survivor;
    auto doomed = std::make_unique<RecordingListener>();
    auto pane = std::make_unique<PaneListener>();
    bus.addDelegate(doomed.get());
    bus.addDelegate(pane.get());
    bus.addDelegate(&survivor);
    EXPECT_EQ(bus.delegates().size(), 3);

    // Neither listener is removed by hand: its destruction alone must take it off the bus, whether
    // or not it is also a QObject.
    doomed.reset();
    pane.reset();
    EXPECT_EQ(bus.delegates(), QList<QYMulticastDelegate*>{&survivor});
    bus.noteApplicationLibraryReloaded(nullptr); // would crash under ASan if delivered
    ASSERT_TRUE(testsupport::waitUntil([&] { return survivor.reloads == 1; }));
    drain(bus);
}

TEST(MulticastBus, ListenerDestroyedAfterThePostIsNotCalled) {
    QYMulticastDelegateHandler bus;
    auto doomed = std::make_unique<PaneListener>();
    bus.addDelegate(doomed.get());
    // The main thread runs no event loop between this post and the reset, so the listener is
    // destroyed before it can be called.
    bus.noteApplicationLibraryReloaded(nullptr);
    doomed.reset(); // the delivery may already be waiting on the main queue
    drain(bus);
    // The listener's counter went with it, so the evidence is a drain that does not crash and a
    // list without a stale pointer.
    EXPECT_TRUE(bus.delegates().isEmpty());
}

TEST(MulticastBus, RegistrationIsOrderedBeforeLaterPosts) {
    QYMulticastDelegateHandler bus;
    ReloadOnlyListener twice, removed, cleared;

    bus.addDelegate(&twice);
    // A repeated add leaves a single entry, so one remove is enough to clear it.
    bus.addDelegate(&twice);
    EXPECT_EQ(bus.delegates().size(), 1);
    bus.removeDelegate(&twice);
    bus.removeDelegate(&twice); // unknown now: nothing happens
    EXPECT_TRUE(bus.delegates().isEmpty());

    bus.addDelegate(&removed);
    bus.removeDelegate(&removed);
    bus.noteApplicationLibraryReloaded(nullptr);

    // Joins after the first post and leaves before the second, so neither may reach it, even if
    // the bus works through its requests later than they are made.
    bus.addDelegate(&cleared);
    bus.removeAllDelegates();
    bus.noteApplicationLibraryReloaded(nullptr);

    drain(bus);
    EXPECT_EQ(twice.reloads, 0);
    EXPECT_EQ(removed.reloads, 0);
    EXPECT_EQ(cleared.reloads, 0);
}

TEST(MulticastBus, PostsFromOtherThreadsArriveOnTheMainThread) {
    QYMulticastDelegateHandler bus;
    RecordingListener listener;
    bus.addDelegate(&listener);
    // Four threads with 25 posts each make 100 deliveries; if one were lost, the wait at the end
    // would time out.
    constexpr int kThreads = 4, kPosts = 25;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([&bus] {
            for (int i = 0; i < kPosts; ++i)
                bus.noteApplicationLibraryReloaded(nullptr);
        }));
        threads.back()->start();
    }
    // The threads use the bus by reference, and a QThread must not be destroyed while it runs, so
    // they are joined before anything can leave the test. This blocks the main thread, so
    // deliveries pile up until waitUntil runs the event loop.
    for (auto& thread : threads)
        thread->wait();
    ASSERT_TRUE(testsupport::waitUntil([&] { return listener.reloads == kThreads * kPosts; }));
    EXPECT_TRUE(listener.wasOnMainThread);
}

TEST(MulticastBus, GlobalHandlerIsOneInstance) {
    EXPECT_EQ(&QYMulticastDelegateHandler::globalHandler(), &QYMulticastDelegateHandler::globalHandler());
    PaneListener pane;
    QYMulticastDelegateHandler::globalHandler().addDelegate(&pane);
    QYMulticastDelegateHandler::globalHandler().noteApplicationLibraryReloaded(&pane);
    ASSERT_TRUE(testsupport::waitUntil([&] { return pane.reloads == 1; }));
    // The global handler lives on after this test, so the pane is taken off before it goes out of
    // scope.
    QYMulticastDelegateHandler::globalHandler().removeDelegate(&pane);
}
