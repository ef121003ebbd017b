/*
 * Records what the snippet view shows in a back-forward list and turns that list into navigation
 * and menu entries. The bus reports each displayed fragment, which is added unless it is already
 * the current entry. Going back, forward or to a menu entry moves the list first and then calls
 * the opener with the two UUIDs; the fragment announced as a result matches the current entry and
 * is not recorded again. All registered menus are filled from the same list, just before they
 * open.
 */
#include "browser/BrowseHistoryController.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "browser/BrowserPanes.h"
#include "browser/QYSidebarViewController.h"
#include "platform/appkit/MenuBarKeys.h"
#include "services/AnalyticsManager.h"

#include <QDateTime>
#include <QMenu>
#include <QTimer>

// Lets a QVariant hold the shared pointer, which is how a menu action carries its entry to
// gotoItem.
Q_DECLARE_METATYPE(QYHistoryItem::Ptr)

BrowseHistoryController::BrowseHistoryController(QObject* parent) : QObject(parent) {
    // The default stamp is the clock in milliseconds, so two menu updates count as one event only
    // within the same millisecond.
    m_eventStamp = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // The sidebar is looked up at each call, not here, so it may be registered later; until then
    // opening does nothing.
    m_opener = [](const QString& snippetUUID, const QString& fragmentUUID) {
        if (QYSidebarViewController* sidebar = BrowserPanes::sidebarViewController())
            sidebar->openSnippetWithUUID(snippetUUID, fragmentUUID);
    };
    QYMulticastDelegateHandler::globalHandler().addDelegate(this);
}

BrowseHistoryController::~BrowseHistoryController() {
    // The bus was given a plain pointer to this object, so it must be withdrawn before the object
    // goes.
    QYMulticastDelegateHandler::globalHandler().removeDelegate(this);
}

QMenu* BrowseHistoryController::historyMenu() const {
    // A destroyed menu leaves a null pointer in the list, so the answer is the first one still
    // alive.
    for (const QPointer<QMenu>& menu : m_historyMenus)
        if (menu)
            return menu;
    return nullptr;
}

