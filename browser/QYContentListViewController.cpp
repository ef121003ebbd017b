/*
 * Fills and drives the main window's snippet list: it decides which snippets to show, orders them,
 * keeps selection and scroll position, and carries out the list's commands. Snippets come from the
 * selected sidebar nodes or, during a search, from the search engine, and refreshWithReorderOnly
 * turns either into rows. Settled selections go out on the global bus; edits are made on the
 * snippet objects, passed to the data center and announced on the bus as well. Events from the bus
 * come back as reloads, row moves or repaints. Menu items receive their targets just before the
 * menu opens, and performCommand reads them back.
 */
#include "browser/QYContentListViewController.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/Categories/EventQuillery.h"
#include "QuilleryKit/UI/Categories/ScrollViewQuillery.h"
#include "QuilleryKit/UI/Categories/TableViewQuillery.h"
#include "QuilleryKit/UI/EnvironmentUI.h"
#include "QuilleryKit/UI/MainWindowProvider.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "browser/BrowserPanes.h"
#include "browser/CategorySnippets.h"
#include "browser/ContentListModel.h"
#include "browser/QYContentListTableCellView.h"
#include "browser/QYContentListTableView.h"
#include "browser/QYGistAccountHook.h"
#include "browser/QYSidebarViewController.h"
#include "library/QYDataCenter.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/LayoutConstraint.h"
#include "search/QYSearchEngine.h"
#include "search/UI/QYSearchView.h"
#include "services/AnalyticsManager.h"
#include "services/SearchSessionAnalyticsHelper.h"
#include "snippetview/QYSnippetViewController.h"
#include "snippetview/QYStandaloneSnippetWindow.h"
#include "themes/Theme.h"

#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QDesktopServices>
#include <QDialog>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

// Lets a QVariant hold a list of rows, which is how menuNeedsUpdate hands the target rows to a
// menu item and rowsFromData gets them back.
Q_DECLARE_METATYPE(QList<int>)

namespace {

using platform::CommandId;

// Where several items send one command (the sort options, the search options), the tag tells
// them apart.
const char* const TagProperty = "tag";

// The command says what the item does and the tag which variant of it: the sort items all send
// SortOptionDidUpdate and differ only by tags 1, 2, 3, 11 and 12. Items that need no variant keep
// tag 0, so 0 must not be used as a real choice.
QAction* makeAction(QMenu* menu, const QString& title, CommandId command, int tag = 0) {
    QAction* action = menu->addAction(title);
    platform::setCommand(action, command);
    action->setProperty(TagProperty, tag);
    return action;
}

// A null action, or one without the property such as a separator, reads as 0, which matches none
// of the tags given to the sort and search options.
int tagOf(const QAction* action) {
    return action ? action->property(TagProperty).toInt() : 0;
}

// Item data is not a row list for each command: it can be a UUID, a list of UUIDs or nothing. Data
// that does not convert gives an empty list, so performCommand can call this before it knows which
// command it has.
QList<int> rowsFromData(const QVariant& data) {
    return data.canConvert<QList<int>>() ? data.value<QList<int>>() : QList<int>();
}

void track(const QString& name, const QString& description, const AnalyticsProperties& properties = {}) {
    AnalyticsManager::shared().track(name, description, properties);
}

} // namespace

// Builds the widgets first, then the layout constraints, then the menus and colours, because the
// later steps use what the earlier ones made: setupMenus attaches a menu to the search options
// button, and updateForHideSidebarAnimated changes the two constraints stored here.
QYContentListViewController::QYContentListViewController(QWidget* parent)
    : QWidget(parent), m_model(new ContentListModel(this)), m_tableView(new QYContentListTableView(this)),
      m_cellView(new QYContentListTableCellView(this)), m_headerBox(new QWidget(this)),
      m_searchArea(new QWidget(m_headerBox)), m_searchView(new QYSearchView(m_searchArea)),
      m_topHorizontalLine(new QFrame(this)), m_addButton(new QToolButton(m_headerBox)),
      m_clearButton(new QToolButton(m_headerBox)) {
    setObjectName(QStringLiteral("QYContentListViewController"));
    setMinimumWidth(200);
    // From here on the bus can call the event handlers further down; the destructor takes the
    // registration back.
    QYMulticastDelegateHandler::globalHandler().addDelegate(this);
    BrowserPanes::setContentListViewController(this);

    // The model must be set before the selection is connected: QAbstractItemView::setModel
    // installs a new selection model, and a connection made to the earlier one would report
    // nothing.
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(m_cellView);
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
    // A double click opens the whole selection and not just the row under the pointer; a row of
    // -1, for empty space, opens nothing.
    connect(m_tableView, &QYContentListTableView::doubleClickedRow, this, [this](int row) {
        if (row < 0)
            return;
        track(QStringLiteral("Open In New Window"), QStringLiteral("Double Click"));
        openSnippetsAtIndexesInNewWindow(selectedRows());
    });
    connect(m_tableView, &QYContentListTableView::keyPressed, this, &QYContentListViewController::handleKey);
    connect(m_tableView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { contentViewBoundsDidChange(); });

    // The header: the search field's place, the Add and the clear buttons.
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setToolTip(QYLocalizedString("New Snippet"));
    m_addButton->setAutoRaise(true);
    connect(m_addButton, &QToolButton::clicked, this, [this] { addSnippet(Sender::AddButton); });
    m_clearButton->setObjectName(QStringLiteral("clearButton"));
    m_clearButton->setAutoRaise(true);
    m_clearButton->hide();
    m_clearButton->setEnabled(false);
    connect(m_clearButton, &QToolButton::clicked, this, [this] { clearSearch(); });
    m_searchArea->setObjectName(QStringLiteral("searchArea"));
    // The search options sit on a button at the field's leading edge.
    m_searchOptionsButton = new QToolButton(m_searchArea);
    m_searchOptionsButton->setObjectName(QStringLiteral("searchOptionsButton"));
    m_searchOptionsButton->setAutoRaise(true);
    m_searchOptionsButton->setPopupMode(QToolButton::InstantPopup);
    m_searchOptionsButton->setFocusPolicy(Qt::NoFocus);
    m_searchOptionsButton->setToolTip(QYLocalizedString("Search Options"));
    auto* searchLayout = new QHBoxLayout(m_searchArea);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->setSpacing(2);
    searchLayout->addWidget(m_searchOptionsButton);
    searchLayout->addWidget(m_searchView, 1);
    m_searchView->setClientDelegate(this);
    // Find: the field takes the focus from anywhere in the window.
    auto* findShortcut = new QShortcut(QKeySequence::Find, this);
    findShortcut->setContext(Qt::WindowShortcut);
    connect(findShortcut, &QShortcut::activated, this, [this] { beginSearch(); });
    m_headerBox->setAutoFillBackground(true);
    using namespace platform::AutoLayout;
    // The header's geometry fits together: the search area stops 44 short of the right edge, the
    // buttons are 26 wide and sit 10 from that edge, so 44 - 10 - 26 leaves a gap of 8 between
    // field and button. Change one of these numbers and the others have to follow.
    m_searchAreaHeight = constrainHeight(m_headerBox, 53);
    constrainLeftToSuperview(m_searchArea, 10);
    constrainRightToSuperview(m_searchArea, 44);
    constrainHeight(m_searchArea, 28);
    m_searchFieldVerticalAlignment = constrainCenterYToSuperview(m_searchArea, 0);
    // Add and clear share one spot. They can do so because startSearch and endSearch hide one
    // whenever they show the other.
    for (QToolButton* button : {m_addButton, m_clearButton}) {
        constrainRightToSuperview(button, 10);
        constrainSize(button, 26, 26);
        constrainCenterYToView(button, m_searchArea);
    }
    m_topHorizontalLine->setFrameShape(QFrame::HLine);
    m_topHorizontalLine->setFixedHeight(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_headerBox);
    layout->addWidget(m_topHorizontalLine);
    layout->addWidget(m_tableView, 1);

    // The sort order has to be loaded before the first refresh sorts anything. The sidebar state
    // is applied without animation here, so the header starts at its final height.
    updateSortDescriptors();
    setupMenus();
    setupUserInterface();
    updateForHideSidebarAnimated(false);
    m_cellView->setCompact(QYUserDefaults::standardUserDefaults().compactMode());

    platform::UserDefaults& defaults = QYUserDefaults::standardUserDefaults().userDefaults();
    // Connected after the initial values were applied above, so later changes of a setting, from
    // whichever place, reach the list through observeSetting alone.
    connect(&defaults, &platform::UserDefaults::valueChanged, this,
            &QYContentListViewController::observeSetting);

    // Alerts and web addresses go through stored functions instead of direct calls. Whatever
    // replaces the alert runner must return a button code that can be compared with
    // AlertQuillery::FirstButtonReturn, since callers take any other value as a refusal.
    m_alertRunner = [](QMessageBox* alert) {
        alert->exec();
        return AlertQuillery::alertResponse(alert);
    };
    m_urlOpener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // Without a library nothing can be added or searched. applicationDidReloadLibrary sets the
    // same two controls again when a library arrives or goes away.
    if (!QYDataCenter::hasValidLibrary()) {
        m_addButton->setEnabled(false);
        m_searchView->setReadOnly(true);
    }
}

// The search view is a descendant widget and is destroyed only later, by the QWidget destructor,
// when this class's own members are already gone. Clearing its delegate first keeps it from
// calling back into a half-destroyed controller; the bus registration is removed for the same
// reason.
QYContentListViewController::~QYContentListViewController() {
    m_searchView->setClientDelegate(nullptr);
    QYMulticastDelegateHandler::globalHandler().removeDelegate(this);
}

// ===== What the list shows =====

const QList<QYSnippet::Ptr>& QYContentListViewController::displayedSnippets() const {
    return m_model->snippets();
}

// Looks at the first selected node only, and is false during a search, because the rows then come
// from the search and not from the category.
bool QYContentListViewController::isAllSnippets() const {
    return !m_isSearching && !m_selectedCategoryNodes.isEmpty() &&
           m_selectedCategoryNodes.first()->isAllSnippets();
}

// Gives an empty string unless exactly one category is shown, so with two selected folders, or
// during a search, there is no current category.
QString QYContentListViewController::currentCategoryUUID() const {
    if (m_isSearching || m_selectedCategoryNodes.size() != 1)
        return {};
    return m_selectedCategoryNodes.first()->UUID();
}

QList<int> QYContentListViewController::selectedRows() const {
    return TableViewQuillery::selectedRows(m_tableView);
}

// Sorts a copy of the rows first, so the result follows the order on screen whatever order the
// rows were picked in: rows 5, 2, 3 give the snippets at 2, 3, 5. Rows for which the model has no
// snippet are left out, so the result can be shorter than the input.
QList<QYSnippet::Ptr> QYContentListViewController::snippetsAtRowIndexes(const QList<int>& rows) const {
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    QList<QYSnippet::Ptr> result;
    for (int row : sorted)
        if (const QYSnippet::Ptr snippet = m_model->snippetAt(row))
            result.append(snippet);
    return result;
}

// ===== Refreshing =====

void QYContentListViewController::suppressSelectionChangeEvent(const std::function<void()>& block) {
    // Changing the model makes the table report selections that exist only halfway through the
    // update. While the flag is set, tableViewSelectionDidChange ignores them, and the caller
    // announces the final selection if it needs to. The flag does not count: a call nested in the
    // block would clear it for the rest of the outer block.
    m_stopRespondingToSelectionChangeEvent = true;
    block();
    m_stopRespondingToSelectionChangeEvent = false;
}

