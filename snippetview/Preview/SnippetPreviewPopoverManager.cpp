/*
 * Shows a snippet preview in a popup beside a row and turns it into a free window when it is
 * dragged. The manager keeps one popover, made at the first showing and reused: each showing loads
 * the snippet, picks a square size, places the popup and aims its arrow. The popover reports
 * closing and dragging by signal and leaves the reaction to the manager. Detaching builds a window
 * with a controller of its own from the popover's snippet and size, then drops the popover, so the
 * next preview makes a new one.
 */
#include "snippetview/Preview/SnippetPreviewPopoverManager.h"

#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "services/AnalyticsManager.h"
#include "snippetview/Preview/SnippetPreviewDetachedWindow.h"
#include "snippetview/Preview/SnippetPreviewViewController.h"
#include "themes/Theme.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

// ===== Popover =====

SnippetPreviewPopover::SnippetPreviewPopover(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    setObjectName(QStringLiteral("SnippetPreviewPopover"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_content = new SnippetPreviewViewController(this);
    relayout();
}

void SnippetPreviewPopover::setContentSize(const QSize& size) {
    m_contentSize = size;
    relayout();
}

void SnippetPreviewPopover::setArrow(Edge edge, int arrowY) {
    m_edge = edge;
    // Keeps the whole arrow clear of the rounded corners, whose radius is 6. The inner max stops
    // the upper limit from falling below the lower one in a very low popup, which std::clamp does
    // not allow. The limit uses height(), so the content size has to be set first.
    m_arrowY = std::clamp(arrowY, arrowSize + 6, std::max(arrowSize + 6, height() - arrowSize - 6));
    relayout();
    update();
}

void SnippetPreviewPopover::relayout() {
    // The arrow's strip widens the popup by the same amount on either side, so its size does not
    // depend on the edge. Only the content moves: it starts after the strip when the popup is
    // right of the row, and at 0 when it is left of it.
    resize(m_contentSize.width() + arrowSize, m_contentSize.height());
    const int left = m_edge == Edge::Right ? arrowSize : 0;
    m_content->setGeometry(left, 0, m_contentSize.width(), m_contentSize.height());
}

void SnippetPreviewPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor outline = Theme::current()->assistantPopoverOutlineColor().toQColor();
    const QRectF body = m_content->geometry();
    QPainterPath path;
    path.addRoundedRect(body.adjusted(-0.5, -0.5, 0.5, 0.5), 6, 6);
    // The arrow points at the row from the edge that faces it.
    QPolygonF arrow;
    // The arrow's base reaches 1 point into the body so that the two shapes join without a gap.
    if (m_edge == Edge::Right)
        arrow << QPointF(body.left() + 1, m_arrowY - arrowSize) << QPointF(0, m_arrowY)
              << QPointF(body.left() + 1, m_arrowY + arrowSize);
    else
        arrow << QPointF(body.right() - 1, m_arrowY - arrowSize) << QPointF(width(), m_arrowY)
              << QPointF(body.right() - 1, m_arrowY + arrowSize);
    path.addPolygon(arrow);
    // Under the default odd-even rule the overlap of arrow and body would stay unfilled.
    path.setFillRule(Qt::WindingFill);
    painter.fillPath(path.simplified(), outline);
}

void SnippetPreviewPopover::closeEvent(QCloseEvent* event) {
    // Closing a visible popup also hides it, which brings a hide event. The flag lets whichever
    // handler runs first emit aboutToClose, once for each showing; showEvent clears it.
    if (!m_announcedClose) {
        m_announcedClose = true;
        emit aboutToClose();
    }
    QWidget::closeEvent(event);
}

void SnippetPreviewPopover::showEvent(QShowEvent* event) {
    m_announcedClose = false;
    QWidget::showEvent(event);
}

void SnippetPreviewPopover::hideEvent(QHideEvent* event) {
    // A popup closed by a click outside hides without a close event on some platforms.
    if (!m_announcedClose) {
        m_announcedClose = true;
        emit aboutToClose();
    }
    QWidget::hideEvent(event);
}

void SnippetPreviewPopover::mousePressEvent(QMouseEvent* event) {
    // A popup also receives presses made outside its own rectangle.
    if (!rect().contains(event->position().toPoint())) {
        QWidget::mousePressEvent(event); // a click outside closes the popup
        return;
    }
    if (event->button() == Qt::LeftButton)
        m_pressPosition = event->globalPosition().toPoint();
    event->accept();
}

void SnippetPreviewPopover::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressPosition && (event->globalPosition().toPoint() - *m_pressPosition).manhattanLength() >=
                               SnippetPreviewPopoverManager::dragThreshold) {
        const QPoint where = event->globalPosition().toPoint();
        // Forgotten before the signal, so that further moves of the same press do not report a
        // second drag.
        m_pressPosition.reset();
        emit dragged(where);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void SnippetPreviewPopover::mouseReleaseEvent(QMouseEvent* event) {
    m_pressPosition.reset();
    QWidget::mouseReleaseEvent(event);
}

// ===== Manager =====

SnippetPreviewPopoverManager::SnippetPreviewPopoverManager(QObject* parent) : QObject(parent) {}

SnippetPreviewPopoverManager::~SnippetPreviewPopoverManager() {
    // The popover is made without a parent, so the manager has to delete it. After a detach the
    // pointer is null and this does nothing.
    delete m_standardPopover.data();
}

// Gives the side of the square content. Setting 1 allows 300 to 400, setting 3 allows 500 to 600,
// and other values 400 to 500. In that last range a room of 450 gives 450, 700 gives 500, no known
// room gives 400, and a room below 400 gives 500.
int SnippetPreviewPopoverManager::popoverSide(quint64 sizeSetting, std::optional<int> room) {
    int minimum = 400;
    int maximum = 500;
    if (sizeSetting == 1) {
        minimum = 300;
        maximum = 400;
    } else if (sizeSetting == 3) {
        minimum = 500;
        maximum = 600;
    }
    const int available = room.value_or(minimum);
    if (available < minimum)
        return maximum;
    return std::clamp(available, minimum, maximum);
}

QPoint SnippetPreviewPopoverManager::popoverOrigin(const QRect& anchor, const QSize& size, const QRect& available,
                                                   SnippetPreviewPopover::Edge* edge) {
    // QRect::right() is the last column inside, so the popup starts one further. On a screen 1920
    // wide, an anchor at 1500 with width 300 gives x = 1800; a popup 410 wide would end at 2209,
    // past 1919, so it goes to the left at 1090.
    int x = anchor.right() + 1;
    SnippetPreviewPopover::Edge side = SnippetPreviewPopover::Edge::Right;
    if (x + size.width() - 1 > available.right() && anchor.left() - size.width() >= available.left()) {
        x = anchor.left() - size.width();
        side = SnippetPreviewPopover::Edge::Left;
    }
    // If neither side has room, the popup stays on the right and is pushed back over the anchor.
    // The max keeps the range valid for a popup wider than the screen, whose left edge then wins.
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    int y = anchor.center().y() - size.height() / 2;
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    if (edge)
        *edge = side;
    return {x, y};
}

SnippetPreviewPopover* SnippetPreviewPopoverManager::makePopover() {
    auto* popover = new SnippetPreviewPopover();
    QPointer<SnippetPreviewPopover> guarded(popover);
    connect(popover, &SnippetPreviewPopover::aboutToClose, this, [this, guarded] { popoverWillClose(guarded); });
    // The drag position is not needed: the window opens where the popover stood.
    connect(popover, &SnippetPreviewPopover::dragged, this, [this, guarded] {
        if (guarded)
            detachPopover(guarded, true);
    });
    SnippetPreviewViewController* content = popover->contentViewController();
    connect(content, &SnippetPreviewViewController::closeRequested, popover, &QWidget::close);
    connect(content, &SnippetPreviewViewController::standardPopoverCloseRequested, this,
            &SnippetPreviewPopoverManager::closeStandardPopover);
    return popover;
}

void SnippetPreviewPopoverManager::showPreviewForSnippet(const QYSnippet::Ptr& snippet, const QRect& rect,
                                                         QWidget* view) {
    if (!snippet || !view)
        return;
    if (!m_standardPopover)
        m_standardPopover = makePopover();
    SnippetPreviewPopover* popover = m_standardPopover;
    SnippetPreviewViewController* content = popover->contentViewController();
    content->setSnippet(snippet);
    content->snippetDidChange();

    const int side = popoverSide(QYUserDefaults::standardUserDefaults().assistantQuickLookSize(),
                                 m_roomProvider ? m_roomProvider() : std::nullopt);
    // The size comes before the placing, because popoverOrigin reads the popup's full size, arrow
    // strip included.
    popover->setContentSize(QSize(side, side));
    const QRect anchor(view->mapToGlobal(rect.topLeft()), rect.size());
    // screenAt() is null when the anchor's centre lies on no screen; the view's screen, the
    // primary one and at last a fixed rectangle stand in.
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = view->screen() ? view->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    SnippetPreviewPopover::Edge edge = SnippetPreviewPopover::Edge::Right;
    const QPoint origin = popoverOrigin(anchor, popover->size(), available, &edge);
    popover->move(origin);
    // Turns the row's centre into popup coordinates: a centre at 500 with the popup's top at 300
    // puts the arrow at 200, even if the screen edge shifted the popup.
    popover->setArrow(edge, anchor.center().y() - origin.y());
    // A popover that is already open just moves to the new row, without another notification.
    if (!popover->isVisible()) {
        popoverWillShow(popover);
        popover->show();
    }
    content->textView()->setFocus(Qt::PopupFocusReason);
}

QYSnippet::Ptr SnippetPreviewPopoverManager::shownSnippet() const {
    return isStandardPopoverShown() ? m_standardPopover->contentViewController()->snippet() : nullptr;
}

bool SnippetPreviewPopoverManager::isStandardPopoverShown() const {
    return m_standardPopover && m_standardPopover->isVisible();
}

void SnippetPreviewPopoverManager::closeStandardPopover() {
    if (m_standardPopover && m_standardPopover->isVisible())
        m_standardPopover->close();
}

void SnippetPreviewPopoverManager::popoverWillShow(SnippetPreviewPopover* popover) {
    if (popover == m_standardPopover)
        emit QYStandardPopoverWillShowNotification();
}

void SnippetPreviewPopoverManager::popoverWillClose(SnippetPreviewPopover* popover) {
    if (popover && popover == m_standardPopover)
        emit QYStandardPopoverWillCloseOrDetachNotification();
}

// More than a question: a true answer has already tracked the detach, sent the notification and
// given up the popover, so call it once for each detach.
bool SnippetPreviewPopoverManager::popoverShouldDetach(SnippetPreviewPopover* popover) {
    if (!popover || popover != m_standardPopover)
        return false;
    AnalyticsManager::shared().track(QStringLiteral("Snippet Preview Detach"));
    emit QYStandardPopoverWillCloseOrDetachNotification();
    // Cleared before detachPopover closes the popover; popoverWillClose then no longer matches it,
    // and the notification is not sent twice.
    m_standardPopover = nullptr;
    return true;
}

SnippetPreviewDetachedWindow* SnippetPreviewPopoverManager::detachableWindowForPopover(SnippetPreviewPopover* popover) {
    if (!popover)
        return nullptr;
    const QYSnippet::Ptr snippet = popover->contentViewController()->snippet();
    if (!snippet)
        return nullptr;
    // The window gets a fresh controller and takes ownership of it; the popover's own one goes
    // away with the popover.
    auto* content = new SnippetPreviewViewController();
    connect(content, &SnippetPreviewViewController::standardPopoverCloseRequested, this,
            &SnippetPreviewPopoverManager::closeStandardPopover);
    const QSize size = popover->contentSize();
    return new SnippetPreviewDetachedWindow(content, snippet, size.width(), size.height());
}

SnippetPreviewDetachedWindow* SnippetPreviewPopoverManager::detachPopover(SnippetPreviewPopover* popover,
                                                                          bool startMove) {
    if (!popoverShouldDetach(popover))
        return nullptr;
    // Snippet, size and position are read while the popover still exists; only then is it closed.
    SnippetPreviewDetachedWindow* window = detachableWindowForPopover(popover);
    const QPoint where = popover->mapToGlobal(popover->contentViewController()->geometry().topLeft());
    popover->close();
    // A drag gets here from the popover's own mouseMoveEvent, so deleting it at once would destroy
    // an object whose handler is still running.
    popover->deleteLater();
    if (!window)
        return nullptr;
    // Takes off the window's layout margin of 6, so the content stays where it was: content at
    // (800, 300) puts the window at (794, 294). A change of that margin has to be made here too.
    window->move(where - QPoint(6, 6));
    window->show();
    window->raise();
    window->activateWindow();
    // The native window exists once the window is shown. Starting the system move now lets the
    // drag that tore off the preview carry on with the new window.
    if (startMove && window->windowHandle())
        window->windowHandle()->startSystemMove();
    return window;
}