void BrowseHistoryController::addHistoryMenu(QMenu* menu) {
    // Drops the menus of closed windows, so that the list does not grow with each window opened.
    m_historyMenus.removeAll(QPointer<QMenu>());
    m_historyMenus.append(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
}

void BrowseHistoryController::openItem(const QYHistoryItem::Ptr& item) {
    // The snippet or the fragment may be gone by now. Nothing is opened then, although the list
    // has already moved to the entry.
    const QYSnippet::Ptr snippet = item ? item->snippet() : nullptr;
    const QYSnippetPart::Ptr fragment = item ? item->fragment() : nullptr;
    if (!snippet || !fragment)
        return;
    m_opener(snippet->UUID(), fragment->UUID());
}

void BrowseHistoryController::goBack() {
    if (!m_backForwardList.canGoBack())
        return;
    // The list moves before the fragment is opened. In the other order the announcement would not
    // match the current entry and would be added as a new one.
    m_backForwardList.goBack();
    openItem(m_backForwardList.currentItem());
    AnalyticsManager::shared().track(QStringLiteral("Browse History"), QStringLiteral("Go back"));
}

void BrowseHistoryController::goForward() {
    if (!m_backForwardList.canGoForward())
        return;
    m_backForwardList.goForward();
    openItem(m_backForwardList.currentItem());
    AnalyticsManager::shared().track(QStringLiteral("Browse History"), QStringLiteral("Go forward"));
}

void BrowseHistoryController::gotoItem(QAction* sender) {
    if (!sender || !sender->data().canConvert<QYHistoryItem::Ptr>())
        return;
    const QYHistoryItem::Ptr item = sender->data().value<QYHistoryItem::Ptr>();
    // The action may hold an entry the list refuses; then nothing is opened or tracked.
    if (!m_backForwardList.gotoItem(item))
        return;
    openItem(item);
    AnalyticsManager::shared().track(QStringLiteral("Browse History"), QStringLiteral("Go to item"));
}

void BrowseHistoryController::clearMenu() {
    m_backForwardList.removeAllItems();
    AnalyticsManager::shared().track(QStringLiteral("Browse History"), QStringLiteral("Clear menu"));
}

QString BrowseHistoryController::titleForItem(const QYHistoryItem& item) {
    const QYSnippet::Ptr snippet = item.snippet();
    const QYSnippetPart::Ptr fragment = item.fragment();
    // Either one missing gives an empty title. A lone fragment adds nothing, so "Parser" stays
    // "Parser"; with two fragments it becomes "Parser - Lexer".
    if (!snippet || !fragment)
        return {};
    return snippet->partsCount() < 2 ? snippet->title()
                                     : snippet->title() + QStringLiteral(" - ") + fragment->title();
}

void BrowseHistoryController::menuNeedsUpdate(QMenu* menu) {
    if (!menu || !m_historyMenus.contains(menu))
        return;
    const qint64 stamp = m_eventStamp();
    // Several menus updated in one event share a single purge. Entries can still die afterwards,
    // which is why the loop below tests again.
    if (stamp != m_lastRemoveEventTimestamp) {
        m_lastRemoveEventTimestamp = stamp;
        m_backForwardList.removeItemsPassingTest(
            [](const QYHistoryItem::Ptr& item) { return item->isDead(); });
    }
    // A copy of the list, so removing actions from the menu does not shift the indexes. Actions
    // that belong to another parent are taken out but not deleted, and deleteLater spares one
    // whose handler is still running.
    const QList<QAction*> actions = menu->actions();
    for (int i = FixedHeadCount; i < actions.size(); ++i) {
        menu->removeAction(actions[i]);
        if (actions[i]->parent() == menu)
            actions[i]->deleteLater();
    }
    // Forward entries come first, then the current one, then the older ones: after visiting A, B
    // and C and going back to B, the menu reads C, B, A with B checked.
    QList<QYHistoryItem::Ptr> entries = m_backForwardList.forwardListWithLimit(-1);
    if (m_backForwardList.currentItem())
        entries.append(m_backForwardList.currentItem());
    entries += m_backForwardList.backListWithLimit(-1);
    for (const QYHistoryItem::Ptr& entry : entries) {
        if (entry->isDead())
            continue;
        QAction* action = menu->addAction(platform::MenuBarKeys::literalMenuText(titleForItem(*entry)));
        action->setData(QVariant::fromValue(entry));
        action->setCheckable(true);
        action->setChecked(m_backForwardList.currentItem() &&
                           entry->isEqual(m_backForwardList.currentItem().get()));
        connect(action, &QAction::triggered, this, [this, action] { gotoItem(action); });
    }
    menu->addSeparator();
    QAction* clear =
        menu->addAction(QYLocalizedString("Clear History", "menu item for clearing view history"));
    connect(clear, &QAction::triggered, this, [this] { clearMenu(); });
}

void BrowseHistoryController::displayedFragmentDidChange(const QYEventSender&,
                                                         const std::shared_ptr<QYSnippetPart>& fragment,
                                                         const std::shared_ptr<QYSnippet>& enclosingSnippet) {
    if (fragment && enclosingSnippet) {
        const QYHistoryItem::Ptr current = m_backForwardList.currentItem();
        // Compared by UUID, so a different object for the same fragment also counts as current.
        if (current && current->fragment() && current->fragment()->UUID() == fragment->UUID())
            return;
        m_backForwardList.addItem(std::make_shared<QYHistoryItem>(enclosingSnippet, fragment));
        return;
    }
    // An entry needs both a fragment and its snippet; otherwise nothing is shown, and a null item
    // is added if there is a current entry to leave.
    if (m_backForwardList.currentItem())
        m_backForwardList.addItem(nullptr);
}

void BrowseHistoryController::applicationDidReloadLibrary(const QYEventSender&) {
    m_backForwardList.removeAllItems();
}
