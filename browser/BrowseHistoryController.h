#pragma once

#include "QuilleryKit/Bus/QYMulticastDelegate.h"
#include "browser/QYBackForwardList.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
#include <QMenu>

// The main window's navigation history: every fragment the snippet view shows becomes an entry
// (25 at most); Back, Forward and the entries of the History menu open their fragment again
// through the sidebar, which re-announces the selection so that the list and the snippet view
// follow. A library reload and "Clear History" empty it.
//
// Main thread.
class BrowseHistoryController : public QObject, public QYMulticastDelegate {
    Q_OBJECT
public:
    static constexpr quint64 Capacity = 25;
    // The menu's fixed head: Back, Forward and a separator.
    static constexpr int FixedHeadCount = 3;

    explicit BrowseHistoryController(QObject* parent = nullptr);
    ~BrowseHistoryController() override;

    QYBackForwardList& backForwardList() { return m_backForwardList; }
    // The first History menu (the main window's), or null.
    QMenu* historyMenu() const;
    // A menu whose entries follow its fixed head, rebuilt each time it opens. Every window's
    // History menu shows the one history.
    void addHistoryMenu(QMenu* menu);

    void goBack();
    void goForward();
    void gotoItem(QAction* sender);
    void clearMenu();
    void menuNeedsUpdate(QMenu* menu);
    // The title of an entry: the snippet title, joined with " - " and the fragment title for
    // snippets of several fragments.
    static QString titleForItem(const QYHistoryItem& item);

    // The stamp of the user event being handled (dead entries are purged once per event).
    void setEventStampProvider(std::function<qint64()> provider) { m_eventStamp = std::move(provider); }
    // Opens the entry's snippet and fragment (the sidebar by default).
    void setOpener(std::function<void(const QString& snippetUUID, const QString& fragmentUUID)> opener) {
        m_opener = std::move(opener);
    }

    void displayedFragmentDidChange(const QYEventSender& sender,
                                    const std::shared_ptr<QYSnippetPart>& fragment,
                                    const std::shared_ptr<QYSnippet>& enclosingSnippet) override;
    void applicationDidReloadLibrary(const QYEventSender& sender) override;

private:
    void openItem(const QYHistoryItem::Ptr& item);

    qint64 m_lastRemoveEventTimestamp = 0;
    QYBackForwardList m_backForwardList{Capacity};
    QList<QPointer<QMenu>> m_historyMenus;
    std::function<qint64()> m_eventStamp;
    std::function<void(const QString&, const QString&)> m_opener;
};