void QYContentListViewController::applyRowSelection(const QList<int>& rows) {
    if (rows.isEmpty())
        m_tableView->selectionModel()->clearSelection();
    else
        TableViewQuillery::selectRows(m_tableView, rows);
}

// The common path of the reloads and sorts: collect the snippets, order them, work out which rows
// to select, swap the rows silently, then announce the selection once. A given snippetUUID wins
// over preserveSelection; with neither, the list ends up with nothing selected.
void QYContentListViewController::refreshWithReorderOnly(bool reorderOnly, bool animated,
                                                         bool preserveSelection, const QString& snippetUUID,
                                                         const QString& fragmentUUID) {
    // The selection is remembered as snippets before the rows change, because a row number means
    // another snippet after a sort or reload.
    const QList<QYSnippet::Ptr> previouslySelected = snippetsAtRowIndexes(selectedRows());
    QList<QYSnippet::Ptr> snippets = displayedSnippets();
    const QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    // A reorder keeps the snippets already listed; any other refresh asks the search engine or the
    // categories again, depending on whether a search is running. Without a valid library both
    // kinds end with an empty list.
    if (!reorderOnly && QYDataCenter::hasValidLibrary()) {
        if (m_isSearching)
            snippets = QYSearchEngine::sharedEngine().snippetsWithKeyword(
                m_searchKeyword, m_searchConstraints, !settings.searchScopeTitleOnly(),
                settings.searchUsesFuzzy(), !settings.searchIngoresCase());
        else
            snippets = CategorySnippets::snippetsInCategoryNodes(QYDataCenter::defaultCenter(),
                                                                 m_selectedCategoryNodes,
                                                                 settings.snippetListIncludesSubfolders());
    } else if (!QYDataCenter::hasValidLibrary()) {
        snippets.clear();
    }
    // Results arranged by relevance arrive in the engine's order, which the sort descriptors would
    // destroy. With that setting on, a reorder during a search leaves the rows as they are.
    if (!(m_isSearching && settings.searchArrangeByRelevance()))
        m_sortDescriptors.sort(snippets);

    // Rows are matched by UUID and not by object, so a selection survives a library reload that
    // replaced the snippet objects. A selected snippet that is no longer listed simply drops out:
    // with A and C selected and C gone, only A's new row is selected.
    QList<int> rows;
    if (!snippetUUID.isEmpty()) {
        for (int i = 0; i < snippets.size(); ++i)
            if (snippets[i]->UUID() == snippetUUID)
                rows.append(i);
    } else if (preserveSelection && !previouslySelected.isEmpty()) {
        QSet<QString> wanted;
        for (const QYSnippet::Ptr& snippet : previouslySelected)
            wanted.insert(snippet->UUID());
        for (int i = 0; i < snippets.size(); ++i)
            if (wanted.contains(snippets[i]->UUID()))
                rows.append(i);
    }
    // Removing rows, adding rows and selecting again would each report a selection, and the editor
    // would be told of an empty one in between. All of it happens under suppression.
    suppressSelectionChangeEvent([&] {
        if (animated)
            m_model->animateDifferenceTo(snippets);
        else
            m_model->reloadWithSnippets(snippets);
        applyRowSelection(rows);
    });
    // The one announcement for the refresh, made even when the same snippets stay selected. It has
    // to come after the suppressed block, or the flag would swallow it and the fragment to show
    // would be lost.
    tableViewSelectionDidChange(fragmentUUID);
}

void QYContentListViewController::sortSnippetsListAnimated(bool animated) {
    refreshWithReorderOnly(true, animated, true, QString(), QString());
}

void QYContentListViewController::reloadSnippetsListAnimated(bool animated) {
    refreshWithReorderOnly(false, animated, true, QString(), QString());
}

void QYContentListViewController::reloadAndSelectSnippet(const QString& snippetUUID,
                                                         const QString& fragmentUUID) {
    refreshWithReorderOnly(false, false, false, snippetUUID, fragmentUUID);
}

// Goes back to the snippet last selected and the position last scrolled to in this category. With
// several categories selected, or one not seen before, nothing is selected and the list starts at
// the top.
void QYContentListViewController::reloadSnippetsListAndRestoreCachedState() {
    QString snippetUUID;
    double offset = 0;
    // Both values are read before the reload, because the reload itself moves the selection and
    // the scroll bar, and the handlers for those write into the same two histories.
    if (m_selectedCategoryNodes.size() == 1) {
        const QString category = m_selectedCategoryNodes.first()->UUID();
        snippetUUID = m_selectionHistory.value(category);
        offset = float(m_scrollHistory.value(category, 0));
    }
    reloadAndSelectSnippet(snippetUUID, QString());
    // Never past the end of the list, which may have shrunk since.
    ScrollViewQuillery::performScrollToY(m_tableView, offset);
}

// Copies the sort settings into the controller. After a sort setting is written this must run
// before the next sort, as in sortOptionDidUpdate, or the old order is used again.
void QYContentListViewController::updateSortDescriptors() {
    m_sortDescriptors = SnippetSortDescriptors::fromSettings();
}

// Repaints the rows of the given snippets without changing order or selection. Snippets that are
// not listed have a negative row and are skipped.
void QYContentListViewController::updateRowsForSnippets(const QYSnippetList& snippets) {
    QList<int> rows;
    const QRect visible = m_tableView->viewport()->rect();
    for (const QYSnippet::Ptr& snippet : snippets) {
        const int row = m_model->rowOfSnippet(*snippet);
        // Rows that are not on screen are drawn when they come into view.
        if (row >= 0 && m_tableView->visualRect(m_model->index(row)).intersects(visible))
            rows.append(row);
    }
    m_model->rowsChanged(rows);
}

// Used when every row's look may have changed, as with compact mode. The layout is computed anew
// because row heights can differ, and the selection is put back unannounced, since to the editor
// nothing has changed.
void QYContentListViewController::redrawAllRows() {
    const QList<int> rows = selectedRows();
    suppressSelectionChangeEvent([&] {
        m_model->allRowsChanged();
        m_tableView->doItemsLayout();
        applyRowSelection(rows);
    });
}

// Finds the first listed snippet with the given pin state, from the bottom if reversed: with three
// rows, reversed visits rows 2, 1, 0. Null when no listed snippet has that state.
QYSnippet::Ptr QYContentListViewController::firstDisplayedSnippetMatchingPinned(bool pinned,
                                                                                bool reversed) const {
    const QList<QYSnippet::Ptr>& snippets = displayedSnippets();
    for (qsizetype i = 0; i < snippets.size(); ++i) {
        const QYSnippet::Ptr& snippet = snippets[reversed ? snippets.size() - 1 - i : i];
        if (snippet->pinned() == pinned)
            return snippet;
    }
    return nullptr;
}

// Moves one edited snippet to its sorted place, and does as little as it can, since content edits
// arrive here while the user works. It first leaves out the cases where the order cannot have
// changed, then tries a single row move, and only otherwise sorts the whole list.
void QYContentListViewController::updateSnippetPosition(const QYSnippet::Ptr& snippet,
                                                        ChangeType changeType) {
    if (!snippet)
        return;
    const QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    if (m_isSearching && settings.searchArrangeByRelevance())
        return;
    // A change reported for a snippet that is not listed (edited in its own window while another
    // category is shown) has no row to move.
    const int oldRow = m_model->rowOfSnippet(*snippet);
    if (oldRow < 0)
        return;
    // A pin change can move a row under any sort method, so it skips these shortcuts. For other
    // edits the creation date does not change, a name order depends on the title alone, and a
    // modification only makes a snippet the newest.
    if (changeType != PinStateChanged) {
        const qint64 method = m_sortDescriptors.effectiveMethod();
        if (method == SnippetSortDescriptors::SortByDateCreated)
            return;
        if (method == SnippetSortDescriptors::SortByName && changeType != TitleChanged)
            return;
        // The edited snippet is now the newest of its pin group. If it already stands at the
        // newest end, the top when descending and the bottom when ascending, it stays there, so
        // repeated edits of one snippet sort only the first time.
        if (method == SnippetSortDescriptors::SortByDateModified) {
            const QYSnippet::Ptr first =
                firstDisplayedSnippetMatchingPinned(snippet->pinned(), m_sortDescriptors.ascending());
            if (first && first->UUID() == snippet->UUID())
                return;
        }
    }
    QList<QYSnippet::Ptr> old = displayedSnippets();
    const QList<QYSnippet::Ptr> sorted = m_sortDescriptors.sorted(old);
    QList<QYSnippet::Ptr> oldWithout = old, sortedWithout = sorted;
    oldWithout.removeAt(oldRow);
    // indexOf compares the shared pointers, so newRow is -1 if the list does not hold this very
    // object; the full sort below then takes over.
    const int newRow = int(sorted.indexOf(snippet));
    if (newRow >= 0)
        sortedWithout.removeAt(newRow);
    // If both orders agree once the snippet is taken out, it is the only one that moved. From A,
    // B, C to C, A, B, both leave A, B, so row 2 moves to row 0. The selection moves along with
    // the row, and nothing is announced because the same snippets stay selected.
    if (newRow >= 0 && oldWithout == sortedWithout) {
        suppressSelectionChangeEvent([&] { m_model->moveRow(oldRow, newRow); });
        return;
    }
    sortSnippetsListAnimated(true);
}

// The one place where the list tells the rest of the program what is selected. It runs for the
// table's own selection changes and is called directly after suppressed updates. The fragment UUID
// goes along only when a caller asked for a particular fragment.
void QYContentListViewController::tableViewSelectionDidChange(const QString& targetFragmentUUID) {
    if (m_stopRespondingToSelectionChangeEvent)
        return;
    const QList<QYSnippet::Ptr> snippets = snippetsAtRowIndexes(selectedRows());
    // Only a single snippet in a single category is remembered. An empty or multiple selection
    // leaves the earlier entry in place, so coming back to the category still finds the last
    // snippet chosen there.
    if (!m_isSearching && m_selectedCategoryNodes.size() == 1 && snippets.size() == 1)
        m_selectionHistory.insert(m_selectedCategoryNodes.first()->UUID(), snippets.first()->UUID());
    QYMulticastDelegateHandler::globalHandler().noteSnippetSelectionChanged(snippets, targetFragmentUUID,
                                                                            this);
}

// Remembers how far the shown category is scrolled. Offset 0 is stored as no entry, which reads
// back as 0, so the history holds only categories left somewhere below the top. Scrolling in
// search results is not recorded.
void QYContentListViewController::contentViewBoundsDidChange() {
    if (m_isSearching || m_selectedCategoryNodes.size() != 1)
        return;
    const QString category = m_selectedCategoryNodes.first()->UUID();
    const qreal offset = ScrollViewQuillery::currentScrollPoint(m_tableView).y();
    if (offset <= 0)
        m_scrollHistory.remove(category);
    else
        m_scrollHistory.insert(category, offset);
}

// ===== Search =====

void QYContentListViewController::searchViewSearchQueryDidChange(const SearchQuery& query) {
    // Kept as the field's current query, so that updateSearchScope can run the same search again
    // after an option changed without asking the field.
    m_fieldQuery = query;
    performSearch();
}

