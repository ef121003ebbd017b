/*
 * Runs the pop-up list from opening to fade-out. popUpAt clears the search, loads rows from the
 * provider, computes a frame from their measured sizes and shows the window; typing later restarts
 * a timer that reloads the rows and refits the frame. Clicks and Enter meet in performItemAtRow,
 * which flashes the row, sends its action and fades. List rows and m_items share one order and one
 * index, so both are rebuilt together in reloadItemsForTextInput. The anchor kept by popUpAt is
 * the corner from which every later frame is computed.
 */
#include "snippetview/ComboMenu/ComboMenuWindowController.h"

#include "QuilleryKit/Environment/ReducedMotion.h"
#include "QuilleryKit/UI/Categories/EventQuillery.h"
#include "snippetview/ComboMenu/ComboMenuItemProviding.h"
#include "themes/Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int ItemRole = Qt::UserRole + 1;

// Rows: the separator line, the state image column and the title.
class ComboMenuCellDelegate : public QStyledItemDelegate {
public:
    // The controller is the delegate's parent and so deletes it; the list does not own its
    // delegate.
    explicit ComboMenuCellDelegate(ComboMenuWindowController* controller)
        : QStyledItemDelegate(controller), m_controller(controller) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int row = index.row();
        // The copied list shares ownership of the items, so the reference taken from it below
        // stays valid for the whole paint.
        const QList<ComboMenuItem::Ptr> items = m_controller->items();
        if (row < 0 || row >= items.size())
            return;
        const ComboMenuItem::Ptr& item = items[row];
        painter->save();
        if (item->isSeparatorItem()) {
            painter->setPen(option.palette.color(QPalette::Mid));
            const int y = option.rect.center().y();
            painter->drawLine(option.rect.left() + 8, y, option.rect.right() - 8, y);
            painter->restore();
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(option.palette.color(QPalette::Highlight));
            painter->drawRoundedRect(QRectF(option.rect).adjusted(5, 0, -5, 0), 4, 4);
        }
        QColor text = item->hasAction() ? option.palette.color(QPalette::Text)
                                        : option.palette.color(QPalette::Disabled, QPalette::Text);
        if (selected)
            text = option.palette.color(QPalette::HighlightedText);
        painter->setPen(text);
        painter->setFont(QApplication::font());
        QRect titleRect = option.rect.adjusted(8, 0, -8, 0);
        // The widths here must agree with the room constants of contentSize: 8 + 22 + 8 is 38 with
        // the state column, 8 + 8 is 16 without. For a row starting at x = 0 the symbol takes
        // pixels 8 to 29 and the title starts at 30.
        if (m_controller->showStateColumn()) {
            const QRect stateRect(option.rect.left() + 8, option.rect.top(), 22, option.rect.height());
            const QString symbol = item->state() == 1    ? QString(QChar(0x2713))
                                   : item->state() == -1 ? QString(QChar(0x25CB))
                                                         : QString();
            QFont bold = QApplication::font();
            bold.setBold(true);
            painter->setFont(bold);
            painter->drawText(stateRect, Qt::AlignCenter, symbol);
            painter->setFont(QApplication::font());
            titleRect.setLeft(stateRect.right() + 1);
        }
        // Titles are shortened with an ellipsis when the screen left the window narrower than its
        // content.
        painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(item->title(), Qt::ElideRight, titleRect.width()));
        painter->restore();
    }

private:
    ComboMenuWindowController* m_controller;
};

} // namespace

