/*
 * Runs the assistant panel at the tray icon: it builds the window on first opening, lists the
 * library's default snippets or a search's results, and turns keys and clicks into copy, open,
 * paste or preview. m_windowOpening, m_shown and m_windowClosing guard opening and closing, so a
 * request made halfway through either is dropped. Table rows and m_filteredResult share one order,
 * set together by setFilteredResult(), so a row number serves as an index into the list. Changes
 * in the library or the settings either refresh the list at once or set m_needsUpdate, which the
 * next opening acts on.
 */
#include "quickaccess/QYMenubarPanelController.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/StateDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "QuilleryKit/UI/Categories/TableViewQuillery.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "QuilleryKit/UI/Views/ToolbarButton.h"
#include "browser/SnippetSortDescriptors.h"
#include "library/QYDataCenter.h"
#include "platform/foundation/Predicate.h"
#include "quickaccess/QYMenubarManager.h"
#include "quickaccess/QYMenubarPanel.h"
#include "quickaccess/QYMenubarPanelView.h"
#include "quickaccess/QYMenubarSnippetTitleFieldCell.h"
#include "quickaccess/QYMenubarSnippetListModel.h"
#include "quickaccess/QYMenubarTableCellView.h"
#include "quickaccess/QYMenubarTableView.h"
#include "quickaccess/QYPasteManager.h"
#include "quickaccess/QuickAccessServices.h"
#include "snippetview/Preview/SnippetPreviewPopoverManager.h"
#include "snippetview/Preview/SnippetPreviewViewController.h"
#include "search/QYSearchEngine.h"
#include "search/SnippetPredicateSubject.h"
#include "search/UI/QYSearchCompletionWindow.h"
#include "search/UI/QYSearchCompletionWindowController.h"
#include "search/UI/QYSearchView.h"
#include "services/AnalyticsManager.h"
#include "services/AnalyticsName.h"
#include "services/AssistantAnalyticsHelper.h"
#include "services/SearchSessionAnalyticsHelper.h"
#include "themes/Theme.h"
#include "themes/ThemeManager.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

constexpr int kSearchBoxHeight = 40;

QYUserDefaults& settings() {
    return QYUserDefaults::standardUserDefaults();
}

// The hooks in here are function objects that may be empty, so callers test a hook before they
// call it.
QuickAccessServices& services() {
    return QuickAccessServices::shared();
}

// Null when the hook is not set or itself yields nothing; callers test the pointer and skip the
// report.
SearchSessionAnalyticsHelper* searchSessions() {
    return services().searchSessions ? services().searchSessions() : nullptr;
}

// The colour is not set here: fillDivider() puts it in the Window role, which Qt paints because
// autoFillBackground is on.
QFrame* makeDivider(QWidget* parent) {
    auto* divider = new QFrame(parent);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    return divider;
}

void fillDivider(QFrame* divider, const QColor& color) {
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, color);
    divider->setPalette(palette);
}

// Compares the shared pointers, not the contents: the same objects in the same order count as
// equal even when a title or text was edited in between. Two empty lists are equal.
bool sameSnippets(const QList<QYSnippet::Ptr>& a, const QList<QYSnippet::Ptr>& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype index = 0; index < a.size(); ++index) {
        if (a.at(index) != b.at(index))
            return false;
    }
    return true;
}

// The text of the first part only. A null snippet, one without parts and a null first part all
// give the null string, so the caller needs no test of its own.
QString firstFragmentContent(const QYSnippet::Ptr& snippet) {
    const QYSnippetPart::Ptr first = snippet && !snippet->parts().isEmpty() ? snippet->parts().constFirst() : nullptr;
    return first ? first->content() : QString();
}

} // namespace

QYMenubarPanelController::QYMenubarPanelController() {
    // Delays the primary action of a plain click until a double click can no longer follow;
    // handleSingleAction() starts the timer and handleDoubleAction() stops it.
    m_pendingPrimary.setSingleShot(true);
    m_pendingPrimary.setInterval(DoubleActionIntervalMilliseconds);
    connect(&m_pendingPrimary, &QTimer::timeout, this, [this] {
        // The member is emptied before the action runs, so nothing the action sets off finds the
        // snippet still pending, and no reference to it stays behind.
        const QYSnippet::Ptr snippet = std::exchange(m_pendingPrimarySnippet, nullptr);
        performPrimaryActionWithSnippet(snippet);
    });
    // Registered from construction on, while the window is built only at the first opening.
    // Library events can therefore arrive with no widgets yet, which is why the list methods below
    // test their pointers for null.
    QYMulticastDelegateHandler::globalHandler().addDelegate(this);
}

// Cuts the incoming calls first (library events, settings, theme) and deletes the window last, so
// that no callback reaches a widget that is already gone.
QYMenubarPanelController::~QYMenubarPanelController() {
    QYMulticastDelegateHandler::globalHandler().removeDelegate(this);
    m_observations.clear();
    disconnect(m_themeConnection);
    if (m_fade)
        m_fade->stop();
    // The window has no Qt parent that would delete it; its child widgets go with it.
    delete m_window;
}

// ---------------------------------------------------------------------------------------------
// Building the window