// Runs for each change of the field. An empty text with no filters ends the search; anything else,
// even a filter without text, starts one if needed and replaces the results.
void QYContentListViewController::performSearch() {
    if (m_fieldQuery.string().isEmpty() && m_fieldQuery.constraints().isEmpty()) {
        endSearch();
        return;
    }
    if (!m_isSearching)
        startSearch();
    // refreshWithReorderOnly repeats the search from these two members when a library event calls
    // for a reload.
    m_searchKeyword = m_fieldQuery.string();
    m_searchConstraints = m_fieldQuery.constraints();
    const QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    QList<QYSnippet::Ptr> result;
    if (QYDataCenter::hasValidLibrary())
        result = QYSearchEngine::sharedEngine().snippetsWithKeyword(
            m_searchKeyword, m_searchConstraints, !settings.searchScopeTitleOnly(),
            settings.searchUsesFuzzy(), !settings.searchIngoresCase());
    if (!settings.searchArrangeByRelevance())
        m_sortDescriptors.sort(result);
    // Rows that survive keep their selection; the table reports what it changes.
    m_model->animateDifferenceTo(result);
    // If nothing was selected before, the table has no change to report when the results become
    // empty. Announcing it here makes sure the listeners hear of the empty selection.
    if (result.isEmpty())
        tableViewSelectionDidChange();
    if (!m_searchConstraints.isEmpty() && m_searchSessions)
        m_searchSessions->recordFilterUsageForCurrentSessionWith(
            SearchSessionAnalyticsHelper::Medium::MainWindow);
}

// Switches the header from Add to the clear button and opens the analytics session. A second call
// during a search does nothing, so typing more characters neither restarts the animation nor opens
// another session.
void QYContentListViewController::startSearch() {
    if (m_isSearching)
        return;
    m_isSearching = true;
    m_addButton->hide();
    m_addButton->setEnabled(false);
    m_clearButton->setEnabled(true);
    m_clearButton->show();
    playClearButtonAnimation();
    TableViewQuillery::scrollToTop(m_tableView);
    if (m_searchSessions)
        m_searchSessions->startSession(SearchSessionAnalyticsHelper::Medium::MainWindow);
}

// Returns to the category list as it was before the search, with its selection and scroll
// position.
void QYContentListViewController::endSearch() {
    if (!m_isSearching)
        return;
    // Must be cleared before the reload below: the flag decides whether the refresh asks the
    // search engine or the categories, and whether the histories are used.
    m_isSearching = false;
    m_clearButton->hide();
    m_clearButton->setEnabled(false);
    m_addButton->show();
    m_addButton->setEnabled(QYDataCenter::hasValidLibrary());
    reloadSnippetsListAndRestoreCachedState();
    // The whole search, from its first character, is one "Search" event.
    if (m_searchSessions)
        m_searchSessions->endSession(SearchSessionAnalyticsHelper::Medium::MainWindow);
}

// Empties the field and ends the search. addAndSelectSnippet and categorySelectionDidChange count
// on m_isSearching being false when this returns.
void QYContentListViewController::clearSearch() {
    m_searchView->clearContent();
    // The field reports an emptied field at once, unless its filter list was open; the search
    // ends before this returns either way.
    if (m_isSearching)
        searchViewSearchQueryDidChange(SearchQuery());
}

void QYContentListViewController::searchViewSearchQueryDidChange(QYSearchView* searchView) {
    searchViewSearchQueryDidChange(searchView->searchQuery());
}

void QYContentListViewController::beginSearch() {
    if (QWidget* top = window())
        top->activateWindow();
    m_searchView->setFocus(Qt::ShortcutFocusReason);
}

void QYContentListViewController::beginSearch(const QString& keyword) {
    m_searchView->setSearchConstraints({}, keyword);
}

// The scope is written before the field is filled, so a search started by the field's change
// already uses it. It is the user's setting and stays as given here after this search is over.
void QYContentListViewController::beginSearch(const QString& keyword, bool titleOnly,
                                              const QList<QYSearchConstraint>& constraints) {
    QYUserDefaults::standardUserDefaults().setSearchScopeTitleOnly(titleOnly);
    m_searchView->setSearchConstraints(constraints, keyword);
}

void QYContentListViewController::insertFilter(QObject*) {
    m_searchView->showFilterWindow();
}

QString QYContentListViewController::searchViewPlaceholder() const {
    return m_searchView->placeholderString();
}

// The hint about filters appears while the field is being edited and until filters have been
// inserted often enough: with a count of 49 it still shows, with 50 it does not.
void QYContentListViewController::updateSearchViewPlaceholderWithEditingState(bool editing) {
    const bool teachesFilters = QYUserDefaults::standardUserDefaults().timesInsertingSearchFilter() <= 49;
    m_searchView->setPlaceholderString(editing && teachesFilters
                                           ? QYLocalizedString("Type “in:” to insert filter…")
                                           : QYLocalizedString("Search…"));
}

void QYContentListViewController::searchViewTextDidBeginEditing(QYSearchView*) {
    updateSearchViewPlaceholderWithEditingState(true);
}

void QYContentListViewController::searchViewTextDidEndEditing(QYSearchView*) {
    updateSearchViewPlaceholderWithEditingState(false);
}

std::optional<bool>
QYContentListViewController::searchViewDoCommandBySelector(QYSearchView*, platform::TextCommand command) {
    // Shift-Tab goes back to the sidebar; everything else is the field's own.
    if (command == platform::TextCommand::InsertBacktab) {
        // The key counts as handled even when no sidebar is registered; in that case the focus
        // stays in the field.
        if (QYSidebarViewController* sidebar = BrowserPanes::sidebarViewController())
            sidebar->moveFocusToOutlineView();
        return true;
    }
    return false;
}

// The tag is that of the search options menu, and each one flips a setting: 1 the title-only
// scope, 2 ignoring case, 3 fuzzy matching, 4 order by relevance. Another tag returns before
// anything is written or searched.
void QYContentListViewController::updateSearchScope(int tag) {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    switch (tag) {
    case 1:
        settings.setSearchScopeTitleOnly(!settings.searchScopeTitleOnly());
        break;
    case 2:
        settings.setSearchIngoresCase(!settings.searchIngoresCase());
        break;
    case 3:
        settings.setSearchUsesFuzzy(!settings.searchUsesFuzzy());
        break;
    case 4:
        settings.setSearchArrangeByRelevance(!settings.searchArrangeByRelevance());
        break;
    default:
        return;
    }
    // A changed option only matters to a query that exists. With an empty field performSearch
    // would just try to end a search, so it is not called.
    if (!m_fieldQuery.string().isEmpty() || !m_fieldQuery.constraints().isEmpty())
        performSearch();
}

// ===== Commands =====

QString QYContentListViewController::analyticsActionForSender(Sender sender, bool allowButton) const {
    // How the user got here counts before who sent it: a menu command chosen with its key
    // equivalent comes from the application delegate too.
    const platform::Application& application = platform::Application::shared();
    if (sender == Sender::Keyboard || application.currentEventIsKeyEvent())
        return QStringLiteral("Keyboard Shortcut");
    if (allowButton && sender == Sender::AddButton)
        return QStringLiteral("Add Button");
    if (sender == Sender::ApplicationDelegate)
        return QStringLiteral("Menubar Menu");
    if (sender == Sender::ContextMenu || application.currentEventIsLeftMouseUp())
        return QStringLiteral("Contextual Menu");
    return QStringLiteral("Unknown");
}

void QYContentListViewController::addSnippet(Sender sender) {
    if (!QYDataCenter::hasValidLibrary())
        return;
    QYSnippet::Ptr snippet;
    // Holding Alt while clicking Add takes the clipboard as the content. The modifier counts for
    // the button only; from a menu or the keyboard the new snippet starts empty.
    if (sender == Sender::AddButton && (QApplication::keyboardModifiers() & Qt::AltModifier))
        snippet = addSnippetWithTitle(QString(), generalPasteboardString(), QStringLiteral("Add Button"),
                                      QStringLiteral("Clipboard"));
    else
        snippet = addSnippetWithTitle(QString(), QString(), analyticsActionForSender(sender, true),
                                      QStringLiteral("Empty"));
    QWidget* mainWindow = MainWindowProvider::mainWindow();
    // When another window of the application is the active one, the new row in the main window
    // could go unnoticed, so the snippet also opens in a window of its own. If no window of the
    // application is active, it does not.
    if (snippet && mainWindow && !mainWindow->isActiveWindow() && QApplication::activeWindow()) {
        track(QStringLiteral("Open In New Window"), QStringLiteral("Add Snippet (automatic)"));
        m_lastOpenedInWindow = snippet;
        QYStandaloneSnippetWindow::openNewWindowForSnippet(snippet, QPoint(), this);
    }
}

void QYContentListViewController::addSnippetFromClipboard(Sender sender) {
    // Adding needs a library whichever way it is asked for.
    if (!QYDataCenter::hasValidLibrary())
        return;
    addSnippetWithTitle(QString(), generalPasteboardString(), analyticsActionForSender(sender, false),
                        QStringLiteral("Clipboard"));
}

// Creates a snippet that fits what is selected in the sidebar: it goes into the selected folder or
// gets the selected tags, and is then listed, selected and tracked. Callers check for a valid
// library first.
QYSnippet::Ptr QYContentListViewController::addSnippetWithTitle(const QString& title, const QString& content,
                                                                const QString& analyticsAction,
                                                                const QString& analyticsSource) {
    QYDataCenter& store = QYDataCenter::defaultCenter();
    QString folderUUID = QYCategoryNode::UncategorizedUUID;
    QYLanguage::Ptr language = QYLanguage::languageWithIdentifier(
        QYUserDefaults::standardUserDefaults().defaultLanguageIdentifier());
    QStringList tags;
    // Only the first selected node decides the kind of target; value(0) gives a null pointer when
    // nothing is selected, and the snippet then goes to Uncategorized. A shortcut is replaced by
    // the node it stands for, which may be null too, hence the checks below.
    QYCategoryNode::Ptr node = m_selectedCategoryNodes.value(0);
    if (node && node->isShortcut())
        node = store.nodeForShortcutNode(*node);
    // A folder's own default language takes precedence over the one in the settings; an empty
    // identifier means the folder has none, and the setting stays.
    if (node && node->isFolder()) {
        folderUUID = node->UUID();
        if (!node->defaultLanguageIdentifier().isEmpty())
            language = QYLanguage::languageWithIdentifier(node->defaultLanguageIdentifier());
    } else if (node && node->isTag()) {
        for (const QYCategoryNode::Ptr& selected : m_selectedCategoryNodes)
            tags.append(selected->UUID());
    }
    // A null title means none was given and is replaced by the localized default. An empty but
    // non-null title is kept as it is.
    auto snippet = std::make_shared<QYSnippet>(title.isNull() ? QYLocalizedString("untitled snippet") : title,
                                               folderUUID);
    snippet->setTagUUIDs(tags);
    if (const QYSnippetPart::Ptr part = snippet->fragmentAtIndex(0)) {
        part->setLanguage(language);
        part->setContent(content.isNull() ? QString() : content);
    }
    addAndSelectSnippet(snippet);
    track(QStringLiteral("Create Snippet"), analyticsAction,
          {{QStringLiteral("Content"), analyticsSource},
           {QStringLiteral("Default Language"), language ? language->identifier() : QString()}});
    return snippet;
}