// Builds the search bar above the list without a parent widget, since the pop-up is a window of
// its own. The margins above and below are the ones contentSize counts, and the layout spacing is
// 0 because contentSize adds none.
ComboMenuWindowController::ComboMenuWindowController(ComboMenuItemProviding* provider)
    : QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      m_itemProvider(provider) {
    setObjectName(QStringLiteral("ComboMenuWindow"));
    // The outline is painted (paintEvent) so that no frame takes room from the measured rows.
    setFrameShape(QFrame::NoFrame);
    m_searchContainer = new QWidget(this);
    m_searchContainer->setFixedHeight(searchBarHeight);
    m_searchField = new QLineEdit(m_searchContainer);
    m_searchField->setObjectName(QStringLiteral("ComboMenuSearchField"));
    m_searchField->setClearButtonEnabled(true);
    auto* searchLayout = new QVBoxLayout(m_searchContainer);
    searchLayout->setContentsMargins(6, 2, 6, 2);
    searchLayout->addWidget(m_searchField);
    m_tableView = new QListWidget(this);
    m_tableView->setObjectName(QStringLiteral("ComboMenuTableView"));
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setMouseTracking(true);
    m_tableView->setItemDelegate(new ComboMenuCellDelegate(this));
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->viewport()->installEventFilter(this);
    m_tableView->installEventFilter(this);
    m_searchField->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    layout->setSpacing(0);
    layout->addWidget(m_searchContainer);
    layout->addWidget(m_tableView);

    // The text settles 100 ms after the last change before the provider is asked again.
    m_searchDebounce = new QTimer(this);
    m_searchDebounce->setSingleShot(true);
    m_searchDebounce->setInterval(searchDebounceMilliseconds);
    // Starting a running single-shot timer restarts it, so quick typing leads to one reload after
    // the last key rather than one for each.
    connect(m_searchField, &QLineEdit::textEdited, m_searchDebounce, qOverload<>(&QTimer::start));
    connect(m_searchDebounce, &QTimer::timeout, this, [this] {
        reloadItemsForTextInput(m_searchField->text());
        updateWindowFrame();
    });
    connect(m_tableView, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { performItemAtRow(m_tableView->row(item)); });
    // Hovering moves the same selection as the arrow keys. It is ignored from the moment a row is
    // chosen until the next opening, so the pointer cannot move the highlight during the flash or
    // the fade.
    connect(m_tableView, &QListWidget::entered, this, [this](const QModelIndex& index) {
        if (!m_enableMouseTracking)
            return;
        if (isSelectableRow(index.row()))
            selectRow(index.row());
        else
            m_tableView->clearSelection();
    });
}

void ComboMenuWindowController::setPlaceholderString(const QString& placeholder) {
    m_searchField->setPlaceholderText(placeholder);
}

// Asks whether the bar was hidden explicitly, not whether it is on screen, so the answer also
// holds while the window itself is still closed.
bool ComboMenuWindowController::isSearchBarShown() const {
    return !m_searchContainer->isHidden();
}

bool ComboMenuWindowController::hasSearchText() const {
    return isSearchBarShown() && !m_searchField->text().isEmpty();
}

// Accepts any number, including the -1 the list reports for no current row, so callers may pass
// currentRow() unchecked.
bool ComboMenuWindowController::isSelectableRow(int row) const {
    return row >= 0 && row < m_items.size() && !m_items[row]->isSeparatorItem() && m_items[row]->hasAction();
}

// For titles 60.2 and 80.4 wide with a separator between them, a search bar and no state column,
// the width is 16 + 80.4 rounded up to 97 and the height 10 + 22 + 11 + 22 + 26 = 91.
QSize ComboMenuWindowController::contentSize(const QList<ComboMenuItem::Ptr>& items, bool showStateColumn,
                                             bool showSearchBar) {
    double widest = 0;
    int height = 2 * verticalPadding;
    for (const ComboMenuItem::Ptr& item : items) {
        widest = std::max(widest, item->intrinsicTitleWidth());
        height += item->isSeparatorItem() ? separatorHeight : rowHeight;
    }
    if (showSearchBar)
        height += searchBarHeight;
    const int room = showStateColumn ? roomWithStateColumn : roomWithoutStateColumn;
    return QSize(int(std::ceil(room + widest)), height);
}