void QYMenubarPanelController::buildWindow() {
    m_window = new QYMenubarPanel();
    m_window->setObjectName(QStringLiteral("QYMenubarPanel"));
    auto* outer = new QVBoxLayout(m_window);
    outer->setContentsMargins(0, 0, 0, 0);
    m_backgroundView = new QYMenubarPanelView(m_window);
    outer->addWidget(m_backgroundView);

    auto* body = new QVBoxLayout(m_backgroundView);
    body->setSpacing(0);
    // One point on each side keeps the content off the border, and the top also leaves room for
    // the arrow. updateWindowAndArrowLocations() swaps top and bottom when the arrow points down.
    body->setContentsMargins(1, int(QYMenubarPanelView::ArrowMargin) + 1, 1, 1);

    // Search pane: options, field and clear button over the list.
    m_searchPane = new QWidget(m_backgroundView);
    auto* searchLayout = new QVBoxLayout(m_searchPane);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->setSpacing(0);
    m_searchBox = new QWidget(m_searchPane);
    m_searchBox->setFixedHeight(kSearchBoxHeight);
    auto* boxLayout = new QHBoxLayout(m_searchBox);
    boxLayout->setContentsMargins(12, 6, 10, 6);
    boxLayout->setSpacing(6);
    m_searchOptionButton = new QToolButton(m_searchBox);
    m_searchOptionButton->setObjectName(QStringLiteral("searchOptionButton"));
    m_searchOptionButton->setAutoRaise(true);
    m_searchOptionButton->setPopupMode(QToolButton::InstantPopup);
    m_searchOptionButton->setFocusPolicy(Qt::NoFocus);
    m_searchOptionButton->setToolTip(QYLocalizedString("Search Options"));
    m_searchOptionsMenu = new QMenu(m_searchOptionButton);
    // The tags are what updateSearchScope() and searchScopeItemChecked() switch on; a new option
    // needs a case in both.
    const struct {
        int tag;
        const char* title;
    } options[] = {{1, "Search Snippet Content"}, {2, "Ignore Case"}, {3, "Fuzzy Search"}, {4, "Sort by Relevance"}};
    for (const auto& option : options) {
        QAction* action = m_searchOptionsMenu->addAction(QYLocalizedString(option.title));
        action->setCheckable(true);
        action->setData(option.tag);
        action->setObjectName(QStringLiteral("updateSearchScope"));
        // The tag is captured by value, as the table of options is local and gone by the time an
        // item is triggered.
        connect(action, &QAction::triggered, this, [this, tag = option.tag] { updateSearchScope(tag); });
    }
    m_searchOptionsMenu->addSeparator();
    QAction* insertFilterItem = m_searchOptionsMenu->addAction(QYLocalizedString("Insert Filter"));
    insertFilterItem->setObjectName(QStringLiteral("insertFilter"));
    connect(insertFilterItem, &QAction::triggered, this, [this] { insertFilter(); });
    // The settings hold the truth, not the items: the check marks are read afresh at each showing,
    // so a setting changed elsewhere shows correctly. The tag stored as the action's data picks
    // the setting; "Insert Filter" is not checkable and is passed over.
    connect(m_searchOptionsMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction* action : m_searchOptionsMenu->actions())
            if (action->isCheckable())
                action->setChecked(searchScopeItemChecked(action->data().toInt()));
    });
    m_searchOptionButton->setMenu(m_searchOptionsMenu);
    m_searchView = new QYSearchView(m_searchBox);
    m_searchView->setObjectName(QStringLiteral("searchView"));
    m_searchView->setClientDelegate(this);
    m_searchView->setFrameShape(QFrame::NoFrame);
    m_clearSearchButton = new QToolButton(m_searchBox);
    m_clearSearchButton->setObjectName(QStringLiteral("clearSearchButton"));
    m_clearSearchButton->setAutoRaise(true);
    m_clearSearchButton->setFocusPolicy(Qt::NoFocus);
    m_clearSearchButton->setToolTip(QYLocalizedString("Clear Search"));
    m_clearSearchButton->hide();
    connect(m_clearSearchButton, &QToolButton::clicked, this, [this] { clearSearch(); });
    boxLayout->addWidget(m_searchOptionButton);
    boxLayout->addWidget(m_searchView, 1);
    boxLayout->addWidget(m_clearSearchButton);
    searchLayout->addWidget(m_searchBox);
    m_searchBoxBottomDivider = makeDivider(m_searchPane);
    searchLayout->addWidget(m_searchBoxBottomDivider);

    m_tableView = new QYMenubarTableView(m_searchPane);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_model = new QYMenubarSnippetListModel(m_tableView);
    m_tableView->setModel(m_model);
    // Holds references to the model and the table, so both have to be made before it.
    m_cell = new QYMenubarTableCellView(*m_model, *m_tableView);
    m_tableView->setItemDelegate(m_cell);
    searchLayout->addWidget(m_tableView, 1);

    m_newSnippetPane = buildNewSnippetPane(m_backgroundView);

    body->addWidget(m_searchPane, 1);
    body->addWidget(m_newSnippetPane, 1);
    m_topDivider = makeDivider(m_backgroundView);
    body->addWidget(m_topDivider);

    // Toolbar in the bottom band.
    auto* toolbar = new QWidget(m_backgroundView);
    toolbar->setFixedHeight(int(QYMenubarPanelView::BottomBandHeight) - 1);
    auto* toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(10, 1, 10, 1);
    toolbarLayout->setSpacing(4);
    m_searchSwitchButton = new ToolbarButton(toolbar);
    m_searchSwitchButton->setObjectName(QStringLiteral("searchSwitchButton"));
    m_searchSwitchButton->setCheckable(true);
    m_searchSwitchButton->setToolTip(QYLocalizedString("Search"));
    m_newSnippetSwitchButton = new ToolbarButton(toolbar);
    m_newSnippetSwitchButton->setObjectName(QStringLiteral("newSnippetSwitchButton"));
    m_newSnippetSwitchButton->setCheckable(true);
    m_newSnippetSwitchButton->setToolTip(QYLocalizedString("New Snippet"));
    // Without NoFocus a click on a button could take the keyboard from the field being typed in;
    // showPane() moves the focus itself where a switch calls for it.
    for (ToolbarButton* button : {m_searchSwitchButton, m_newSnippetSwitchButton}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(24, 22);
        button->setIconSize(QSize(14, 14));
    }
    connect(m_searchSwitchButton, &QToolButton::clicked, this, [this] { switchToSearchPane(); });
    connect(m_newSnippetSwitchButton, &QToolButton::clicked, this, [this] { switchToNewSnippetPane(); });
    m_actionButton = new QToolButton(toolbar);
    m_actionButton->setObjectName(QStringLiteral("actionButton"));
    m_actionButton->setAutoRaise(true);
    m_actionButton->setFocusPolicy(Qt::NoFocus);
    m_actionButton->setPopupMode(QToolButton::InstantPopup);
    m_actionButton->setFixedSize(28, 22);
    auto* actionMenu = new QMenu(m_actionButton);
    QAction* showMain = actionMenu->addAction(QYLocalizedString("Show Main Window"));
    showMain->setObjectName(QStringLiteral("showMainWindow"));
    connect(showMain, &QAction::triggered, this, [this] { showMainWindow(); });
    QAction* preferences = actionMenu->addAction(QYLocalizedString("Preferences…"));
    preferences->setObjectName(QStringLiteral("openPreferences"));
    connect(preferences, &QAction::triggered, this, [this] { openPreferences(); });
    m_actionButton->setMenu(actionMenu);
    toolbarLayout->addWidget(m_searchSwitchButton);
    toolbarLayout->addWidget(m_newSnippetSwitchButton);
    toolbarLayout->addStretch(1);
    toolbarLayout->addWidget(m_actionButton);
    body->addWidget(toolbar);

    // The callbacks capture this without a guard; that holds because the destructor deletes the
    // window together with the controller.
    m_window->cancelOperation = [this] { closePanel(); };
    m_window->windowDidResignKey = [this] {
        // A menu of the panel or the preview does not take the panel's place.
        if (m_shown && !m_windowClosing && !QApplication::activePopupWidget())
            closePanel();
    };
    // Only reports activity; the list is refreshed in finishOpening(), not on activation.
    m_window->windowDidBecomeKey = [] {
        if (services().logActiveDay)
            services().logActiveDay();
    };
    m_window->windowDidResize = [this] {
        // Sizes set by the controller arrive here too. They must not be saved: a panel shrunk to
        // fit a small screen would otherwise lose the size the user chose.
        if (m_placingWindow || !m_shown)
            return;
        // A resize by the user: centre under the icon again and keep the size for next time.
        updateWindowAndArrowLocations();
        m_backgroundView->invalidatePath();
        m_backgroundView->update();
        savePreferredSize(m_window->size());
    };
    m_window->setMinimumSize(260, 200);
    m_window->resize(preferredWindowSize());
}

