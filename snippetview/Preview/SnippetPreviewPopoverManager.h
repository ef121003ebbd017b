#pragma once

#include "library/QYSnippet.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class SnippetPreviewDetachedWindow;
class SnippetPreviewViewController;

// The popover of a snippet preview: a frameless popup beside a row, with an arrow painted on the
// side that faces the row. It closes when the user clicks outside it; dragging it by its
// background tears it off into a detached window (the manager decides).
class SnippetPreviewPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int arrowSize = 10;
    enum class Edge { Right, Left };

    explicit SnippetPreviewPopover(QWidget* parent = nullptr);
    SnippetPreviewViewController* contentViewController() const { return m_content; }
    // Content size without the arrow.
    void setContentSize(const QSize& size);
    QSize contentSize() const { return m_contentSize; }
    // The side of the row the popover stands on, and where the arrow points (popover coordinates).
    void setArrow(Edge edge, int arrowY);
    Edge arrowEdge() const { return m_edge; }

signals:
    void aboutToClose();
    // The user dragged the popover by its background this far from where it was.
    void dragged(const QPoint& globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void relayout();

    SnippetPreviewViewController* m_content = nullptr;
    QSize m_contentSize{400, 400};
    Edge m_edge = Edge::Right;
    int m_arrowY = 20;
    std::optional<QPoint> m_pressPosition;
    bool m_announcedClose = false;
};

// Owns the one standard preview popover of the quick-access panel: makes it on first use, sizes
// and places it beside a row, announces when it shows and when it closes or is torn off, and
// tears it off into a detached window when the user drags it away.
//
// Main thread.
class SnippetPreviewPopoverManager : public QObject {
    Q_OBJECT
public:
    static constexpr int dragThreshold = 8;

    explicit SnippetPreviewPopoverManager(QObject* parent = nullptr);
    ~SnippetPreviewPopoverManager() override;

    // Shows the snippet in the standard popover beside `rect` (in `view`'s coordinates), right
    // of it when there is room, inside the screen's available area.
    void showPreviewForSnippet(const QYSnippet::Ptr& snippet, const QRect& rect, QWidget* view);
    bool isStandardPopoverShown() const;
    void closeStandardPopover();
    bool isStandardPopover(const SnippetPreviewPopover* popover) const { return popover == m_standardPopover; }
    SnippetPreviewPopover* standardPopover() const { return m_standardPopover; }
    // The snippet shown by the standard popover, or null.
    QYSnippet::Ptr shownSnippet() const;

    // The room right of the quick-access panel (the panel's screen's right edge minus the
    // panel's right edge minus 30); nothing when there is no panel.
    void setRoomProvider(std::function<std::optional<int>()> provider) { m_roomProvider = std::move(provider); }

    // The side of the square popover for the size setting (1, 2, 3; any other value counts as 2)
    // and the room beside the panel.
    static int popoverSide(quint64 sizeSetting, std::optional<int> room);
    // Where a popover of this size (arrow included) stands beside the anchor (global
    // coordinates): right of it first, else left, always inside the available area.
    static QPoint popoverOrigin(const QRect& anchor, const QSize& size, const QRect& available,
                                SnippetPreviewPopover::Edge* edge = nullptr);

    // Tearing off: whether the popover may leave (only the standard one; it is then forgotten and
    // the close-or-detach announcement made), and the window it becomes.
    bool popoverShouldDetach(SnippetPreviewPopover* popover);
    SnippetPreviewDetachedWindow* detachableWindowForPopover(SnippetPreviewPopover* popover);
    // Both steps, as a drag does them; answers the new window (none when refused).
    SnippetPreviewDetachedWindow* detachPopover(SnippetPreviewPopover* popover, bool startMove);

signals:
    void QYStandardPopoverWillShowNotification();
    void QYStandardPopoverWillCloseOrDetachNotification();

private:
    void popoverWillShow(SnippetPreviewPopover* popover);
    void popoverWillClose(SnippetPreviewPopover* popover);
    SnippetPreviewPopover* makePopover();

    QPointer<SnippetPreviewPopover> m_standardPopover;
    std::function<std::optional<int>()> m_roomProvider;
};