// Puts a new snippet into the store, its sorted row and the selection. The snippet must not be
// listed yet; if it is, this logs an error and changes nothing.
void QYContentListViewController::addAndSelectSnippet(const QYSnippet::Ptr& snippet) {
    if (m_model->rowOfSnippet(*snippet) >= 0) {
        QY_LOG(error, general, QStringLiteral("Precondition failure: Must not insert an existing snippet."));
        return;
    }
    // The search has to end before the displayed snippets are read, or the new snippet would be
    // added to the search results instead of the category's list.
    if (m_isSearching)
        clearSearch();
    QList<QYSnippet::Ptr> snippets = displayedSnippets();
    snippets.append(snippet);
    QYDataCenter::defaultCenter().addSnippet(snippet);
    m_sortDescriptors.sort(snippets);
    const int row = int(snippets.indexOf(snippet));
    // The rows change silently, and the selection made next, outside the suppressed block, is what
    // reports the new snippet. snippetDidAdd ignores the event sent below, because its sender is
    // this controller and the row is already in place.
    suppressSelectionChangeEvent([&] { m_model->animateDifferenceTo(snippets); });
    TableViewQuillery::selectRowAt(m_tableView, row);
    m_tableView->scrollTo(m_model->index(std::min(row, m_model->rowCount() - 1)));
    QYMulticastDelegateHandler::globalHandler().noteSnippetAdded(snippet, this);
}

void QYContentListViewController::duplicateSnippetsAtRowIndex(int row) {
    const QYSnippet::Ptr source = m_model->snippetAt(row);
    if (!source) {
        beep();
        return;
    }
    // The copy and its parts share one timestamp and get new UUIDs, and each part is given the new
    // snippet's UUID. Title, folder, tags, gist data and pin state are taken over, so a pinned
    // snippet's duplicate is pinned as well.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString UUID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QList<QYSnippetPart::Ptr> parts;
    for (const QYSnippetPart::Ptr& part : source->parts())
        parts.append(std::make_shared<QYSnippetPart>(
            part->title(), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), part->language(),
            part->note(), part->attachments(), part->content(), now, now, UUID));
    auto copy = std::make_shared<QYSnippet>(source->title(), UUID, source->folderUUID(), source->tagUUIDs(),
                                            source->gistIdentifier(), source->githubUsername(),
                                            source->githubHTMLURL(), parts, source->pinned(), now, now);
    addAndSelectSnippet(copy);
}

// Asks for confirmation and deletes nothing itself. One snippet is named in the question, several
// are only counted. Rows that match no snippet ask nothing.
void QYContentListViewController::deleteSnippetsAtRowIndexes(const QList<int>& rows) {
    const QList<QYSnippet::Ptr> snippets = snippetsAtRowIndexes(rows);
    if (snippets.isEmpty())
        return;
    const QString message =
        snippets.size() == 1
            ? QYLocalizedString("Are you sure you want to delete %@?")
                  .replace(QStringLiteral("%@"), QLocale().quoteString(snippets.first()->title()))
            : QYLocalizedString("Are you sure you want to delete the %lu selected snippets?")
                  .replace(QStringLiteral("%lu"), QLocale().toString(snippets.size()));
    // The confirmation names these snippets, so these are what goes: while the alert is open the
    // library's events (a reload, a reorder, a snippet added elsewhere) can move other snippets
    // onto the rows.
    QStringList UUIDs;
    for (const QYSnippet::Ptr& snippet : snippets)
        UUIDs.append(snippet->UUID());
    // The alert runs its own event loop, in which the controller can be destroyed. The timer is
    // bound to this object and does not fire after it is gone, and the pointer is tested again
    // once the alert has returned.
    QPointer<QYContentListViewController> self = this;
    QTimer::singleShot(150, this, [self, message, UUIDs] {
        if (!self)
            return;
        auto* alert = AlertQuillery::reaffirmDestructiveWithMessage(
            message, AlertQuillery::standardCannotUndoText(), AlertQuillery::deleteButtonTitle(),
            AlertQuillery::cancelButtonTitle(), self->window());
        const int response = self->runAlert(alert);
        if (self && response == AlertQuillery::FirstButtonReturn)
            self->reallyDeleteSnippetsWithUUIDs(UUIDs);
    });
}

void QYContentListViewController::reallyDeleteSnippetsAtRowIndexes(const QList<int>& rows) {
    QStringList UUIDs;
    for (const QYSnippet::Ptr& snippet : snippetsAtRowIndexes(rows))
        UUIDs.append(snippet->UUID());
    reallyDeleteSnippetsWithUUIDs(UUIDs);
}

void QYContentListViewController::reallyDeleteSnippetsWithUUIDs(const QStringList& UUIDs) {
    // The library's current objects: a reload replaces them by new ones with the same UUIDs, and
    // a snippet removed meanwhile is gone already.
    const QSet<QString> wanted(UUIDs.cbegin(), UUIDs.cend());
    // The snippets to remove come from the store and the rows to take out come from the list,
    // looked up separately: a snippet confirmed for deletion may no longer be listed, for instance
    // after another category was chosen, and still has to go.
    QYDataCenter& store = QYDataCenter::defaultCenter();
    QList<QYSnippet::Ptr> snippets;
    for (const QYSnippet::Ptr& snippet : store.snippets())
        if (wanted.contains(snippet->UUID()))
            snippets.append(snippet);
    QList<int> rows;
    const QList<QYSnippet::Ptr>& listed = m_model->snippets();
    for (int row = 0; row < listed.size(); ++row)
        if (wanted.contains(listed[row]->UUID()))
            rows.append(row);
    if (snippets.isEmpty())
        return;
    // The rows go first, while the listed snippets are still there to choose the next selection
    // from. The event is sent last with this controller as its sender, so snippetsDidRemove does
    // not remove rows a second time.
    if (!rows.isEmpty())
        removeItemsAtIndexes(rows);
    store.removeSnippetsFromArray(snippets);
    QYMulticastDelegateHandler::globalHandler().noteSnippetsRemoved(snippets, this);
    track(QStringLiteral("Delete Snippet"), QString::number(snippets.size()));
}

// Takes rows out and picks the next selection. If all removed rows were selected, the snippet that
// moves up into the first freed row gets selected; otherwise whatever selection is left is
// announced.
void QYContentListViewController::removeItemsAtIndexes(const QList<int>& rows) {
    const QList<int> selected = selectedRows();
    bool allSelected = !rows.isEmpty();
    for (int row : rows)
        if (!selected.contains(row))
            allSelected = false;
    const int first = rows.isEmpty() ? -1 : *std::min_element(rows.begin(), rows.end());
    suppressSelectionChangeEvent([&] { m_model->removeRowsAtIndexes(rows); });
    if (allSelected) {
        const int count = m_model->rowCount();
        // Removing selected rows 1 and 2 of five leaves three rows, and row 1 is selected, which
        // was row 3 before. Removing the last row, 4 of five, leaves count 4, so the target
        // becomes 3. With no rows left the target is -1, and the empty selection is announced
        // instead.
        const int target = first < count ? first : count - 1;
        if (target >= 0)
            TableViewQuillery::selectRowAt(m_tableView, target);
        else
            tableViewSelectionDidChange();
    } else {
        tableViewSelectionDidChange();
    }
}

void QYContentListViewController::togglePinSnippets(const QList<QYSnippet::Ptr>& snippets,
                                                    const QString& analyticsSource) {
    if (snippets.isEmpty())
        return;
    // Each snippet is flipped on its own, so a mixed selection swaps states: one pinned and one
    // unpinned snippet become unpinned and pinned. The menu therefore says Toggle Pin for several
    // rows.
    for (const QYSnippet::Ptr& snippet : snippets) {
        snippet->setPinned(!snippet->pinned());
        track(QStringLiteral("Pin Snippet"), analyticsSource,
              {{QStringLiteral("Action"),
                snippet->pinned() ? QStringLiteral("Pin") : QStringLiteral("Unpin")}});
    }
    // One snippet can usually be handled by a single row move; several may move in different
    // directions, so the list is sorted. The repaint follows the move because
    // updateRowsForSnippets looks up where the rows are now.
    if (snippets.size() == 1)
        updateSnippetPosition(snippets.first(), PinStateChanged);
    else
        sortSnippetsListAnimated(true);
    updateRowsForSnippets(snippets);
    QYDataCenter::defaultCenter().setSnippetsUpdated(snippets);
    QYMulticastDelegateHandler::globalHandler().noteSnippetsPinStateChanged(snippets, this);
}

void QYContentListViewController::copySnippetAtRow(int row) {
    const QYSnippet::Ptr snippet = m_model->snippetAt(row);
    // Copies the first fragment only. A row without a snippet, or a snippet without fragments,
    // gets a beep and leaves the clipboard alone.
    if (!snippet || snippet->parts().isEmpty()) {
        beep();
        return;
    }
    snippet->parts().constFirst()->copyToClipboardWithAlert(true);
    track(QStringLiteral("Copy To Clipboard"), QStringLiteral("MainWindow NSTableViewRowAction"));
}

// Snippets already in the folder are skipped, so choosing the folder they are in writes nothing
// and sends no event. The rows are not moved here; snippetsCategoryDidChange reloads the list
// whoever sent the event.
void QYContentListViewController::moveSnippetsWithIndexes(const QList<int>& rows, const QString& folderUUID) {
    QList<QYSnippet::Ptr> moved;
    for (const QYSnippet::Ptr& snippet : snippetsAtRowIndexes(rows))
        if (snippet->folderUUID() != folderUUID)
            moved.append(snippet);
    if (moved.isEmpty())
        return;
    for (const QYSnippet::Ptr& snippet : moved)
        snippet->setFolderUUID(folderUUID);
    QYDataCenter::defaultCenter().setSnippetsUpdated(moved);
    QYMulticastDelegateHandler::globalHandler().noteSnippetsCategoryChanged(moved, this);
}

// Links exist for one snippet at a time, so any other number of rows leaves the clipboard
// untouched.
void QYContentListViewController::copyLink(const QList<int>& rows) {
    if (rows.size() != 1)
        return;
    if (const QYSnippet::Ptr snippet = m_model->snippetAt(rows.first())) {
        QApplication::clipboard()->clear();
        QApplication::clipboard()->setText(QStringLiteral("quillery://snippet/%1/").arg(snippet->UUID()));
    }
}

void QYContentListViewController::openSnippetsAtIndexesInNewWindow(const QList<int>& rows) {
    const QList<QYSnippet::Ptr> snippets = snippetsAtRowIndexes(rows);
    if (snippets.isEmpty())
        return;
    // Up to four snippets open at once without a question; from five on the user has to confirm.
    if (snippets.size() >= 5) {
        auto* alert = AlertQuillery::reaffirmWithMessage(
            QYLocalizedString("Open all %ld snippets in separate windows?")
                .replace(QStringLiteral("%ld"), QString::number(snippets.size())),
            QString(), QYLocalizedString("Confirm"), QYLocalizedString("Cancel"), window());
        if (runAlert(alert) != AlertQuillery::FirstButtonReturn)
            return;
    }
    // One window per turn of the main loop, each cascaded from the one before.
    auto queue = std::make_shared<QList<QYSnippet::Ptr>>(snippets);
    auto step = std::make_shared<std::function<void(QPoint)>>();
    QPointer<QYContentListViewController> self = this;
    *step = [self, queue, step](QPoint cascade) {
        if (!self || queue->isEmpty())
            return;
        const QYSnippet::Ptr snippet = queue->takeFirst();
        self->m_lastOpenedInWindow = snippet;
        const QPoint next = QYStandaloneSnippetWindow::openNewWindowForSnippet(snippet, cascade, self);
        QTimer::singleShot(0, self, [step, next] { (*step)(next); });
    };
    QTimer::singleShot(0, this, [step] { (*step)(QPoint()); });
}

// Sets the language on every fragment of each snippet, not only on the first. A null language, as
// from an unknown identifier, changes nothing.
void QYContentListViewController::changeLanguage(const QList<int>& rows, const QYLanguage::Ptr& language) {
    const QList<QYSnippet::Ptr> snippets = snippetsAtRowIndexes(rows);
    if (snippets.isEmpty() || !language)
        return;
    for (const QYSnippet::Ptr& snippet : snippets)
        for (const QYSnippetPart::Ptr& part : snippet->parts())
            part->setLanguage(language);
    QYMulticastDelegateHandler::globalHandler().noteSnippetsLanguageChanged(snippets, this);
    QYDataCenter::defaultCenter().setSnippetsUpdated(snippets);
}