// Does its work once, at the first opening. The order matters: buildWindow() makes the widgets
// that all later steps use, and the popover manager has to exist before the signals that call it
// are connected.
void QYMenubarPanelController::loadWindow() {
    if (m_window)
        return;
    buildWindow();
    m_popoverManager = new SnippetPreviewPopoverManager(this);
    // The room right of the panel on the status item's screen decides the preview's size.
    m_popoverManager->setRoomProvider([this]() -> std::optional<int> {
        // Asked anew at each call, since the panel may have moved or changed its size. Without a
        // status item the screen rectangle is null and the answer is "unknown" rather than a
        // number.
        const QRect screen = QYMenubarManager::defaultManager().screenRect();
        if (!m_window || screen.isNull())
            return std::nullopt;
        // QRect::right() is the last column inside, so 1 is added to get the edge. On a screen
        // from 0 to 1920 with the panel's edge at 1400 this gives 1920 - 1400 - 30 = 490. A panel
        // close to the screen's edge gives a negative number.
        return screen.right() + 1 - (m_window->frameGeometry().right() + 1) - 30;
    });
    SnippetPreviewViewController::setMainWindowOpener([](const QString& snippetUUID, const QString& fragmentUUID) {
        if (services().orderMainWindowIfNecessary)
            services().orderMainWindowIfNecessary();
        if (services().openSnippetWithUUID)
            services().openSnippetWithUUID(snippetUUID, fragmentUUID);
    });
    m_searchSwitchButton->setDrawBezelForOnState(true);
    m_newSnippetSwitchButton->setDrawBezelForOnState(true);
    // Passes false for the focus: the window is not shown yet, and finishOpening() focuses the
    // field of whichever pane is current.
    showPane(StateDefaults::shared().assistantDefaultPane() == SearchPane, false);
    setUpUserInterface();
    updateTableViewRowHeight();
    setUpNewSnippetPane();

    connect(m_tableView, &QYMenubarTableView::singleAction, this, &QYMenubarPanelController::handleSingleAction);
    connect(m_tableView, &QYMenubarTableView::doubleAction, this, &QYMenubarPanelController::handleDoubleAction);
    connect(m_tableView, &QYMenubarTableView::rowActionsRequested, this, [this](int row, const QPoint& position) {
        // Null for a row outside the list, for example a click below the last row reported as -1.
        QMenu* menu = rowActionsMenu(row);
        if (!menu)
            return;
        // A new menu is made for each request and its parent is the table, so without this
        // attribute the old ones would pile up until the window goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(position);
    });
    setFilteredResult(defaultSnippets());
    connect(m_tableView, &QYMenubarTableView::didScroll, this, [this] { m_popoverManager->closeStandardPopover(); });

    // Rows draw their selection unemphasized while a preview or the completion window is open.
    connect(m_popoverManager, &SnippetPreviewPopoverManager::QYStandardPopoverWillShowNotification, this,
            [this] { m_tableView->setShowingPopover(true); });
    connect(m_popoverManager, &SnippetPreviewPopoverManager::QYStandardPopoverWillCloseOrDetachNotification, this,
            [this] { m_tableView->setShowingPopover(false); });
    // The completion window may be absent; the rows then never get its two notifications.
    if (QYSearchCompletionWindow* completion = m_searchView->searchCompletionWindowController()->window()) {
        connect(completion, &QYSearchCompletionWindow::QYSearchCompletionWindowWillOpenNotification, this,
                [this] { m_tableView->setShowingSearchCompletion(true); });
        connect(completion, &QYSearchCompletionWindow::QYSearchCompletionWindowDidCloseNotification, this,
                [this] { m_tableView->setShowingSearchCompletion(false); });
    }

    m_themeConnection = connect(&Theme::themeManager(), &ThemeManager::ApplicationThemeDidChangeNotification, this,
                                [this] { setUpUserInterface(); });

    // The observers are kept in m_observations, which the destructor clears. Row height is applied
    // at once even while the panel is closed; the three list settings go through
    // setNeedsUpdateSnippets() and can wait for the next opening.
    platform::UserDefaults& defaults = settings().userDefaults();
    m_observations.push_back(defaults.addObserver(QString(UserDefaultsKey::compactMode), [this](const QString&) {
        updateTableViewRowHeight();
        updateSnippetsList();
    }));
    for (const QLatin1StringView key :
         {UserDefaultsKey::assistantDefaultSnippetsSortMethod, UserDefaultsKey::assistantDefaultSnippetsPredicateString,
          UserDefaultsKey::assistantDefaultSnippetsMode}) {
        m_observations.push_back(defaults.addObserver(QString(key), [this](const QString&) { setNeedsUpdateSnippets(); }));
    }
}

// Runs at loading and again at each theme change, so it has to set everything that depends on a
// colour and must be repeatable. Before the window exists there is nothing to colour.
void QYMenubarPanelController::setUpUserInterface() {
    if (!m_window)
        return;
    const std::shared_ptr<Theme> theme = Theme::current();
    const QColor foreground = theme->foregroundColor().toQColor();
    const QColor divider = theme->assistantDividerColor().toQColor();
    const QColor background = theme->assistantBackgroundColor().toQColor();
    m_backgroundView->setUpUserInterface();
    for (QFrame* frame : {m_topDivider, m_searchBoxBottomDivider})
        fillDivider(frame, divider);

    // A working copy of the window's palette that goes to the search field and the table; the
    // window itself keeps its own.
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, background);
    // The view behind paints the background; an opaque Base would cover it with a rectangle.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, foreground);
    palette.setColor(QPalette::WindowText, foreground);
    palette.setColor(QPalette::ButtonText, foreground);
    // The foreground at alpha 110 of 255, about 43 percent, so the hint follows the theme and
    // still reads as weaker than typed text. The icons below use 170, about 67 percent.
    palette.setColor(QPalette::PlaceholderText, QColor(foreground.red(), foreground.green(), foreground.blue(), 110));
    m_searchView->setPalette(palette);
    m_searchView->viewport()->setAutoFillBackground(false);
    QFont font = m_searchView->font();
    font.setPointSize(QYSearchView::FontSize);
    m_searchView->setFont(font);
    m_searchView->setPlaceholderString(QYLocalizedString("Search…"));
    // The cell draws the row's selection itself; the style's full-width row highlight stays off.
    QPalette tablePalette = palette;
    tablePalette.setColor(QPalette::Highlight, Qt::transparent);
    m_tableView->setPalette(tablePalette);

    const QColor secondary(foreground.red(), foreground.green(), foreground.blue(), 170);
    // The colour is part of the icon once it is made, so each icon is built again here instead of
    // being recoloured.
    m_searchOptionButton->setIcon(SymbolImage::icon(QStringLiteral("magnifyingglass"), secondary));
    m_clearSearchButton->setIcon(SymbolImage::icon(QStringLiteral("xmark.circle.fill"), secondary));
    m_searchSwitchButton->setIcon(SymbolImage::icon(QStringLiteral("magnifyingglass"), secondary));
    m_newSnippetSwitchButton->setIcon(SymbolImage::icon(QStringLiteral("plus"), secondary));
    themeNewSnippetPane();
    m_actionButton->setIcon(SymbolImage::icon(QStringLiteral("gearshape"), secondary));
    m_tableView->viewport()->update();
    m_tableView->verticalScrollBar()->update();
}

// The delegate and the header have to agree on the height: the delegate lays out a row as compact
// or regular, while the header decides how much room the row really gets.
void QYMenubarPanelController::updateTableViewRowHeight() {
    if (!m_tableView)
        return;
    const bool compact = settings().compactMode();
    m_cell->setCompact(compact);
    const int height = compact ? QYMenubarTableCellView::CompactRowHeight : QYMenubarTableCellView::RegularRowHeight;
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->verticalHeader()->setDefaultSectionSize(height);
    m_tableView->verticalHeader()->setMinimumSectionSize(height);
}

// ---------------------------------------------------------------------------------------------
// Panes

void QYMenubarPanelController::showPane(bool search, bool moveFocus) {
    // Keeps the two buttons, the two panes and m_currentPaneIsSearch in step: exactly one pane is
    // visible and its button is the checked one. Setting only some of them would leave, say,
    // finishOpening() focusing a field in a hidden pane.
    m_searchSwitchButton->setChecked(search);
    m_newSnippetSwitchButton->setChecked(!search);
    m_searchPane->setVisible(search);
    m_newSnippetPane->setVisible(!search);
    m_currentPaneIsSearch = search;
    if (moveFocus) {
        if (search)
            m_searchView->setFocus(Qt::OtherFocusReason);
        else
            m_titleField->setFocus(Qt::OtherFocusReason);
    }
}

void QYMenubarPanelController::switchToSearchPane() {
    // Clicking the button of the pane already shown makes Qt uncheck that checkable button.
    // showPane() therefore runs even without a change, to check it again, and only the focus is
    // left alone.
    const bool change = !m_currentPaneIsSearch;
    showPane(true, change);
}

void QYMenubarPanelController::switchToNewSnippetPane() {
    const bool change = m_currentPaneIsSearch;
    showPane(false, change);
}