// First moves the origin when too little room is left, then clamps the size. On a 1000 by 800
// screen at (0, 0), an anchor at (950, 400) and content of 200 by 300 without search bar leave 30
// pixels to the right, so x becomes 780 and the frame is (780, 100), 200 by 300. QRect's right()
// and bottom() name the last pixel inside, hence the + 1.
QRect ComboMenuWindowController::fittingFrame(const QRect& visible, const QPoint& anchor,
                                              const QSize& content, bool showSearchBar, bool searching) {
    QPoint origin = anchor;
    // An anchor so close to the right or top edge that the menu would have no size: the menu
    // moves onto the screen instead.
    const int neededWidth =
        std::min(content.width(), showSearchBar ? minimumWidthWithSearchBar : content.width());
    if (visible.right() + 1 - origin.x() - screenMargin < neededWidth)
        origin.setX(std::max(visible.left(), visible.right() + 1 - screenMargin - neededWidth));
    const int neededHeight = std::min(content.height(), visible.height() - screenMargin);
    // The origin is the lower edge, so it moves down when the room above is short: with the
    // screen's top at 0, an anchor at y = 100 and content 300 high, y becomes 320 and the menu
    // starts at 20.
    if (origin.y() - visible.top() - screenMargin < neededHeight)
        origin.setY(std::min(visible.bottom() + 1, visible.top() + screenMargin + neededHeight));

    const int maximumWidth = visible.right() + 1 - origin.x() - screenMargin;
    const int maximumHeight = origin.y() - visible.top() - screenMargin;
    // Each minimum is capped by the maximum, so a small screen wins over the wish for 154 pixels
    // of width or 300 of height.
    const int minimumWidth = showSearchBar ? std::min(maximumWidth, int(minimumWidthWithSearchBar)) : 0;
    const int minimumHeight = searching ? std::min(maximumHeight, int(minimumHeightWhileSearching)) : 0;
    const int width = std::max(minimumWidth, std::min(maximumWidth, content.width()));
    const int height = std::max(minimumHeight, std::min(maximumHeight, content.height()));
    return QRect(origin.x(), origin.y() - height, width, height);
}

// Replaces the rows with the provider's answer. Separators at either end are dropped, as they
// would divide nothing; those between rows stay. Without a provider the list is empty.
void ComboMenuWindowController::reloadItemsForTextInput(const QString& text) {
    m_items = m_itemProvider ? m_itemProvider->itemsForTextInput(text) : QList<ComboMenuItem::Ptr>();
    while (!m_items.isEmpty() && m_items.first()->isSeparatorItem())
        m_items.removeFirst();
    while (!m_items.isEmpty() && m_items.last()->isSeparatorItem())
        m_items.removeLast();
    // One row with a state other than 0 gives every row the column, so that all titles stay
    // aligned.
    m_showStateColumn =
        m_forceStateColumn ||
        std::any_of(m_items.begin(), m_items.end(), [](const auto& item) { return item->state() != 0; });
    m_tableView->clear();
    for (const ComboMenuItem::Ptr& item : m_items) {
        auto* row = new QListWidgetItem(item->title(), m_tableView);
        // The heights must be the ones contentSize adds up, or the window would not fit its rows.
        row->setSizeHint(QSize(0, item->isSeparatorItem() ? separatorHeight : rowHeight));
        // Leaving out the selectable flag keeps the list from highlighting the row, but a click on
        // it is still reported; performItemAtRow turns that away.
        if (!item->hasAction() || item->isSeparatorItem())
            row->setFlags(Qt::ItemIsEnabled);
        row->setData(ItemRole, item->title());
    }
    m_tableView->scrollToTop();
}

void ComboMenuWindowController::popUpAt(const QPoint& point, QWidget* view, bool showSearchBar) {
    QScreen* screen = view && view->window() ? view->window()->screen() : nullptr;
    // Without a view on a screen there is nowhere to place the menu, so it beeps and leaves the
    // present state untouched.
    if (!view || !screen) {
        QApplication::beep();
        return;
    }
    m_searchContainer->setVisible(showSearchBar);
    // Signals are blocked so that emptying the field notifies nobody, and stopping the timer drops
    // a search left from the previous opening, which would otherwise reload the new list.
    m_searchField->blockSignals(true);
    m_searchField->clear();
    m_searchField->blockSignals(false);
    m_searchDebounce->stop();
    // The rows must be loaded before the frame is computed, because this sets both the items and
    // the state column that contentSize measures.
    reloadItemsForTextInput(QString());
    m_anchor = view->mapToGlobal(point);
    const QRect frame =
        fittingFrame(screen->availableGeometry(), m_anchor,
                     contentSize(m_items, m_showStateColumn, showSearchBar), showSearchBar, false);
    // A fade still running would go on lowering the opacity, so it is stopped before the opacity
    // returns to 1. The animation deletes itself once stopped, which is why m_fade is a QPointer.
    if (m_fade)
        m_fade->stop();
    m_fadingOut = false;
    setWindowOpacity(1.0);
    setGeometry(frame);
    show();
    raise();
    activateWindow();
    m_tableView->setFocus(Qt::PopupFocusReason);
    m_enableMouseTracking = true;
}