void QYContentListViewController::openInGitHub(const QString& snippetUUID) {
    const QYSnippet::Ptr snippet = QYDataCenter::defaultCenter().snippetWithUUID(snippetUUID);
    if (!snippet) {
        beep();
        return;
    }
    // The address comes from library data: only a web page over https is opened.
    const QUrl url(snippet->githubHTMLURL(), QUrl::StrictMode);
    // An empty address is invalid to QUrl and ends here with a beep, just like an http address or
    // one without a host.
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty()) {
        beep();
        return;
    }
    if (!m_urlOpener(url))
        beep();
}

// Looks the snippet up again by its UUID, because the menu item carries only the UUID and the
// snippet may be gone from the library by now. A user who is not signed in is led to the account
// preferences instead.
void QYContentListViewController::createGist(const QString& snippetUUID) {
    const QYSnippet::Ptr snippet = QYDataCenter::defaultCenter().snippetWithUUID(snippetUUID);
    if (!snippet) {
        beep();
        return;
    }
    if (QYGistAccountHook::shared().isSignedIn())
        reallyLaunchGistSharingToolsWithSnippet(snippet, false);
    else
        showGitHubAccountRequiredAlert();
}

// A gist can only be updated by the account that owns it. The checks run in order: the snippet
// exists, someone is signed in, the snippet has gist data, and its username equals the signed-in
// one. Each failure has its own answer, from a beep to an alert that suggests publishing a new
// gist.
void QYContentListViewController::updateGist(const QString& snippetUUID) {
    const QYSnippet::Ptr snippet = QYDataCenter::defaultCenter().snippetWithUUID(snippetUUID);
    if (!snippet) {
        beep();
        return;
    }
    const QYGistAccountHook& account = QYGistAccountHook::shared();
    if (!account.isSignedIn()) {
        showGitHubAccountRequiredAlert();
        return;
    }
    const QString user = account.authorizedUsername();
    QString suggestion;
    if (!snippet->githubUsername().isEmpty() && !snippet->gistIdentifier().isEmpty()) {
        if (snippet->githubUsername() == user) {
            reallyLaunchGistSharingToolsWithSnippet(snippet, true);
            return;
        }
        // Error 311.
        suggestion =
            QYLocalizedString("This gist does not belong to the current GitHub account (%@). Please sign in "
                              "with a different account or publish it as a new gist instead.")
                .replace(QStringLiteral("%@"), user);
    } else {
        // Error 312.
        suggestion = QYLocalizedString(
            "This snippet is not associated with any gists. Please publish it as a new gist instead.");
    }
    const QString text =
        QYLocalizedString("The operation couldn’t be completed.") + QLatin1Char(' ') + suggestion;
    QY_LOG(error, general, QStringLiteral("Update gist failed. %1").arg(text));
    runAlert(AlertQuillery::warning(QYLocalizedString("The operation couldn’t be completed."), suggestion,
                                    window()));
}

void QYContentListViewController::reallyLaunchGistSharingToolsWithSnippet(const QYSnippet::Ptr& snippet,
                                                                          bool update) {
    if (!snippet) {
        const QString suggestion = QYLocalizedString("You must select a snippet to use this service.");
        QY_LOG(error, general,
               QStringLiteral("Update gist failed. %1")
                   .arg(QYLocalizedString("The operation couldn’t be completed.") + QLatin1Char(' ') +
                        suggestion));
        runAlert(AlertQuillery::warning(QYLocalizedString("The operation couldn’t be completed."), suggestion,
                                        window()));
        return;
    }
    QYGistAccountHook& account = QYGistAccountHook::shared();
    // Only one sheet can be open on the window at a time, and without a registered publish sheet
    // there is nothing to show; both cases beep.
    if (hasAttachedSheet() || !account.hasPublishSheet()) {
        beep();
        return;
    }
    const QYSnippetPart::Ptr first = snippet->fragmentAtIndex(0);
    QPointer<QYContentListViewController> self = this;
    // The callback holds the snippet by shared pointer, so it lives as long as the sheet needs it,
    // but the controller only weakly. Only result code 1 counts as published; any other code
    // leaves the snippet unsaved and unannounced.
    account.showPublishSheet(
        snippet, update, first ? first->note() : QString(), window(), [self, snippet](int code) {
            if (!self || code != 1)
                return;
            QYMulticastDelegateHandler::globalHandler().noteSnippetsGistDataChanged({snippet}, self.data());
            QYDataCenter::defaultCenter().setSnippetsUpdated({snippet});
        });
}

// Takes UUIDs and collects the snippets from the store, so those deleted in the meantime drop out.
// After confirmation it clears username, address and gist identifier together, since the GitHub
// menu items test them separately.
void QYContentListViewController::unlinkWithGitHub(const QStringList& snippetUUIDs) {
    QList<QYSnippet::Ptr> snippets;
    for (const QYSnippet::Ptr& snippet : QYDataCenter::defaultCenter().snippets())
        if (snippetUUIDs.contains(snippet->UUID()))
            snippets.append(snippet);
    if (snippets.isEmpty())
        return;
    const bool one = snippets.size() == 1;
    const QString message =
        one ? QYLocalizedString("Are you sure you want to unlink this snippet with GitHub?")
            : QYLocalizedString("Are you sure you want to unlink the %ld selected snippets with GitHub?")
                  .replace(QStringLiteral("%ld"), QString::number(snippets.size()));
    const QString info =
        one ? QYLocalizedString("You won’t be able to open it in GitHub or update this gist with a newer "
                                "version until it is published again.")
            : QYLocalizedString("You won’t be able to open them in GitHub or update any of the gists with a "
                                "newer version until they are published again.");
    auto* alert = AlertQuillery::reaffirmWithMessage(message, info, QYLocalizedString("Unlink with GitHub"),
                                                     AlertQuillery::cancelButtonTitle(), window());
    if (runAlert(alert) != AlertQuillery::FirstButtonReturn)
        return;
    for (const QYSnippet::Ptr& snippet : snippets) {
        snippet->setGithubUsername(QString());
        snippet->setGithubHTMLURL(QString());
        snippet->setGistIdentifier(QString());
    }
    QYMulticastDelegateHandler::globalHandler().noteSnippetsGistDataChanged(snippets, this);
    QYDataCenter::defaultCenter().setSnippetsUpdated(snippets);
}

void QYContentListViewController::showGitHubAccountRequiredAlert() {
    auto* alert = AlertQuillery::informative(
        QYLocalizedString("A GitHub account is required in order to perform this action."),
        QYLocalizedString("Choose “Open Preferences” to sign in."), QYLocalizedString("Open Preferences"),
        QYLocalizedString("Cancel"), window());
    if (runAlert(alert) == AlertQuillery::FirstButtonReturn)
        QYGistAccountHook::shared().showAccountsPreferences();
}

void QYContentListViewController::sortOptionDidUpdate(int tag) {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    // Tags 1 to 10 are sort methods and larger ones are orders: 3 sets the method to Title, 12
    // sets the order to Ascending, and each leaves the other setting alone. A new sort method must
    // take a tag from 1 to 10.
    if (tag >= 1 && tag <= 10)
        settings.setSnippetsSortMethod(tag);
    else if (tag > 10)
        settings.setSnippetsSortOrder(tag);
    // The descriptors are read back from the settings just written. During a search arranged by
    // relevance they are updated but not applied, so the new order shows once the category list
    // returns.
    updateSortDescriptors();
    if (!(m_isSearching && settings.searchArrangeByRelevance()))
        sortSnippetsListAnimated(false);
}

// An empty table does not take the focus, since it has no row for the keys to act on.
void QYContentListViewController::moveFocusToTableView() {
    if (m_model->rowCount() > 0)
        m_tableView->setFocus(Qt::OtherFocusReason);
}

// Takes over the alert: it is scheduled for deletion as soon as the response is in, so callers
// must not touch it afterwards.
int QYContentListViewController::runAlert(QMessageBox* alert) {
    const int response = m_alertRunner(alert);
    alert->deleteLater();
    return response;
}

void QYContentListViewController::beep() {
    ++m_beepCount;
    QApplication::beep();
}

bool QYContentListViewController::hasAttachedSheet() const {
    // A sheet is a visible window-modal dialog somewhere below this window. An application-modal
    // dialog does not count.
    for (const QDialog* dialog : window()->findChildren<QDialog*>())
        if (dialog->isVisible() && dialog->windowModality() == Qt::WindowModal)
            return true;
    return false;
}

// ===== Appearance =====

void QYContentListViewController::setupUserInterface() {
    const std::shared_ptr<Theme> theme = Theme::current();
    const QColor background = theme->snippetsListBackgroundColor().toQColor();
    for (QWidget* widget : {static_cast<QWidget*>(m_tableView), m_headerBox}) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Base, background);
        palette.setColor(QPalette::Window, background);
        // With a transparent highlight the style's own selection fill does not show behind the
        // rows. The search field gets a real highlight colour further down.
        palette.setColor(QPalette::Highlight, Qt::transparent);
        widget->setPalette(palette);
    }
    QPalette line = m_topHorizontalLine->palette();
    line.setColor(QPalette::WindowText, theme->subsectionDividerColor().toQColor());
    m_topHorizontalLine->setPalette(line);
    const QColor iconColor = theme->foregroundColor().toQColor();
    m_addButton->setIcon(SymbolImage::icon(QStringLiteral("plus"), iconColor));
    m_clearButton->setIcon(SymbolImage::icon(QStringLiteral("xmark.circle.fill"), iconColor));
    m_searchOptionsButton->setIcon(SymbolImage::icon(QStringLiteral("magnifyingglass"), iconColor));
    QPalette field = m_searchView->palette();
    field.setColor(QPalette::Base, Qt::transparent);
    field.setColor(QPalette::Text, iconColor);
    const ThemeColor selection = theme->selectedContentBackgroundColor();
    field.setColor(QPalette::Highlight, selection.toQColor());
    field.setColor(QPalette::HighlightedText, Qt::white);
    m_searchView->setPalette(field);
    updateSearchViewPlaceholderWithEditingState(false);
    m_searchView->viewport()->update();
    m_tableView->viewport()->update();
}