void QYMenubarPanelController::openPreferences() {
    // The main window comes first, so that it is there when the preferences open.
    if (services().orderMainWindowIfNecessary)
        services().orderMainWindowIfNecessary();
    if (services().openPreferences)
        services().openPreferences();
}

void QYMenubarPanelController::showMainWindow() {
    if (services().orderMainWindowIfNecessary)
        services().orderMainWindowIfNecessary();
}

// ---------------------------------------------------------------------------------------------
// Size and place

QSize QYMenubarPanelController::preferredWindowSize() const {
    // A stored size counts only when both sides are greater than zero; otherwise, as with 0 × 0,
    // the default size is used.
    const QSizeF stored = StateDefaults::shared().assistantWindowSize();
    if (stored.isEmpty())
        return DefaultWindowSize;
    return stored.toSize();
}

void QYMenubarPanelController::savePreferredSize(const QSize& size) {
    StateDefaults::shared().setAssistantWindowSize(QSizeF(size));
}

// Limits each side on its own and never enlarges. With an available area of 1920 × 1056 and a
// margin of 5, a preferred 400 × 1200 becomes 400 × 1051.
QSize QYMenubarPanelController::constrainedSize(const QSize& preferred, const QRect& available) {
    return QSize(std::min(preferred.width(), available.width() - ScreenMargin),
                 std::min(preferred.height(), available.height() - ScreenMargin));
}

// Works out the frame and the arrow from plain rectangles, without touching the window. Example:
// item (1800, 0, 24, 24), screen 1920 × 1080, available area from y 24, size 400 × 500. The middle
// is 1812, so x starts at 1612; the right edge would pass 1920, so x becomes 1920 - 5 - 400 =
// 1515. The item is in the upper half, so y is 24, and the arrow sits at 1812 - 1515 = 297 from
// the panel's left side.
QYMenubarPanelController::Placement QYMenubarPanelController::placement(const QRect& S, const QRect& screen,
                                                                        const QRect& available, const QSize& size) {
    const double w = size.width();
    const double h = size.height();
    const double m = S.x() + S.width() / 2.0;
    double x = m - w / 2.0;
    // A tray in the lower half of its screen (a bottom panel) opens the panel above it.
    const bool above = S.y() + S.height() / 2.0 > screen.y() + screen.height() / 2.0;
    // Above the item the panel's bottom touches the item's top: an item at y 1056 and a height of
    // 500 give y 556. Below it, the panel's top touches the item's bottom.
    double y = above ? std::min<double>(S.y(), screen.y() + screen.height()) - h
                     : std::max<double>(S.y() + S.height(), screen.y());
    // Keep 5 points from the right edge and stay inside the available area on every side.
    const double right = available.x() + available.width();
    if (x + w + ScreenMargin > right)
        x = right - ScreenMargin - w;
    // The left limit is applied after the right one and so wins: a panel wider than the area keeps
    // its left side in view. The same holds for top over bottom further down.
    x = std::max<double>(x, available.x());
    const double bottom = available.y() + available.height();
    if (y + h > bottom)
        y = bottom - h;
    y = std::max<double>(y, available.y());

    Placement result;
    result.frame = QRect(qRound(x), qRound(y), size.width(), size.height());
    result.arrowAtBottom = above;
    // The arrow points at the middle of the item; an item beyond the panel's side (the panel
    // was kept on the screen) gets the arrow at that side, not outside the window.
    const double minimum = 15;
    // Measured from the rounded frame, in window coordinates. With the panel at 1515 and 400 wide,
    // an item whose middle is 1910 gives 395, which is clamped to 385. The width test is there
    // because std::clamp needs a lower bound no greater than the upper one, which fails below a
    // width of 30.
    double arrow = m - result.frame.x();
    if (w >= 2 * minimum)
        arrow = std::clamp(arrow, minimum, w - minimum);
    result.arrowPosition = arrow;
    return result;
}

// Starts from the preferred size, not the current one, so a panel made smaller for one screen gets
// its full size back on a larger one. Without any screen the window is left as it is.
void QYMenubarPanelController::constrainWindowToScreen() {
    QScreen* screen = QYMenubarManager::defaultManager().statusItemScreen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Tells the resize callback that this change is not the user's, so it is neither saved nor
    // answered with another placement.
    m_placingWindow = true;
    m_window->resize(constrainedSize(preferredWindowSize(), screen->availableGeometry()));
    m_placingWindow = false;
}