// Refits the window after a reload, from the stored anchor rather than the present position, so
// repeated fitting does not make it drift. Does nothing without a search bar.
void ComboMenuWindowController::updateWindowFrame() {
    QScreen* screen = this->screen();
    if (!screen || !isSearchBarShown())
        return;
    const QRect fitted = fittingFrame(screen->availableGeometry(), m_anchor,
                                      contentSize(m_items, m_showStateColumn, true), true, hasSearchText());
    QRect frame = fitted;
    if (hasSearchText()) {
        // Never lower while the user types.
        const int height = std::max(geometry().height(), fitted.height());
        // Extra height is added at the top, keeping the lower edge still: if the fitted frame is
        // 300 high and ends at y = 700 while the window is 420 high, the new top is 280.
        frame = QRect(fitted.left(), fitted.bottom() + 1 - height, fitted.width(), height);
    }
    if (frame != geometry())
        setGeometry(frame);
}

// Adds the search bar to a menu opened without one and makes room for it; once the bar is shown,
// further calls change nothing.
void ComboMenuWindowController::revealSearchBar() {
    if (!m_searchContainer->isHidden() || !screen())
        return;
    m_searchContainer->show();
    setGeometry(fittingFrame(screen()->availableGeometry(), m_anchor,
                             contentSize(m_items, m_showStateColumn, true), true, false));
}

void ComboMenuWindowController::selectRow(int row) {
    m_tableView->setCurrentRow(row);
    m_tableView->scrollToItem(m_tableView->item(row));
}

// Walks in the direction of step, +1 or -1, and wraps round. With 5 rows, 4 and +1 start at row 0,
// while 0 and -1 start at row 4, the added count keeping the remainder from being negative. The
// last offset comes back to the starting row, so a lone selectable row finds itself; -1 means that
// there is none.
int ComboMenuWindowController::nextSelectableRow(int after, int step) const {
    const int count = int(m_items.size());
    for (int offset = 1; offset <= count; ++offset) {
        const int row = ((after + step * offset) % count + count) % count;
        if (isSelectableRow(row))
            return row;
    }
    return -1;
}

void ComboMenuWindowController::performItemAtRow(int row) {
    if (!isSelectableRow(row))
        return;
    // Tracking goes off first, so that hovering cannot select another row during the flash.
    m_enableMouseTracking = false;
    if (m_tableView->currentRow() != row)
        selectRow(row);
    // The item itself is kept, not its row: a search that settles during the flash may reload
    // the list, and the row would then name another item.
    const ComboMenuItem::Ptr item = m_items[row];
    QPointer<ComboMenuWindowController> self(this);
    m_tableView->clearSelection();
    // The highlight is off for 50 ms and on again for 50 ms before the action runs at 100 ms. The
    // row is checked against the count because a reload in between may have shortened the list.
    QTimer::singleShot(flashPhaseMilliseconds, this, [self, row] {
        if (self && row < self->m_tableView->count())
            self->m_tableView->setCurrentRow(row);
    });
    QTimer::singleShot(2 * flashPhaseMilliseconds, this, [self, item] {
        if (self)
            self->sendActionOfItem(item);
    });
}

// The action runs before the fade starts; if it has already closed the window, fadeOut finds it
// hidden and returns.
void ComboMenuWindowController::sendActionOfItem(const ComboMenuItem::Ptr& item) {
    if (item && item->hasAction())
        item->sendAction();
    fadeOut();
}