// Without the sidebar the header is taller, 64 instead of 53, and the search field is shifted by
// 10 from the centre. In full screen the normal measures are used even if the sidebar is hidden.
void QYContentListViewController::updateForHideSidebarAnimated(bool animated) {
    const bool shown =
        QYUserDefaults::standardUserDefaults().showSidebar() || (window() && window()->isFullScreen());
    const qreal height = shown ? 53 : 64;
    const qreal offset = shown ? 0 : 10;
    if (!animated) {
        // A running animation would go on writing the two constants and undo the values set here,
        // so it is stopped first.
        if (m_searchAreaAnimation)
            m_searchAreaAnimation->stop();
        m_searchAreaHeight->setConstant(height);
        m_searchFieldVerticalAlignment->setConstant(-offset);
        return;
    }
    if (m_searchAreaAnimation)
        m_searchAreaAnimation->stop(); // deletes itself
    auto* group = new QParallelAnimationGroup(this);
    m_searchAreaAnimation = group;
    // No start values are set, so both animations begin at the current constants. If the sidebar
    // is toggled halfway through, the header turns around from where it is instead of jumping.
    auto* grow = new QPropertyAnimation(m_searchAreaHeight, "constant", group);
    grow->setDuration(200);
    grow->setEndValue(height);
    auto* move = new QPropertyAnimation(m_searchFieldVerticalAlignment, "constant", group);
    move->setDuration(200);
    move->setEndValue(-offset);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

qreal QYContentListViewController::searchAreaHeight() const {
    return m_searchAreaHeight->constant();
}

void QYContentListViewController::windowDidEnterOrEditFullscreen() {
    updateForHideSidebarAnimated(true);
}

void QYContentListViewController::showEvent(QShowEvent* event) {
    // The list learns its window when it is shown in it; full-screen changes are the window's.
    if (window() != m_observedWindow) {
        if (m_observedWindow)
            m_observedWindow->removeEventFilter(this);
        m_observedWindow = window();
        m_observedWindow->installEventFilter(this);
    }
    QWidget::showEvent(event);
}

bool QYContentListViewController::eventFilter(QObject* watched, QEvent* event) {
    // Minimizing and maximizing send the same event. Comparing the old state with the present one
    // lets only a real change of full screen through.
    if (watched == m_observedWindow && event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool was = change->oldState() & Qt::WindowFullScreen;
        if (was != m_observedWindow->isFullScreen())
            windowDidEnterOrEditFullscreen();
    }
    return QWidget::eventFilter(watched, event);
}

void QYContentListViewController::playClearButtonAnimation() {
    // Fades in from nothing while the symbol grows from its centre, in 0.2 s.
    if (auto* running = m_clearButton->findChild<QParallelAnimationGroup*>(
            QStringLiteral("QYClearButtonAnimation"), Qt::FindDirectChildrenOnly)) {
        running->stop();
        delete running;
    }
    auto* fade = new QGraphicsOpacityEffect(m_clearButton);
    fade->setOpacity(0);
    m_clearButton->setGraphicsEffect(fade);
    const int side = m_clearButton->style()->pixelMetric(QStyle::PM_ButtonIconSize, nullptr, m_clearButton);
    const QSize full(side, side);
    auto* group = new QParallelAnimationGroup(m_clearButton);
    group->setObjectName(QStringLiteral("QYClearButtonAnimation"));
    auto* opacity = new QPropertyAnimation(fade, "opacity", group);
    opacity->setDuration(200);
    opacity->setStartValue(0.0);
    opacity->setEndValue(1.0);
    auto* scale = new QPropertyAnimation(m_clearButton, "iconSize", group);
    scale->setDuration(200);
    scale->setStartValue(QSize(0, 0));
    scale->setEndValue(full);
    QPointer<QToolButton> button = m_clearButton;
    connect(group, &QAbstractAnimation::finished, m_clearButton, [button, group] {
        // The effect only costs once the button is fully shown.
        if (button)
            button->setGraphicsEffect(nullptr);
        group->deleteLater();
    });
    group->start();
}

// Applies a setting wherever it was changed. That is why performCommand only writes compact mode
// and the subfolder option and leaves the visible update to this method.
void QYContentListViewController::observeSetting(const QString& key) {
    if (key == UserDefaultsKey::compactMode) {
        m_cellView->setCompact(QYUserDefaults::standardUserDefaults().compactMode());
        redrawAllRows();
        // New row heights can push the selected row out of sight, so the first selected one is
        // scrolled back into view.
        const QList<int> rows = selectedRows();
        if (!rows.isEmpty())
            m_tableView->scrollTo(m_model->index(rows.first()));
    } else if (key == UserDefaultsKey::showSidebar) {
        updateForHideSidebarAnimated(true);
    } else if (key == UserDefaultsKey::snippetListIncludesSubfolders) {
        if (!m_isSearching)
            reloadSnippetsListAnimated(true);
    }
}

// ===== Keys =====

void QYContentListViewController::handleKey(QKeyEvent* event, bool* handled) {
    using namespace EventQuillery;
    const int code = virtualKeyCode(event);
    if (code == 51 || code == 117) { // Delete (Backspace) and forward Delete
        deleteSnippetsAtRowIndexes(selectedRows());
        *handled = true;
        return;
    }
    // Renaming works on one snippet, so with none or several selected the key is left to the
    // table.
    if (exclusivelyMatchKey(event, 36) && selectedRows().size() == 1) {
        if (QYSnippetViewController* snippetView = BrowserPanes::snippetViewController())
            snippetView->renameCurrentSnippet();
        *handled = true;
        return;
    }
    if (exclusivelyMatchKey(event, 3, Command)) {
        beginSearch();
        *handled = true;
    }
}

// ===== Menus =====

void QYContentListViewController::setupMenus() {
    m_contextualMenu = new QMenu(this);
    m_contextualMenu->setObjectName(QStringLiteral("contextualMenu"));
    makeAction(m_contextualMenu, QYLocalizedString("Open in New Window"), CommandId::OpenInNewWindow);
    // A row's swipe actions (Pin or Unpin, Copy) have no gesture here; the menu holds them.
    makeAction(m_contextualMenu, QYLocalizedString("Copy"), CommandId::Copy);
    makeAction(m_contextualMenu, QYLocalizedString("Copy Link"), CommandId::CopyLink);
    m_contextualMenu->addSeparator();
    makeAction(m_contextualMenu, QYLocalizedString("Pin"), CommandId::Pin);
    makeAction(m_contextualMenu, QYLocalizedString("Duplicate"), CommandId::Duplicate);
    m_contextualMoveToMenu = new QMenu(QYLocalizedString("Move To"), m_contextualMenu);
    m_contextualMoveToButton = m_contextualMenu->addMenu(m_contextualMoveToMenu);
    m_contextualChangeLanguageMenu = new QMenu(QYLocalizedString("Change Language"), m_contextualMenu);
    m_contextualChangeLanguageButton = m_contextualMenu->addMenu(m_contextualChangeLanguageMenu);
    m_contextualGitHubMenu = new QMenu(QYLocalizedString("GitHub"), m_contextualMenu);
    makeAction(m_contextualGitHubMenu, QYLocalizedString("Open in GitHub"), CommandId::OpenInGitHub);
    makeAction(m_contextualGitHubMenu, QYLocalizedString("Publish as New Gist…"), CommandId::CreateGist);
    makeAction(m_contextualGitHubMenu, QYLocalizedString("Update Gist…"), CommandId::UpdateGist);
    makeAction(m_contextualGitHubMenu, QYLocalizedString("Unlink with GitHub…"), CommandId::UnlinkWithGitHub);
    m_contextualGitHubMenu->addSeparator();
    // The gist's author and ID only inform: they send no command and stay disabled.
    m_gitHubAuthorItem = m_contextualGitHubMenu->addAction(QString());
    m_gitHubAuthorItem->setObjectName(QStringLiteral("gitHubAuthor"));
    m_gitHubAuthorItem->setProperty(TagProperty, 2000);
    m_gitHubGistIDItem = m_contextualGitHubMenu->addAction(QString());
    m_gitHubGistIDItem->setObjectName(QStringLiteral("gitHubGistID"));
    m_gitHubGistIDItem->setProperty(TagProperty, 3000);
    m_contextualMenu->addMenu(m_contextualGitHubMenu);
    m_contextualMenu->addSeparator();
    m_sortMenu = new QMenu(QYLocalizedString("Sort By"), m_contextualMenu);
    makeAction(m_sortMenu, QYLocalizedString("Date Modified"), CommandId::SortOptionDidUpdate, 1);
    makeAction(m_sortMenu, QYLocalizedString("Date Created"), CommandId::SortOptionDidUpdate, 2);
    makeAction(m_sortMenu, QYLocalizedString("Title"), CommandId::SortOptionDidUpdate, 3);
    m_sortMenu->addSeparator();
    makeAction(m_sortMenu, QYLocalizedString("Descending"), CommandId::SortOptionDidUpdate, 11);
    makeAction(m_sortMenu, QYLocalizedString("Ascending"), CommandId::SortOptionDidUpdate, 12);
    for (QAction* action : m_sortMenu->actions())
        action->setCheckable(!action->isSeparator());
    m_contextualMenu->addMenu(m_sortMenu);
    m_contextualDisplayOptionsMenu = new QMenu(QYLocalizedString("Display Options"), m_contextualMenu);
    makeAction(m_contextualDisplayOptionsMenu, QYLocalizedString("Compact Mode"),
               CommandId::ToggleCompactMode)
        ->setCheckable(true);
    makeAction(m_contextualDisplayOptionsMenu, QYLocalizedString("Include Snippets from Subfolders"),
               CommandId::ToggleIncludeSnippetFromSubfolders)
        ->setCheckable(true);
    m_contextualMenu->addMenu(m_contextualDisplayOptionsMenu);
    m_contextualMenu->addSeparator();
    makeAction(m_contextualMenu, QYLocalizedString("Delete"), CommandId::Delete);

    // The submenus' items arrive here too: each is performed with the rows or the snippet it
    // was prepared for (menuNeedsUpdate).
    connect(m_contextualMenu, &QMenu::triggered, this, [this](QAction* action) {
        if (const std::optional<CommandId> command = platform::commandOf(action))
            performCommand(*command, action);
    });

    m_searchOptionsMenu = new QMenu(m_searchOptionsButton);
    m_searchOptionsMenu->setObjectName(QStringLiteral("searchOptionsMenu"));
    const struct {
        int tag;
        const char* title;
    } searchOptions[] = {
        {1, "Search Snippet Content"}, {2, "Ignore Case"}, {3, "Fuzzy Search"}, {4, "Sort by Relevance"}};
    for (const auto& option : searchOptions)
        makeAction(m_searchOptionsMenu, QYLocalizedString(option.title), CommandId::UpdateSearchScope,
                   option.tag)
            ->setCheckable(true);
    m_searchOptionsMenu->addSeparator();
    makeAction(m_searchOptionsMenu, QYLocalizedString("Insert Filter"), CommandId::InsertFilter);
    // This menu is opened by its button and not by a right click, so menuNeedsUpdate does not
    // cover it; its marks and enabled states are refreshed each time it is about to show.
    connect(m_searchOptionsMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction* action : m_searchOptionsMenu->actions())
            if (!action->isSeparator())
                action->setEnabled(validateMenuItem(action));
    });
    connect(m_searchOptionsMenu, &QMenu::triggered, this, [this](QAction* action) {
        if (const std::optional<CommandId> command = platform::commandOf(action))
            performCommand(*command, action);
    });
    m_searchOptionsButton->setMenu(m_searchOptionsMenu);

    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tableView, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        const QModelIndex index = m_tableView->indexAt(position);
        const int clicked = index.isValid() ? index.row() : -1;
        // exec blocks until the menu closes, and the chosen item is performed during that time.
        // Moving and changing the language read the clicked row then, so it must be set before
        // exec and reset only after it.
        m_tableView->setClickedRow(clicked);
        menuNeedsUpdate(clicked);
        m_contextualMenu->exec(m_tableView->viewport()->mapToGlobal(position));
        m_tableView->setClickedRow(-1);
    });
}

// A right click on a selected row means the whole selection, on any other row just that row. With
// rows 2, 3 and 5 selected, a click on 3 targets 2, 3, 5 and a click on 4 targets only 4. Empty
// space, -1, gives no rows.
QList<int> QYContentListViewController::targetRowsForClickedRow(int clickedRow) const {
    if (clickedRow < 0 || clickedRow >= m_model->rowCount())
        return {};
    const QList<int> selected = selectedRows();
    return selected.contains(clickedRow) ? selected : QList<int>{clickedRow};
}