// Takes the window's size as given, so a new size has to be set before this call. It moves the
// window, then passes the arrow's side and position to the background view.
void QYMenubarPanelController::updateWindowAndArrowLocations() {
    QYMenubarManager& manager = QYMenubarManager::defaultManager();
    QScreen* screen = manager.statusItemScreen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect item = manager.statusItemRect();
    // Without a status item rectangle the panel hangs from the top right corner of the screen.
    // right() is the last column inside, 1919 on a screen 1920 wide, so the one-point item still
    // lies on the screen.
    if (item.isEmpty())
        item = QRect(QPoint(screen->geometry().right(), screen->geometry().top()), QSize(1, 1));
    const Placement place = placement(item, screen->geometry(), screen->availableGeometry(), m_window->size());
    m_placingWindow = true;
    m_window->move(place.frame.topLeft());
    m_placingWindow = false;
    m_backgroundView->setArrowAtBottom(place.arrowAtBottom);
    m_backgroundView->setArrowPosition(place.arrowPosition);
    // The body moves away from the arrow's edge.
    auto* body = static_cast<QVBoxLayout*>(m_backgroundView->layout());
    const int margin = int(QYMenubarPanelView::ArrowMargin) + 1;
    body->setContentsMargins(1, place.arrowAtBottom ? 1 : margin, 1, place.arrowAtBottom ? margin : 1);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void QYMenubarPanelController::toggle() {
    // m_shown turns true at the end of opening and false at the end of closing. A toggle during
    // the opening thus goes to openPanel() and one during the fade to closePanel(), and both
    // ignore it.
    if (m_shown)
        closePanel();
    else
        openPanel();
}

// Only the first half of opening: it makes sure the window exists and queues finishOpening().
// m_windowOpening covers the gap until then, so a second request cannot queue another one.
void QYMenubarPanelController::openPanel() {
    if (m_shown || m_windowOpening)
        return;
    if (!m_window)
        loadWindow();
    m_windowOpening = true;
    m_searchView->setVisible(true);
    // Runs on the next turn of the event loop, after the current event has been dealt with. The
    // timer is tied to this, so it is dropped if the controller is destroyed first.
    QTimer::singleShot(0, this, [this] { finishOpening(); });
}

void QYMenubarPanelController::finishOpening() {
    // Size before place: the second call centres the panel using the size the first one has set.
    constrainWindowToScreen();
    updateWindowAndArrowLocations();
    m_backgroundView->update();
    // Ensures a fully opaque window whatever opacity an earlier fade reached.
    m_window->setWindowOpacity(1.0);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (m_currentPaneIsSearch)
        m_searchView->setFocus(Qt::ActiveWindowFocusReason);
    else
        m_titleField->setFocus(Qt::ActiveWindowFocusReason);
    // Set only after show(). Qt delivers the pending resize event of a hidden window while showing
    // it, and with m_shown still false the resize callback does not take that for a resize by the
    // user.
    m_shown = true;
    m_windowOpening = false;
    // Catches up with changes that came while the panel was closed; several of them cost one
    // refresh. It has to follow the window's loading, as the refresh restores the selection in the
    // table.
    if (m_needsUpdate)
        updateSnippetsList();
}

// Closes in two steps: the preview and the search field go at once, the window after its fade.
// m_shown stays true during the fade, and m_windowClosing is what turns away a second call, such
// as the one for the lost focus.
void QYMenubarPanelController::closePanel() {
    if (!m_shown || m_windowClosing)
        return;
    m_windowClosing = true;
    m_searchView->setVisible(false);
    m_popoverManager->closeStandardPopover();
    // Clears later, not while the panel is still fading out of view from this call; the timer is
    // tied to this and lapses with the controller.
    if (settings().automaticallyClearAssistantSearchField())
        QTimer::singleShot(ClearSearchDelayMilliseconds, this, [this] { m_searchView->clearContent(); });
    QPointer<QYMenubarPanelController> self(this);
    // The single place where closing ends, called directly or by the animation. It undoes what
    // closing changed, the opacity and the hidden search field, and resets the flags last; if it
    // did not run, m_windowClosing would block each later close.
    const auto finish = [self] {
        if (!self)
            return;
        self->m_window->hide();
        self->m_window->setWindowOpacity(1.0);
        self->m_searchView->setVisible(true);
        self->m_shown = false;
        self->m_windowClosing = false;
    };
    // From seconds to whole milliseconds: 0.25 becomes 250. Anything below one millisecond becomes
    // 0, and the window is then hidden without an animation.
    const int duration = int(Environment::windowFadeOutDuration() * 1000);
    if (duration <= 0) {
        finish();
        return;
    }
    m_fade = new QPropertyAnimation(m_window, "windowOpacity", m_window);
    m_fade->setDuration(duration);
    m_fade->setEasingCurve(QEasingCurve::InQuad);
    m_fade->setStartValue(m_window->windowOpacity());
    m_fade->setEndValue(0.0);
    connect(m_fade, &QPropertyAnimation::finished, this, finish);
    // The animation deletes itself when it stops, so a new one is made for each close.
    m_fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---------------------------------------------------------------------------------------------
// The list

namespace {

// A snippet's sort keys read once: pinned first, then the date, newest first.
struct SortEntry {
    // The position in the library, not among the matches: newestFirst() uses it to fetch the
    // snippet again, and newerFirst() uses it to break ties.
    qsizetype index;
    qint64 date;
    bool pinned;
};

// No two entries compare as equal, because their indexes differ. That makes the result of the
// unstable nth_element and sort fully determined. A pinned snippet from last year still comes
// before an unpinned one from today.
bool newerFirst(const SortEntry& a, const SortEntry& b) {
    if (a.pinned != b.pinned)
        return a.pinned;
    if (a.date != b.date)
        return a.date > b.date;
    return a.index < b.index; // ties keep library order, as a stable sort would
}

// Calls `match(index)` for each snippet of the library the predicate accepts, in library order;
// null entries are skipped. The caller reads the keys it sorts by right away, while the snippet is
// still in the cache. On the main thread only: key paths such as a folder's title or tag names
// read the library store.
template <typename Match>
void forEachMatch(const QList<QYSnippet::Ptr>& library, const platform::Predicate& predicate, Match match) {
    // In UTC: the same instant as local time, without a time-zone look-up per evaluation.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // One `now` serves the whole pass, so a date relative to the present means the same for the
    // first snippet and the last.
    for (qsizetype index = 0; index < library.size(); ++index) {
        const QYSnippet* snippet = library.at(index).get();
        if (snippet && predicate.evaluate(SnippetPredicateSubject(*snippet), now))
            match(index, *snippet);
    }
}

// Sort methods 1 and 2 differ only here: the modification date or the creation date goes into the
// same field, and the comparison does not need to know which.
SortEntry dateEntry(qsizetype index, const QYSnippet& snippet, bool created) {
    return {index, created ? snippet.dateCreatedMSecs() : snippet.canonicalDateModifiedMSecs(), snippet.pinned()};
}

// The first `limit` entries, pinned first, then newest first (absent dates last), ties in list
// order; the snippets they index in `list`.
QList<QYSnippet::Ptr> newestFirst(const QList<QYSnippet::Ptr>& list, std::vector<SortEntry> entries, std::size_t limit) {
    const std::size_t count = std::min(entries.size(), limit);
    // Only the first `limit` need their order.
    if (count < entries.size()) {
        // Moves the `count` entries that come first to the front in no particular order, so that
        // only those are sorted. With 5000 entries and a limit of 50, 50 are sorted instead of
        // 5000. It is skipped when the limit cuts nothing off.
        std::nth_element(entries.begin(), entries.begin() + std::ptrdiff_t(count), entries.end(), newerFirst);
        entries.resize(count);
    }
    std::sort(entries.begin(), entries.end(), newerFirst);
    QList<QYSnippet::Ptr> result;
    result.reserve(qsizetype(count));
    for (const SortEntry& entry : entries)
        result.append(list.at(entry.index));
    return result;
}

// The default list of mode 0, also used when the predicate cannot be read: by modification date,
// null entries left out. Pinned snippets come first and count towards the limit, so enough of them
// push all unpinned ones out.
QList<QYSnippet::Ptr> newestOfLibrary(const QList<QYSnippet::Ptr>& library, std::size_t limit) {
    std::vector<SortEntry> entries;
    entries.reserve(std::size_t(library.size()));
    for (qsizetype index = 0; index < library.size(); ++index) {
        if (const QYSnippet* snippet = library.at(index).get())
            entries.push_back(dateEntry(index, *snippet, false));
    }
    return newestFirst(library, std::move(entries), limit);
}

// A snippet's title keys: pinned first, then by title as file names compare (SnippetSortDescriptors'
// key, the exact text breaking ties), equal titles in list order.
struct TitleEntry {
    // Computed once per snippet, since a sort compares each entry many times.
    QString key;
    QString title;
    qsizetype index;
    bool pinned;
};

TitleEntry titleEntry(qsizetype index, const QYSnippet& snippet) {
    QString title = snippet.title();
    // Has to be derived before the title is moved into the entry below.
    QString key = SnippetSortDescriptors::localizedStandardSortKey(title);
    return {std::move(key), std::move(title), index, snippet.pinned()};
}

QList<QYSnippet::Ptr> byTitle(const QList<QYSnippet::Ptr>& list, std::vector<TitleEntry> entries) {
    // Goes from pin to sort key, then exact title, then library position. The last step keeps the
    // order definite for equal titles, since std::sort is not stable. A pinned "Zeta" comes before
    // an unpinned "Alpha".
    std::sort(entries.begin(), entries.end(), [](const TitleEntry& a, const TitleEntry& b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        if (const int c = QStringView(a.key).compare(QStringView(b.key)); c != 0)
            return c < 0;
        if (const int c = QStringView(a.title).compare(QStringView(b.title)); c != 0)
            return c < 0;
        return a.index < b.index;
    });
    QList<QYSnippet::Ptr> result;
    result.reserve(qsizetype(entries.size()));
    for (const TitleEntry& entry : entries)
        result.append(list.at(entry.index));
    return result;
}

} // namespace

// Chooses the list from its arguments alone. Mode 0 is the recent list with its limit; any other
// mode filters by the predicate, without a limit. Sort method 1 orders by modification date, 2 by
// creation date, 3 by title, and any other value leaves the library's order, in which pinned
// snippets get no precedence.
QList<QYSnippet::Ptr> QYMenubarPanelController::defaultSnippets(const QList<QYSnippet::Ptr>& library, qint64 mode,
                                                                const QString& predicateString, qint64 sortMethod,
                                                                QString* error) {
    if (mode == 0)
        return newestOfLibrary(library, std::size_t(RecentSnippetsLimit));

    platform::Predicate::ParseError parseError;
    const std::optional<platform::Predicate> predicate =
        platform::Predicate::fromFormat(predicateString, SnippetPredicateSubject::keyPaths(), &parseError);
    if (!predicate) {
        // An unreadable predicate is reported through `error`, which may be null, and the recent
        // list takes its place, so the panel does not come up empty because of a mistyped setting.
        if (error)
            *error = QStringLiteral("The assistant's list predicate cannot be read: %1").arg(predicateString);
        return newestOfLibrary(library, std::size_t(RecentSnippetsLimit));
    }
    if (sortMethod == 1 || sortMethod == 2) {
        std::vector<SortEntry> entries;
        forEachMatch(library, *predicate, [&](qsizetype index, const QYSnippet& snippet) {
            entries.push_back(dateEntry(index, snippet, sortMethod == 2));
        });
        // Read in a statement of its own: within the call below the entries are moved, and the
        // order in which arguments are evaluated is not fixed. A limit equal to the size means all
        // matches are kept.
        const std::size_t count = entries.size();
        return newestFirst(library, std::move(entries), count);
    }
    if (sortMethod == 3) {
        std::vector<TitleEntry> entries;
        forEachMatch(library, *predicate,
                     [&](qsizetype index, const QYSnippet& snippet) { entries.push_back(titleEntry(index, snippet)); });
        return byTitle(library, std::move(entries));
    }
    QList<QYSnippet::Ptr> matches;
    forEachMatch(library, *predicate, [&](qsizetype index, const QYSnippet&) { matches.append(library.at(index)); });
    return matches;
}

QList<QYSnippet::Ptr> QYMenubarPanelController::defaultSnippets() const {
    // Without a valid library the list is empty and the data centre's snippets are not asked for.
    if (!QYDataCenter::hasValidLibrary())
        return {};
    QYUserDefaults& defaults = settings();
    QString error;
    QList<QYSnippet::Ptr> result = defaultSnippets(
        QYDataCenter::defaultCenter().snippets(), defaults.assistantDefaultSnippetsMode(),
        defaults.assistantDefaultSnippetsCustomPredicateString(), defaults.assistantDefaultSnippetsSortMethod(), &error);
    if (!error.isEmpty())
        QY_LOG(error, general, error);
    return result;
}

QList<QYSnippet::Ptr> QYMenubarPanelController::searchResult() const {
    QYUserDefaults& defaults = settings();
    // Two settings are stored the other way round from what the engine takes: "title only" becomes
    // "search the content", and "ignore case" becomes "case sensitive".
    return QYSearchEngine::sharedEngine().snippetsWithKeyword(
        m_searchView->searchKeyword(), m_searchView->searchConstraints(), !defaults.searchScopeTitleOnly(),
        defaults.searchUsesFuzzy(), !defaults.searchIngoresCase());
}

// Keeps the list and the table's model the same; setting one alone would make a row act on the
// wrong snippet. Before the window is built there is no model and only the list is kept.
void QYMenubarPanelController::setFilteredResult(const QList<QYSnippet::Ptr>& result) {
    m_filteredResult = result;
    if (m_model)
        m_model->setSnippets(result);
}

// The first selected row, or -1 for no selection and for no table yet.
int QYMenubarPanelController::selectedRow() const {
    if (!m_tableView)
        return -1;
    const QList<int> rows = TableViewQuillery::selectedRows(m_tableView);
    return rows.isEmpty() ? -1 : rows.first();
}

// The bounds are tested because the table's selection and the list are separate things; an
// outdated row gives null, which the actions accept and ignore.
QYSnippet::Ptr QYMenubarPanelController::selectedSnippet() const {
    const int row = selectedRow();
    return row >= 0 && row < m_filteredResult.size() ? m_filteredResult.at(row) : nullptr;
}

void QYMenubarPanelController::selectRow(int row) {
    TableViewQuillery::selectRowAndScrollToVisibleAt(m_tableView, row);
}

// Rebuilds whichever list is due, search results or defaults, and does so even while the panel is
// closed. The row is read before the list is replaced and selected again by number: row 4 is
// restored in a list of five or more, while in a list of four nothing is selected again. The
// snippet at that row may be another one.
void QYMenubarPanelController::updateSnippetsList() {
    const int row = selectedRow();
    setFilteredResult(m_searchView && !m_searchView->isEmpty() ? searchResult() : defaultSnippets());
    // The list is new, the selection stays where it was.
    if (row >= 0 && row < m_filteredResult.size())
        TableViewQuillery::selectRowAt(m_tableView, row);
    m_needsUpdate = false;
}

// Defers the work while the panel is closed, as an import or a series of edits would otherwise
// search or sort the library each time. finishOpening() makes up for it.
void QYMenubarPanelController::setNeedsUpdateSnippets() {
    if (m_shown)
        updateSnippetsList();
    else
        m_needsUpdate = true;
}

void QYMenubarPanelController::clearSearch() {
    m_searchView->clearContent();
}

void QYMenubarPanelController::insertFilter() {
    m_searchView->showFilterWindow();
}

// Called for a changed query and, from updateSearchScope(), for a changed option. m_isSearching
// marks the step from an empty field to a filled one, so that typing "abc" starts one session and
// not three; emptying the field ends it and brings back the default list.
void QYMenubarPanelController::searchViewSearchQueryDidChange(QYSearchView* searchView) {
    QList<QYSnippet::Ptr> result;
    if (searchView->isEmpty()) {
        m_isSearching = false;
        m_clearSearchButton->hide();
        result = defaultSnippets();
        if (SearchSessionAnalyticsHelper* sessions = searchSessions())
            sessions->endSession(SearchSessionAnalyticsHelper::Medium::Assistant);
    } else {
        if (!m_isSearching) {
            m_isSearching = true;
            m_clearSearchButton->show();
            if (SearchSessionAnalyticsHelper* sessions = searchSessions())
                sessions->startSession(SearchSessionAnalyticsHelper::Medium::Assistant);
        }
        if (!searchView->searchConstraints().isEmpty()) {
            if (SearchSessionAnalyticsHelper* sessions = searchSessions())
                sessions->recordFilterUsageForCurrentSessionWith(SearchSessionAnalyticsHelper::Medium::Assistant);
        }
        result = searchResult();
    }
    applyQueryResult(result);
}

// A new result selects its first row, so Return acts on the best placed snippet without an arrow
// key. An unchanged result returns early, or each further letter would throw the user back to the
// top.
void QYMenubarPanelController::applyQueryResult(const QList<QYSnippet::Ptr>& result) {
    // The same snippets in the same order keep the user's selection.
    if (sameSnippets(result, m_filteredResult))
        return;
    setFilteredResult(result);
    if (result.isEmpty())
        m_tableView->clearSelection();
    else
        selectRow(0);
}

// ---------------------------------------------------------------------------------------------
// Search options

bool QYMenubarPanelController::searchScopeItemChecked(int tag) {
    // Tag 1 is shown the other way round: the item says "search the content", the setting says
    // "title only". Unknown tags read as unchecked.
    QYUserDefaults& defaults = settings();
    switch (tag) {
    case 1:
        return !defaults.searchScopeTitleOnly();
    case 2:
        return defaults.searchIngoresCase();
    case 3:
        return defaults.searchUsesFuzzy();
    case 4:
        return defaults.searchArrangeByRelevance();
    default:
        return false;
    }
}

// Flips the stored setting; the item's own check mark is not consulted. The search runs again only
// if there is a query, since these options do not shape the default list.
void QYMenubarPanelController::updateSearchScope(int tag) {
    QYUserDefaults& defaults = settings();
    switch (tag) {
    case 1:
        defaults.setSearchScopeTitleOnly(!defaults.searchScopeTitleOnly());
        break;
    case 2:
        defaults.setSearchIngoresCase(!defaults.searchIngoresCase());
        break;
    case 3:
        defaults.setSearchUsesFuzzy(!defaults.searchUsesFuzzy());
        break;
    case 4:
        defaults.setSearchArrangeByRelevance(!defaults.searchArrangeByRelevance());
        break;
    default:
        return;
    }
    if (!m_searchView->isEmpty())
        searchViewSearchQueryDidChange(m_searchView);
}

// ---------------------------------------------------------------------------------------------
// Keyboard and mouse

std::optional<bool> QYMenubarPanelController::searchViewDoCommandBySelector(QYSearchView* searchView,
                                                                           platform::TextCommand command) {
    using C = platform::TextCommand;
    // Both forms of Return count as actions. The pending report has to be flushed before the list
    // and the selected row are read below, because it can replace both.
    const bool action = command == C::InsertNewline || command == C::InsertNewlineIgnoringFieldEditor;
    // Return right after typing acts on what was typed, not on the list before the report.
    if (action && searchView->hasPendingSearchQueryReport())
        searchView->noteSearchQueryChangedWithDelay(false);
    // With no rows there is nothing to move to or act on, so no command is claimed, not even
    // Return or Tab.
    if (m_filteredResult.isEmpty())
        return false;
    const int count = int(m_filteredResult.size());
    const int row = selectedRow();
    if (command == C::MoveUp) {
        // Wraps around: from row 0 to the last, and with nothing selected (-1) to row 0. In a list
        // of three, Up goes 2, 1, 0, 2.
        selectRow(row > 0 ? row - 1 : (row == 0 ? count - 1 : 0));
        return true;
    }
    if (command == C::MoveDown) {
        // From the last row back to 0. No selection needs no case of its own, as -1 + 1 is 0.
        selectRow(row >= count - 1 ? 0 : row + 1);
        return true;
    }
    if (command == C::MoveRight) {
        // Compares the caret before and after the key has been handled, which is why the check is
        // queued and false is returned. In a text of five characters, a caret moving from 3 to 4
        // means nothing more, while one staying at 5 opens the preview.
        const int before = searchView->textCursor().position();
        QPointer<QYSearchView> view(searchView);
        QTimer::singleShot(0, this, [this, view, before] {
            // Unchanged: the caret was at the end already, so Right asks for the preview.
            if (view && view->textCursor().position() == before) {
                recordQuickLook(1);
                showPreviewOfSelection();
            }
        });
        return false;
    }
    if (command == C::MoveToBeginningOfParagraph) {
        // The two paragraph commands page through the list and take the selection along; the
        // ScrollPage commands below move only the scroll bar and leave the selection.
        TableViewQuillery::performScrollPageUpAndSelect(m_tableView);
        return true;
    }
    if (command == C::MoveToEndOfParagraph) {
        TableViewQuillery::performScrollPageDownAndSelect(m_tableView);
        return true;
    }
    if (command == C::MoveToBeginningOfDocument) {
        selectRow(0);
        return true;
    }
    if (command == C::MoveToEndOfDocument) {
        selectRow(count - 1);
        return true;
    }
    if (command == C::ScrollPageUp || command == C::ScrollPageDown) {
        m_tableView->verticalScrollBar()->triggerAction(command == C::ScrollPageUp
                                                            ? QAbstractSlider::SliderPageStepSub
                                                            : QAbstractSlider::SliderPageStepAdd);
        return true;
    }
    if (command == C::InsertNewline) {
        performPrimaryActionWithSnippet(selectedSnippet());
        return true;
    }
    if (command == C::InsertNewlineIgnoringFieldEditor) {
        performSecondaryActionWithSnippet(selectedSnippet());
        return true;
    }
    // Claimed without doing anything, so that Tab neither enters a character nor moves the focus
    // away from the field while rows are listed.
    if (command == C::InsertTab || command == C::InsertBacktab)
        return true;
    return false;
}

void QYMenubarPanelController::handleSingleAction(int row, Qt::KeyboardModifiers modifiers) {
    // Besides rows outside the list, clicks made while a preview is open are ignored here, so a
    // click does not also run an action.
    if (row < 0 || row >= m_filteredResult.size() || m_popoverManager->isStandardPopoverShown())
        return;
    const QYSnippet::Ptr snippet = m_filteredResult.at(row);
    // An Alt click acts at once; only the plain click has to wait for a possible double click.
    if (modifiers & Qt::AltModifier) {
        performSecondaryActionWithSnippet(snippet);
        return;
    }
    // Holds the snippet rather than the row, as the list can change before the timer fires. A
    // click on another row within the interval replaces the snippet and restarts the wait, so only
    // the later one is acted on.
    m_pendingPrimarySnippet = snippet;
    m_pendingPrimary.start();
}

void QYMenubarPanelController::handleDoubleAction(int row) {
    if (row < 0 || m_windowClosing || !m_shown)
        return;
    selectRow(row);
    const QYSnippet::Ptr snippet = row < m_filteredResult.size() ? m_filteredResult.at(row) : nullptr;
    if (!snippet)
        return;
    // The first click of a double click has already queued the primary action; without this the
    // panel would copy or paste and close on top of the preview. The action of a different snippet
    // is left pending.
    if (m_pendingPrimarySnippet == snippet) {
        m_pendingPrimary.stop();
        m_pendingPrimarySnippet.reset();
    }
    recordQuickLook(2);
    quickLookSnippet(snippet);
}

// The source tells the ways to a preview apart: 0 is the row's menu, 1 the Right key, 2 a double
// click.
void QYMenubarPanelController::recordQuickLook(int source) {
    AssistantAnalyticsHelper::trackQuickLookWithSource(source, AnalyticsManager::shared());
}

void QYMenubarPanelController::showPreviewOfSelection() {
    quickLookSnippet(selectedSnippet());
}

// ---------------------------------------------------------------------------------------------
// Actions

void QYMenubarPanelController::performPrimaryActionWithSnippet(const QYSnippet::Ptr& snippet) {
    if (!snippet)
        return;
    // Read at the time of the action, so a changed preference applies to the next click or Return.
    const quint64 action = settings().assistantPrimaryAction();
    if (action == CopyToClipboard)
        AnalyticsManager::shared().track(AnalyticsName::CopyToClipboard, QStringLiteral("Assistant PrimaryAction"));
    performAction(action, snippet);
    // The last number but one names the origin: 3 for the primary action, 4 for the secondary one,
    // 0 for the row's menu.
    AssistantAnalyticsHelper::trackAction(int(action), 3, AnalyticsManager::shared());
}

void QYMenubarPanelController::performSecondaryActionWithSnippet(const QYSnippet::Ptr& snippet) {
    if (!snippet)
        return;
    const quint64 action = settings().assistantSecondaryAction();
    if (action == CopyToClipboard)
        AnalyticsManager::shared().track(AnalyticsName::CopyToClipboard, QStringLiteral("Assistant AltAction"));
    performAction(action, snippet);
    AssistantAnalyticsHelper::trackAction(int(action), 4, AnalyticsManager::shared());
}

void QYMenubarPanelController::performAction(quint64 action, const QYSnippet::Ptr& snippet) {
    if (!snippet)
        return;
    switch (action) {
    case CopyToClipboard:
        copyToClipboard(snippet);
        break;
    case OpenInMainWindow:
        openInMainWindow(snippet);
        break;
    case PasteToKeyApp:
        // The panel is still open at this point and closes only below, hence the delay handed to
        // the paste.
        pasteToKeyApp(snippet, PasteDelayMilliseconds);
        break;
    default:
        break;
    }
    // Reached for each action value, including unknown ones, which do nothing else. The row's menu
    // calls the single steps directly and so leaves the panel open.
    closePanel();
}

void QYMenubarPanelController::copyToClipboard(const QYSnippet::Ptr& snippet) {
    // Only the first part is copied. A snippet without parts leaves the clipboard as it was, since
    // constFirst() must not be called on an empty list.
    if (!snippet || snippet->parts().isEmpty())
        return;
    snippet->parts().constFirst()->copyToClipboardWithAlert(true);
}

void QYMenubarPanelController::openInMainWindow(const QYSnippet::Ptr& snippet) {
    if (!snippet)
        return;
    // The main window is brought up before the snippet is opened in it; either hook may be
    // missing.
    if (services().orderMainWindowIfNecessary)
        services().orderMainWindowIfNecessary();
    if (services().openSnippet)
        services().openSnippet(snippet, QString());
}

void QYMenubarPanelController::pasteToKeyApp(const QYSnippet::Ptr& snippet, int delayMilliseconds) {
    if (!snippet)
        return;
    // The paste manager is given seconds: 200 milliseconds become 0.2. A snippet without parts
    // passes on an empty string.
    QYPasteManager::pasteStringToForegroundApp(firstFragmentContent(snippet), delayMilliseconds / 1000.0);
}

void QYMenubarPanelController::quickLookSnippet(const QYSnippet::Ptr& snippet) {
    // Looks the row up again, because the snippet may come from a menu or a click made before the
    // list changed. One that is no longer listed, or a null one, gets no preview.
    const qsizetype row = snippet ? m_filteredResult.indexOf(snippet) : -1;
    if (row < 0)
        return;
    const QRect rect = m_tableView->visualRect(m_model->index(int(row), 0));
    // A row scrolled out of sight gets no preview.
    if (!rect.isValid() || !m_tableView->viewport()->rect().intersects(rect))
        return;
    // The rectangle is in viewport coordinates, so the viewport has to be the widget passed with
    // it.
    m_popoverManager->showPreviewForSnippet(snippet, rect, m_tableView->viewport());
}

// Puts the action the user already has on a click last. Copy as the primary action gives Preview,
// Open, Copy. Paste has no item here, so the secondary action decides instead: Paste with Copy
// also gives Preview, Open, Copy, and Paste with Paste counts as Open and gives Preview, Copy,
// Open.
QStringList QYMenubarPanelController::rowActionTitles(quint64 primary, quint64 secondary) {
    quint64 k = primary;
    if (primary == PasteToKeyApp)
        k = secondary == PasteToKeyApp ? OpenInMainWindow : secondary;
    if (k == CopyToClipboard)
        return {QStringLiteral("Preview"), QStringLiteral("Open"), QStringLiteral("Copy")};
    return {QStringLiteral("Preview"), QStringLiteral("Copy"), QStringLiteral("Open")};
}

// The table is the menu's parent, but the caller has to show it and see to its deletion on
// closing. Each item holds the snippet itself, so it acts on the snippet that was clicked even if
// the rows change while the menu is open.
QMenu* QYMenubarPanelController::rowActionsMenu(int row) {
    if (row < 0 || row >= m_filteredResult.size())
        return nullptr;
    const QYSnippet::Ptr snippet = m_filteredResult.at(row);
    auto* menu = new QMenu(m_tableView);
    const QStringList titles =
        rowActionTitles(settings().assistantPrimaryAction(), settings().assistantSecondaryAction());
    QPointer<QYMenubarPanelController> self(this);
    for (const QString& title : titles) {
        // The English title is the key for the translation, the object name and the value compared
        // below; only the visible label is translated, so the comparison works in any language.
        QAction* action = menu->addAction(QYLocalizedString(title.toUtf8().constData()));
        action->setObjectName(title);
        connect(action, &QAction::triggered, this, [self, title, snippet] {
            if (!self)
                return;
            if (title == QLatin1String("Preview")) {
                self->recordQuickLook(0);
                self->quickLookSnippet(snippet);
            } else if (title == QLatin1String("Open")) {
                AssistantAnalyticsHelper::trackAction(OpenInMainWindow, 0, AnalyticsManager::shared());
                self->openInMainWindow(snippet);
            } else {
                AnalyticsManager::shared().track(AnalyticsName::CopyToClipboard,
                                                 QStringLiteral("Assistant NSTableViewRowAction"));
                AssistantAnalyticsHelper::trackAction(CopyToClipboard, 0, AnalyticsManager::shared());
                self->copyToClipboard(snippet);
            }
        });
    }
    return menu;
}

// ---------------------------------------------------------------------------------------------
// Library events

void QYMenubarPanelController::folderDidRename(const QYEventSender&, const std::shared_ptr<QYCategoryNode>&) {
    // A folder's title can matter to a predicate or a search, so the list is refreshed along with
    // the folder menu.
    setNeedsUpdateSnippets();
    updateCategoryMenuRebuild(true);
}
void QYMenubarPanelController::foldersDidRemove(const QYEventSender&, const QYCategoryNodeList&) {
    setNeedsUpdateSnippets();
    updateCategoryMenuRebuild(true);
}
void QYMenubarPanelController::folderDidAdd(const QYEventSender&, const std::shared_ptr<QYCategoryNode>&,
                                            const std::shared_ptr<QYCategoryNode>&, quint64) {
    // A folder just added or moved in order changes the menu only; the list of snippets is left
    // alone.
    updateCategoryMenuRebuild(true);
}
void QYMenubarPanelController::foldersDidReorder(const QYEventSender&, const QYCategoryNodeList&) {
    updateCategoryMenuRebuild(true);
}
void QYMenubarPanelController::snippetDidAdd(const QYEventSender&, const std::shared_ptr<QYSnippet>&) {
    setNeedsUpdateSnippets();
}
void QYMenubarPanelController::snippetsCategoryDidChange(const QYEventSender&, const QYSnippetList&) {
    setNeedsUpdateSnippets();
}
void QYMenubarPanelController::snippetTitleDidChange(const QYEventSender&, const std::shared_ptr<QYSnippet>&) {
    setNeedsUpdateSnippets();
}
void QYMenubarPanelController::snippetContentDidChange(const QYEventSender&, const std::shared_ptr<QYSnippet>&) {
    setNeedsUpdateSnippets();
}
void QYMenubarPanelController::snippetsPinStateDidChange(const QYEventSender&, const QYSnippetList&) {
    setNeedsUpdateSnippets();
}
void QYMenubarPanelController::snippetsDidRemove(const QYEventSender&, const QYSnippetList&) {
    // Does not wait for the next opening, unlike the other snippet events: the list holds shared
    // pointers and would keep removed snippets alive and listed until then.
    updateSnippetsList();
}
void QYMenubarPanelController::snippetsTagsDidChange(const QYEventSender&, const QYSnippetList&) {
    // In mode 0 the default list depends on pins and modification dates alone; with a predicate, a
    // tag, or a language in the next handler, can decide whether a snippet belongs.
    if (settings().assistantDefaultSnippetsMode() == 1)
        setNeedsUpdateSnippets();
}
void QYMenubarPanelController::snippetsLanguageDidChange(const QYEventSender&, const QYSnippetList&) {
    if (settings().assistantDefaultSnippetsMode() == 1)
        setNeedsUpdateSnippets();
}
void QYMenubarPanelController::applicationDidReloadLibrary(const QYEventSender&) {
    // The event may come before the window is built. Without a valid library the field is
    // read-only, as there is nothing to search.
    if (m_searchView)
        m_searchView->setReadOnly(!QYDataCenter::hasValidLibrary());
    // At once even while closed, since the old list points to snippets of the library that was
    // replaced.
    updateSnippetsList();
    updateNewSnippetEditability();
    updateCategoryMenuRebuild(true);
}
void QYMenubarPanelController::applicationDidImportContent(const QYEventSender&) {
    // An import can bring both snippets and folders, so the list and the folder menu are both
    // marked for renewal.
    setNeedsUpdateSnippets();
    updateCategoryMenuRebuild(true);
}