void ComboMenuWindowController::fadeOut() {
    // A second call during a fade must not start another animation on the same opacity.
    if (!isVisible() || m_fadingOut)
        return;
    m_fadingOut = true;
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(desktopPrefersReducedMotion() ? 0 : fadeOutMilliseconds);
    fade->setEasingCurve(QEasingCurve::InQuad);
    fade->setEndValue(0.0);
    QPointer<ComboMenuWindowController> self(this);
    connect(fade, &QPropertyAnimation::finished, this, [self] {
        // The flag is cleared when the window is hidden or opened again, so a late finish cannot
        // hide a menu that has just been reopened.
        if (self && self->m_fadingOut) {
            self->m_fadingOut = false;
            self->hide();
        }
    });
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ComboMenuWindowController::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dark themes get a light outline, as the menu would otherwise melt into a dark window.
    const QColor outline =
        Theme::current()->isDark() ? QColor(255, 255, 255, 51) : palette().color(QPalette::Mid);
    painter.setPen(outline);
    // Moving the edge in by half a pixel puts the one-pixel line on whole pixels inside the
    // window.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void ComboMenuWindowController::hideEvent(QHideEvent* event) {
    // Any closing cancels a pending fade completion.
    m_fadingOut = false;
    // popUpAt turns tracking on again.
    m_enableMouseTracking = false;
    QFrame::hideEvent(event);
}

void ComboMenuWindowController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Sees the keys of the list and the search field before they do; true ends the event here, false
// lets the widget handle it. Keys passed on with sendEvent come through here again with the search
// field as the object.
bool ComboMenuWindowController::eventFilter(QObject* object, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(object, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
        hide();
        return true;
    }
    if (object == m_searchField) {
        // Down leaves the field for the first selectable row after the current one, wrapping at
        // the end; with no current row the search starts at row 0. If no row can be chosen, the
        // focus stays in the field.
        if (key->key() == Qt::Key_Down) {
            const int row =
                nextSelectableRow(m_tableView->currentRow() < 0 ? -1 : m_tableView->currentRow(), 1);
            if (row >= 0) {
                m_tableView->setFocus(Qt::OtherFocusReason);
                selectRow(row);
            }
            return true;
        }
        // Enter chooses the current row of the list although the field has the focus, and does
        // nothing when that row cannot be chosen.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (isSelectableRow(m_tableView->currentRow()))
                performItemAtRow(m_tableView->currentRow());
            return true;
        }
        return false;
    }
    if (object != m_tableView)
        return false;
    const int current = m_tableView->currentRow();
    switch (key->key()) {
    // Up skips separators and dimmed rows. Above the first selectable row it goes to the search
    // field when that is shown, otherwise it wraps to the last selectable row.
    case Qt::Key_Up: {
        int row = -1;
        for (int candidate = current - 1; candidate >= 0; --candidate)
            if (isSelectableRow(candidate)) {
                row = candidate;
                break;
            }
        if (row >= 0)
            selectRow(row);
        else if (isSearchBarShown())
            m_searchField->setFocus(Qt::OtherFocusReason);
        else if (int last = nextSelectableRow(0, -1); last >= 0)
            selectRow(last);
        return true;
    }
    case Qt::Key_Down: {
        int row = -1;
        for (int candidate = current + 1; candidate < m_items.size(); ++candidate)
            if (isSelectableRow(candidate)) {
                row = candidate;
                break;
            }
        // Starting from the last row with step 1 makes row 0 the first candidate. In an empty list
        // this returns -1 and the selection stays as it is.
        if (row < 0)
            row = nextSelectableRow(int(m_items.size()) - 1, 1);
        if (row >= 0)
            selectRow(row);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (isSelectableRow(current))
            performItemAtRow(current);
        return true;
    // Lets the user correct the search text from within the list: the field takes the focus and
    // the same key press.
    case Qt::Key_Backspace:
        if (isSearchBarShown()) {
            m_searchField->setFocus(Qt::OtherFocusReason);
            QApplication::sendEvent(m_searchField, key);
            return true;
        }
        return false;
    default:
        // Typing in the list starts a search. The bar is shown before it gets the focus, and the
        // key is sent on so that the first character is not lost.
        if (EventQuillery::isAlphanumericKeyEvent(key)) {
            revealSearchBar();
            m_searchField->setFocus(Qt::OtherFocusReason);
            QApplication::sendEvent(m_searchField, key);
            return true;
        }
        return false;
    }
}