// Membership in this list tells an item of the list's own from one in the menu bar, and it decides
// whether an item's data is trusted as its target. A new submenu has to be added here, or its
// commands are treated as menu bar commands.
QList<QMenu*> QYContentListViewController::ownMenus() const {
    return {m_contextualMenu,
            m_contextualGitHubMenu,
            m_sortMenu,
            m_contextualDisplayOptionsMenu,
            m_contextualMoveToMenu,
            m_contextualChangeLanguageMenu,
            m_searchOptionsMenu};
}

// Relies on QMenu::addAction making the menu the parent of the item; an action created elsewhere
// and merely added to a menu would not be recognised.
bool QYContentListViewController::isOwnMenuItem(const QAction* item) const {
    QMenu* menu = item ? qobject_cast<QMenu*>(item->parent()) : nullptr;
    return menu && ownMenus().contains(menu);
}

// Returns the first item with the command, so it suits commands that occur once, like the two
// display options, and not the sort options that share one.
QAction* QYContentListViewController::menuAction(CommandId command) const {
    for (QMenu* menu : ownMenus())
        for (QAction* action : menu->actions())
            if (platform::sendsCommand(action, command))
                return action;
    return nullptr;
}

// Adds a folder and then its subfolders, depth first, to one flat menu. Depth is shown by four
// spaces per level, so a folder two levels down is indented by eight. The item carries the
// folder's UUID as its target.
void QYContentListViewController::buildMoveToMenuForFolder(const QYCategoryNode::Ptr& folder, int level,
                                                           const QSet<QString>& checkUUIDs, bool mixed) {
    QAction* action =
        makeAction(m_contextualMoveToMenu, QString(level * 4, QLatin1Char(' ')) + folder->title(),
                   CommandId::MoveSnippets, level);
    action->setData(folder->UUID());
    action->setCheckable(true);
    action->setChecked(checkUUIDs.contains(folder->UUID()));
    action->setProperty("mixedState", mixed && action->isChecked());
    for (const QYCategoryNode::Ptr& child : folder->childNodes())
        buildMoveToMenuForFolder(child, level + 1, checkUUIDs, mixed);
}

// Checks each folder that holds one of the target snippets. When they lie in two or more folders,
// the checked items are marked as mixed, since none of them holds for the whole selection.
// Uncategorized comes last, after a separator.
void QYContentListViewController::buildMoveToMenu(const QSet<QString>& folderUUIDs, bool mixed) {
    m_contextualMoveToMenu->clear();
    for (const QYCategoryNode::Ptr& folder : QYDataCenter::defaultCenter().rootFolderNodes())
        buildMoveToMenuForFolder(folder, 0, folderUUIDs, mixed);
    m_contextualMoveToMenu->addSeparator();
    const QYCategoryNode::Ptr uncategorized = QYCategoryNode::uncategorizedNode();
    QAction* action = makeAction(m_contextualMoveToMenu, uncategorized->title(), CommandId::MoveSnippets);
    action->setData(QYCategoryNode::UncategorizedUUID);
    action->setCheckable(true);
    action->setChecked(folderUUIDs.contains(QYCategoryNode::UncategorizedUUID));
    action->setProperty("mixedState", mixed && action->isChecked());
}

// Lists the languages active in the settings and those the snippets use, so a language in use can
// be seen and checked even if it is not active. The identifier set keeps a language found in both
// places from appearing twice.
void QYContentListViewController::buildChangeLanguageMenu(const QList<QYSnippet::Ptr>& snippets) {
    m_contextualChangeLanguageMenu->clear();
    QList<QYLanguage::Ptr> languages;
    QSet<QString> identifiers;
    auto add = [&](const QYLanguage::Ptr& language) {
        if (language && !identifiers.contains(language->identifier())) {
            identifiers.insert(language->identifier());
            languages.append(language);
        }
    };
    for (const QString& identifier : QYUserDefaults::standardUserDefaults().activeLanguages())
        add(QYLanguage::languageWithIdentifier(identifier));
    QSet<QString> used;
    for (const QYSnippet::Ptr& snippet : snippets)
        for (const QString& identifier : snippet->uniqueLanguages()) {
            used.insert(identifier);
            add(QYLanguage::languageWithIdentifier(identifier));
        }
    const QYLanguage::Ptr plain = QYLanguage::plainTextLanguage();
    // Plain text is taken out of the sorted part and added again at the end behind a separator, so
    // it appears exactly once, whether it was active, in use or neither.
    languages.erase(
        std::remove_if(languages.begin(), languages.end(),
                       [&](const QYLanguage::Ptr& l) { return l->identifier() == plain->identifier(); }),
        languages.end());
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(languages.begin(), languages.end(), [&](const QYLanguage::Ptr& a, const QYLanguage::Ptr& b) {
        return collator.compare(a->displayName(), b->displayName()) < 0;
    });
    // Two or more languages in use mean that no single one describes the whole selection: with
    // Swift and C in use, both are checked and both marked as mixed.
    const bool mixed = used.size() >= 2;
    auto addItem = [&](const QYLanguage::Ptr& language) {
        QAction* action =
            makeAction(m_contextualChangeLanguageMenu, language->displayName(), CommandId::ChangeLanguage);
        action->setData(language->identifier());
        action->setCheckable(true);
        action->setChecked(used.contains(language->identifier()));
        action->setProperty("mixedState", mixed && action->isChecked());
    };
    for (const QYLanguage::Ptr& language : languages)
        addItem(language);
    m_contextualChangeLanguageMenu->addSeparator();
    addItem(plain);
}

// Prepares the context menu for the clicked row. The order matters: marks and submenus first, then
// each item's target as its data, and at the end the enabled states, which validateMenuItem
// derives from that data.
void QYContentListViewController::menuNeedsUpdate(int clickedRow) {
    // Sort submenu and display options.
    for (QAction* action : m_sortMenu->actions()) {
        const int tag = tagOf(action);
        action->setChecked(tag == m_sortDescriptors.method() || tag == m_sortDescriptors.order());
    }
    const QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    menuAction(CommandId::ToggleCompactMode)->setChecked(settings.compactMode());
    menuAction(CommandId::ToggleIncludeSnippetFromSubfolders)
        ->setChecked(settings.snippetListIncludesSubfolders());

    const QList<int> rows = targetRowsForClickedRow(clickedRow);
    const QList<QYSnippet::Ptr> snippets = snippetsAtRowIndexes(rows);
    QSet<QString> folders;
    for (const QYSnippet::Ptr& snippet : snippets)
        folders.insert(snippet->folderUUID());

    m_contextualChangeLanguageButton->setEnabled(!rows.isEmpty());
    m_contextualMoveToButton->setEnabled(!rows.isEmpty());
    if (!rows.isEmpty()) {
        buildChangeLanguageMenu(snippets);
        buildMoveToMenu(folders, folders.size() >= 2);
    }

    const QVariant rowsValue = QVariant::fromValue(rows);
    for (QAction* action : m_contextualMenu->actions()) {
        const std::optional<CommandId> command = platform::commandOf(action);
        // The items are reused each time the menu opens. Clearing the data first keeps a target
        // from an earlier opening from staying on an item that does not apply now.
        action->setData(QVariant());
        // Deleting, pinning and opening take any number of rows; the link, duplicating and copying
        // need exactly one. An item whose condition fails is left without data, and that alone
        // disables it later.
        if ((command == CommandId::Delete || command == CommandId::OpenInNewWindow) && !rows.isEmpty())
            action->setData(rowsValue);
        else if ((command == CommandId::CopyLink || command == CommandId::Duplicate ||
                  command == CommandId::Copy) &&
                 rows.size() == 1)
            action->setData(rowsValue);
        else if (command == CommandId::Pin && !rows.isEmpty()) {
            action->setData(rowsValue);
            action->setText(rows.size() > 1              ? QYLocalizedString("Toggle Pin")
                            : snippets.first()->pinned() ? QYLocalizedString("Unpin")
                                                         : QYLocalizedString("Pin"));
        }
    }

    const QYSnippet::Ptr one = snippets.size() == 1 ? snippets.first() : nullptr;
    // Unlinking is offered only if all target snippets have gist data, so one unpublished snippet
    // among three disables it. An empty target starts as false, or the loop, having nothing to
    // check, would leave it true.
    bool allCarryGistData = !snippets.isEmpty();
    QStringList UUIDs;
    for (const QYSnippet::Ptr& snippet : snippets) {
        UUIDs.append(snippet->UUID());
        if (snippet->isGist() != QStringLiteral("Yes"))
            allCarryGistData = false;
    }
    const QString signedInUser = QYGistAccountHook::shared().authorizedUsername();
    for (QAction* action : m_contextualGitHubMenu->actions()) {
        const std::optional<CommandId> command = platform::commandOf(action);
        action->setData(QVariant());
        if (command == CommandId::OpenInGitHub && one && !one->githubHTMLURL().isEmpty())
            action->setData(one->UUID());
        else if (command == CommandId::CreateGist && one)
            action->setData(one->UUID());
        else if (command == CommandId::UpdateGist && one && !one->gistIdentifier().isEmpty() &&
                 !signedInUser.isNull() && one->githubUsername() == signedInUser)
            action->setData(one->UUID());
        else if (command == CommandId::UnlinkWithGitHub && allCarryGistData)
            action->setData(UUIDs);
        const int tag = tagOf(action);
        if (tag == 2000 || tag == 3000) {
            const bool gist = one && one->isGist() == QStringLiteral("Yes");
            action->setVisible(gist);
            if (gist)
                action->setText(
                    tag == 2000
                        ? QYLocalizedString("Author: %@").replace(QStringLiteral("%@"), one->githubUsername())
                        : QYLocalizedString("Gist ID: %@")
                              .replace(QStringLiteral("%@"), one->gistIdentifier()));
        }
    }

    // Entries that open a submenu send no command and would be disabled by the validation, so they
    // are skipped; Move To and Change Language got their state above. This pass has to stay last,
    // after all data is set.
    for (QMenu* menu : {m_contextualMenu, m_contextualGitHubMenu, m_sortMenu, m_contextualDisplayOptionsMenu,
                        m_contextualMoveToMenu, m_contextualChangeLanguageMenu})
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && !action->menu())
                action->setEnabled(validateMenuItem(action));
}

// Says whether an item can be used now. For the search options it also sets the check mark, which
// performCommand uses after a click to bring the mark back in line with the setting.
bool QYContentListViewController::validateMenuItem(QAction* action) const {
    if (!QYDataCenter::hasValidLibrary() || !action)
        return false;
    // The gist's author and ID rows send nothing.
    const std::optional<CommandId> command = platform::commandOf(action);
    if (!command)
        return false;
    switch (*command) {
    case CommandId::UpdateSearchScope: {
        const QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
        switch (tagOf(action)) {
        // The first option is worded the other way round from its setting: the menu offers to
        // search the content, the setting limits the search to titles, so the mark is the negated
        // value.
        case 1:
            action->setChecked(!settings.searchScopeTitleOnly());
            return true;
        case 2:
            action->setChecked(settings.searchIngoresCase());
            return true;
        case 3:
            action->setChecked(settings.searchUsesFuzzy());
            return true;
        case 4:
            action->setChecked(settings.searchArrangeByRelevance());
            return true;
        default:
            return false;
        }
    }
    case CommandId::ToggleCompactMode:
    case CommandId::ToggleIncludeSnippetFromSubfolders:
    case CommandId::SortOptionDidUpdate:
    case CommandId::InsertFilter:
        return true;
    case CommandId::AddSnippet:
    case CommandId::AddSnippetFromClipboard:
        return !hasAttachedSheet();
    // An item without a target (see menuNeedsUpdate) has nothing to act on; opening a gist's page
    // needs no sheet of ours.
    case CommandId::OpenInGitHub:
        return action->data().isValid();
    case CommandId::CreateGist:
    case CommandId::UpdateGist:
    case CommandId::UnlinkWithGitHub:
    case CommandId::OpenInNewWindow:
    case CommandId::CopyLink:
    case CommandId::Copy:
    case CommandId::Pin:
    case CommandId::Duplicate:
    case CommandId::Delete:
    case CommandId::MoveSnippets:
    case CommandId::ChangeLanguage:
        // These commands change the library or can open an alert or sheet, so besides a target
        // they need the window to be free of one.
        return action->data().isValid() && !hasAttachedSheet();
    default:
        return false;
    }
}

