/*
 * Gives the browser tests a private copy of the fixture library and a way to watch the selection
 * events on the process-wide bus. A test creates a FixtureStore before the controller it tests,
 * and a SelectionRecorder before the first announcement it wants to count. Controllers post their
 * events, deliver() runs the event loop so that these arrive, and the recorder's lists then hold
 * them until reset(). The store and the recorder both hook into process-wide objects and unhook
 * themselves when destroyed.
 */
#pragma once

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "library/QYDataCenter.h"
#include "tests/common/TestSupport.h"
#include "tests/library/LibraryStoreTestSupport.h"

#include <QTemporaryDir>

#include <memory>

namespace browsertest {

// The fixture package's identifiers (scripts/make-library-fixture.py).
inline const QString SnippetA =
    QStringLiteral("A1A1A1A1-0000-4000-8000-000000000001"); // Python, swift+ios, pinned, gist
inline const QString SnippetB = QStringLiteral("B2B2B2B2-0000-4000-8000-000000000002"); // Scripts
inline const QString SnippetC = QStringLiteral("C3C3C3C3-0000-4000-8000-000000000003"); // Uncategorized, café
inline const QString FolderWork = QStringLiteral("F0000000-0000-4000-8000-0000000000F1");
inline const QString FolderPython = QStringLiteral("F0000000-0000-4000-8000-0000000000F2");
inline const QString FolderScripts = QStringLiteral("F0000000-0000-4000-8000-0000000000F3");
inline const QString FolderPersonal = QStringLiteral("F0000000-0000-4000-8000-0000000000F4");
inline const QString SmartGroup = QStringLiteral("5A000000-0000-4000-8000-000000000051");
inline const QString TagSwift = QStringLiteral("7A000000-0000-4000-8000-000000000071");
inline const QString TagIos = QStringLiteral("7A000000-0000-4000-8000-000000000072");
inline const QString TagCafe = QStringLiteral("7A000000-0000-4000-8000-000000000073");

// A copy of the fixture library installed as the library store of the process for its lifetime.
class FixtureStore {
public:
    // The initializers run in the order the members are declared: dir exists before copyFixture
    // uses it, and path is set before the data center is built from it.
    FixtureStore() : path(storetest::copyFixture(dir)), store(std::make_unique<QYDataCenter>(path)) {
        QYDataCenter::setDefaultCenterForTesting(store.get());
    }
    ~FixtureStore() {
        // Settling needs the store alive and still installed. The default is then cleared before
        // the unique_ptr frees the store, so it does not point at a dead object.
        storetest::settle(*store);
        QYDataCenter::setDefaultCenterForTesting(nullptr);
    }
    QYSnippet::Ptr snippet(const QString& UUID) const { return store->snippetWithUUID(UUID); }

    // Declared first and so destroyed last: the temporary directory is removed after the store
    // that works in it is gone.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<QYDataCenter> store;
};

// Counts what the bus delivers of the selection events.
class SelectionRecorder : public QYMulticastDelegate {
public:
    SelectionRecorder() { QYMulticastDelegateHandler::globalHandler().addDelegate(this); }
    ~SelectionRecorder() override { QYMulticastDelegateHandler::globalHandler().removeDelegate(this); }

    void categorySelectionDidChange(const QYEventSender&, const QYCategoryNodeList& nodes,
                                    const QString& snippet, const QString& fragment) override {
        // The three lists grow together, so one index describes the same announcement in each.
        categoryAnnouncements.append(nodes);
        designatedSnippets.append(snippet);
        designatedFragments.append(fragment);
    }
    void snippetSelectionDidChange(const QYEventSender&, const QYSnippetList& snippets,
                                   const QString& fragment) override {
        snippetAnnouncements.append(snippets);
        fragments.append(fragment);
    }
    void reset() {
        categoryAnnouncements.clear();
        designatedSnippets.clear();
        designatedFragments.clear();
        snippetAnnouncements.clear();
        fragments.clear();
    }

    QList<QYCategoryNodeList> categoryAnnouncements;
    QStringList designatedSnippets, designatedFragments;
    QList<QYSnippetList> snippetAnnouncements;
    QStringList fragments;
};

// Lets the bus deliver what was posted.
inline void deliver() {
    QYMulticastDelegateHandler::globalHandler().delegates();
    testsupport::processEvents(std::chrono::milliseconds(30));
}

} // namespace browsertest