// ===== Library-event bus =====

void QYContentListViewController::applicationDidReloadLibrary(const QYEventSender&) {
    const bool valid = QYDataCenter::hasValidLibrary();
    m_addButton->setEnabled(valid && !m_isSearching);
    m_searchArea->setEnabled(valid);
    m_searchView->setReadOnly(!valid);
    if (!valid)
        suppressSelectionChangeEvent([&] { m_model->reloadWithSnippets({}); });
}

// An import hands its snippets to the store in one step, without an event per snippet: the list
// shows them by reloading.
void QYContentListViewController::applicationDidImportContent(const QYEventSender&) {
    if (QYDataCenter::hasValidLibrary() && !m_isSearching)
        reloadSnippetsListAnimated(false);
}

void QYContentListViewController::categorySelectionDidChange(const QYEventSender&,
                                                             const QYCategoryNodeList& nodes,
                                                             const QString& designatedSnippetUUID,
                                                             const QString& fragmentUUID) {
    // The comparison goes by position, so the same nodes in another order count as a new
    // selection. It must be done before the member is overwritten on the next step.
    bool same = nodes.size() == m_selectedCategoryNodes.size();
    for (qsizetype i = 0; same && i < nodes.size(); ++i)
        same = nodes[i]->isEqual(*m_selectedCategoryNodes[i]);
    m_selectedCategoryNodes = nodes;
    // A designated snippet takes priority over everything: a running search is cleared, since the
    // snippet may not be among its results, and the row is selected and scrolled into view. The
    // remembered selection is not used here.
    if (!designatedSnippetUUID.isEmpty()) {
        if (m_isSearching)
            clearSearch();
        if (!m_isSearching) {
            reloadAndSelectSnippet(designatedSnippetUUID, fragmentUUID);
            const QList<int> rows = selectedRows();
            if (!rows.isEmpty())
                m_tableView->scrollTo(m_model->index(rows.first()));
        }
        return;
    }
    // The same category again keeps the present selection and animates the difference, while a new
    // one brings back its remembered state. During a search a new category changes no rows; it is
    // shown when the search ends.
    if (!m_isSearching) {
        if (same)
            reloadSnippetsListAnimated(true);
        else
            reloadSnippetsListAndRestoreCachedState();
    } else if (same) {
        reloadSnippetsListAnimated(true);
    }
}

// A move between folders can add snippets to the shown category or take them out, so sorting is
// not enough and the list is read again. Search results stay as they are, and only the rows on
// screen are repainted.
void QYContentListViewController::snippetsCategoryDidChange(const QYEventSender&,
                                                            const QYSnippetList& snippets) {
    if (!m_isSearching)
        reloadSnippetsListAnimated(true);
    updateRowsForSnippets(snippets);
}

void QYContentListViewController::snippetTitleDidChange(const QYEventSender&,
                                                        const std::shared_ptr<QYSnippet>& snippet) {
    // During a search the row is repainted but keeps its place.
    if (!m_isSearching)
        updateSnippetPosition(snippet, TitleChanged);
    updateRowsForSnippets({snippet});
    // A snippet renamed while it is selected keeps its row in sight wherever the new title sorts.
    const int row = snippet ? m_model->rowOfSnippet(*snippet) : -1;
    if (row >= 0 && selectedRows().contains(row))
        m_tableView->scrollTo(m_model->index(row));
}

void QYContentListViewController::snippetContentDidChange(const QYEventSender&,
                                                          const std::shared_ptr<QYSnippet>& snippet) {
    if (!m_isSearching)
        updateSnippetPosition(snippet, ContentOrTagsChanged);
    updateRowsForSnippets({snippet});
}

// A single snippet may get by with one row move; for several the whole list is sorted. The rows
// are repainted in both cases, and during a search that is all that happens.
void QYContentListViewController::snippetsTagsDidChange(const QYEventSender&, const QYSnippetList& snippets) {
    if (!m_isSearching) {
        if (snippets.size() == 1)
            updateSnippetPosition(snippets.first(), ContentOrTagsChanged);
        else
            sortSnippetsListAnimated(true);
    }
    updateRowsForSnippets(snippets);
}

void QYContentListViewController::snippetsGistDataDidChange(const QYEventSender&,
                                                            const QYSnippetList& snippets) {
    updateRowsForSnippets(snippets);
}

void QYContentListViewController::snippetDidAdd(const QYEventSender& sender,
                                                const std::shared_ptr<QYSnippet>&) {
    // The controller's own additions were already inserted and selected by addAndSelectSnippet; a
    // reload here would only repeat that work.
    if (!sender.is(this) && !m_isSearching)
        reloadSnippetsListAnimated(true);
}

void QYContentListViewController::snippetsDidRemove(const QYEventSender& sender,
                                                    const QYSnippetList& snippets) {
    // The controller's own deletions are finished by the time this event is sent;
    // removeItemsAtIndexes has already chosen the next selection.
    if (sender.is(this))
        return;
    QList<int> rows;
    for (const QYSnippet::Ptr& snippet : snippets)
        if (const int row = m_model->rowOfSnippet(*snippet); row >= 0)
            rows.append(row);
    if (rows.isEmpty())
        return;
    const QList<int> before = selectedRows();
    m_model->removeRowsAtIndexes(rows);
    // The table reports the selection it lost; without a change nothing is announced.
    if (before != selectedRows())
        return;
}

void QYContentListViewController::folderDidRename(const QYEventSender&,
                                                  const std::shared_ptr<QYCategoryNode>&) {
    redrawAllRows();
}

void QYContentListViewController::smartGroupDidUpdate(const QYEventSender&,
                                                      const std::shared_ptr<QYCategoryNode>& smartGroup) {
    if (m_isSearching || !smartGroup)
        return;
    // A smart group's content may have changed with its rules, so the list is reloaded if the
    // group is among the selected nodes. One reload covers all of them, hence the return after the
    // first match.
    for (const QYCategoryNode::Ptr& node : m_selectedCategoryNodes)
        if (node->isEqual(*smartGroup)) {
            reloadSnippetsListAnimated(true);
            return;
        }
}

bool QYContentListViewController::respondsToCommand(CommandId command) const {
    switch (command) {
    case CommandId::Delete:
    case CommandId::Copy:
    case CommandId::OpenInNewWindow:
    case CommandId::CopyLink:
    case CommandId::Pin:
    case CommandId::Duplicate:
    case CommandId::MoveSnippets:
    case CommandId::ChangeLanguage:
    case CommandId::OpenInGitHub:
    case CommandId::CreateGist:
    case CommandId::UpdateGist:
    case CommandId::UnlinkWithGitHub:
    case CommandId::SortOptionDidUpdate:
    case CommandId::ToggleIncludeSnippetFromSubfolders:
    case CommandId::UpdateSearchScope:
    case CommandId::InsertFilter:
        return true;
    default:
        // Compact Mode is the application's (View menu); the list's own item only mirrors it and
        // is performed from the list's menu.
        return false;
    }
}

// An item of the list's own menus is judged by the target it carries, a command from the menu bar
// or a key by the current selection.
bool QYContentListViewController::validateCommand(CommandId command, QAction* item) {
    if (isOwnMenuItem(item))
        return validateMenuItem(item);
    // From the menu bar or a key, only Delete and Copy reach the list: they act on the selection.
    if (!QYDataCenter::hasValidLibrary() || hasAttachedSheet())
        return false;
    const QList<int> rows = selectedRows();
    if (command == CommandId::Delete)
        return !rows.isEmpty();
    if (command == CommandId::Copy)
        return rows.size() == 1;
    return false;
}

// Carries out a command from two sources. Without an own menu item only Delete and Copy do
// anything, on the selected rows, and the same row counts as in validateCommand are tested again.
void QYContentListViewController::performCommand(CommandId command, QAction* sender) {
    if (!isOwnMenuItem(sender)) {
        const QList<int> rows = selectedRows();
        if (command == CommandId::Delete && !rows.isEmpty())
            deleteSnippetsAtRowIndexes(rows);
        else if (command == CommandId::Copy && rows.size() == 1)
            copySnippetAtRow(rows.first());
        return;
    }
    // An item of the list's own menus carries its target: the rows or the snippet the menu was
    // prepared for, a folder or language identifier, or its tag.
    const QVariant target = sender->data();
    const QList<int> rows = rowsFromData(target);
    switch (command) {
    case CommandId::OpenInNewWindow:
        track(QStringLiteral("Open In New Window"), QStringLiteral("Snippets List Contextual Menu"));
        openSnippetsAtIndexesInNewWindow(rows);
        break;
    case CommandId::CopyLink:
        copyLink(rows);
        break;
    case CommandId::Copy:
        if (rows.size() == 1)
            copySnippetAtRow(rows.first());
        break;
    case CommandId::Pin:
        if (rows.isEmpty())
            beep();
        else
            togglePinSnippets(snippetsAtRowIndexes(rows), QStringLiteral("Contextual Menu"));
        break;
    case CommandId::Duplicate:
        if (rows.size() == 1)
            duplicateSnippetsAtRowIndex(rows.first());
        break;
    case CommandId::Delete:
        deleteSnippetsAtRowIndexes(rows);
        break;
    case CommandId::MoveSnippets:
        // The item's data holds the destination folder, so the rows have to come from the clicked
        // row, which the table keeps until the menu has closed. Changing the language works the
        // same way.
        moveSnippetsWithIndexes(targetRowsForClickedRow(m_tableView->clickedRow()), target.toString());
        break;
    case CommandId::ChangeLanguage:
        changeLanguage(targetRowsForClickedRow(m_tableView->clickedRow()),
                       QYLanguage::languageWithIdentifier(target.toString()));
        break;
    case CommandId::OpenInGitHub:
        openInGitHub(target.toString());
        break;
    case CommandId::CreateGist:
        createGist(target.toString());
        break;
    case CommandId::UpdateGist:
        updateGist(target.toString());
        break;
    case CommandId::UnlinkWithGitHub:
        unlinkWithGitHub(target.toStringList());
        break;
    case CommandId::SortOptionDidUpdate:
        sortOptionDidUpdate(tagOf(sender));
        break;
    case CommandId::ToggleCompactMode:
        // Qt has already switched the mark of a checkable item when the command arrives, so
        // isChecked is the new value to store. Writing it triggers observeSetting, which updates
        // the list.
        QYUserDefaults::standardUserDefaults().setCompactMode(sender->isChecked());
        break;
    case CommandId::ToggleIncludeSnippetFromSubfolders:
        QYUserDefaults::standardUserDefaults().setSnippetListIncludesSubfolders(sender->isChecked());
        break;
    case CommandId::UpdateSearchScope:
        updateSearchScope(tagOf(sender));
        // The mark follows the setting, not the click.
        validateMenuItem(sender);
        break;
    case CommandId::InsertFilter:
        insertFilter();
        break;
    default:
        break;
    }
}
