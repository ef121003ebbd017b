/*
 * Colours the corner between the scroll bars and the background of the find bar to suit the theme.
 * Setting a document view gives it a corner widget, while a new find bar or a theme change leads
 * to updateFindBar. That method shows either the bar's own effect view or a filled box behind its
 * contents. The corner reads its colour from the document's palette while painting, so a theme
 * change only has to ask for a repaint.
 */
#include "editor/TextView/QYThemeCompliantScrollView.h"

#include "themes/Theme.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

// The box the find bar's background is painted with when the theme has no tinted bar.
class QYFindBarBackgroundBox : public QWidget {
public:
    explicit QYFindBarBackgroundBox(QWidget* bar) : QWidget(bar) {
        setObjectName(QStringLiteral("findBarBackgroundBox"));
        // Mouse events go to the bar as if the box were not there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Pinned to the bar's four edges.
        setGeometry(bar->rect());
        // The box is in no layout, so it has to watch the bar's resize events to keep its size.
        bar->installEventFilter(this);
    }
    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor& colour) {
        m_fill = colour;
        update();
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // The base class returns false, so the bar still handles its own resize.
        return QWidget::eventFilter(object, event);
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_fill); }

private:
    QColor m_fill;
};

namespace {

// Sits in the code view's corner between the scrollers and paints it in the document's colour.
class QYScrollerCornerView : public QWidget {
public:
    QYScrollerCornerView(QYThemeCompliantScrollView* scrollView, QWidget* parent)
        : QWidget(parent), m_scrollView(scrollView) {
        setObjectName(QStringLiteral("scrollerCorner"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QAbstractScrollArea* area = m_scrollView ? m_scrollView->documentView() : nullptr;
        if (!area || m_scrollView->scrollerCornerRect().isEmpty())
            return;
        QPainter(this).fillRect(rect(), area->viewport()->palette().color(QPalette::Base));
    }

private:
    // Becomes null when the scroll view is destroyed, which the paint code checks for.
    QPointer<QYThemeCompliantScrollView> m_scrollView;
};

} // namespace

QYThemeCompliantScrollView::QYThemeCompliantScrollView(QWidget* parent) : platform::ScrollView(parent) {}

void QYThemeCompliantScrollView::setDocumentView(QAbstractScrollArea* view) {
    platform::ScrollView::setDocumentView(view);
    installCorner();
}

// Keeps a corner that already belongs to the current document view, so repeated calls from
// themeDidUpdate create nothing. A different view gets a new corner, as its child and owned by it.
void QYThemeCompliantScrollView::installCorner() {
    QAbstractScrollArea* area = documentView();
    if (!area || (m_corner && m_corner->parentWidget() == area))
        return;
    m_corner = new QYScrollerCornerView(this, area);
    area->setCornerWidget(m_corner);
}

// The corner in the document view's coordinates, empty unless both scroll bars are visible and
// take up space of their own. An empty result also stops the corner widget from painting.
QRect QYThemeCompliantScrollView::scrollerCornerRect() const {
    QAbstractScrollArea* area = documentView();
    if (!area)
        return {};
    // Overlay scrollers leave the corner as the style draws it.
    if (area->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, area))
        return {};
    const QScrollBar* vertical = area->verticalScrollBar();
    const QScrollBar* horizontal = area->horizontalScrollBar();
    if (!vertical || !horizontal || !vertical->isVisible() || !horizontal->isVisible())
        return {};
    const QRect bar = horizontal->geometry();
    // QRect::right() is the last column inside the bar: for one at x 0 and 300 wide it is 299, so
    // the corner starts at 300. The bar's geometry is relative to its own parent, hence the
    // mapping.
    const QPoint origin = horizontal->parentWidget()->mapTo(area, QPoint(bar.right() + 1, bar.top()));
    return QRect(origin, QSize(vertical->width(), bar.height()));
}

// Themes a find bar as soon as it is added, without waiting for the next theme change.
void QYThemeCompliantScrollView::didAddSubview(QWidget* subview) {
    platform::ScrollView::didAddSubview(subview);
    if (qobject_cast<platform::TextFinderBar*>(subview) && m_automaticallyThemeFindBar)
        updateFindBar();
}

void QYThemeCompliantScrollView::themeDidUpdate() {
    installCorner();
    if (m_corner)
        m_corner->update();
    if (m_automaticallyThemeFindBar)
        updateFindBar();
}

QWidget* QYThemeCompliantScrollView::findBarBackgroundBox() const {
    platform::TextFinderBar* bar = findBar();
    // The box is the bar's first direct child of its own kind.
    if (bar)
        for (QObject* child : bar->children())
            if (auto* box = dynamic_cast<QYFindBarBackgroundBox*>(child))
                return box;
    return nullptr;
}

void QYThemeCompliantScrollView::updateFindBar() {
    platform::TextFinderBar* bar = findBar();
    if (!bar)
        return;
    QWidget* effect = bar->effectView();
    auto* box = dynamic_cast<QYFindBarBackgroundBox*>(findBarBackgroundBox());
    const std::shared_ptr<Theme> theme = Theme::current();
    // Starting from the parent's palette each time drops the text colours set for an earlier theme
    // when the new one supports tinting.
    QPalette palette = bar->parentWidget() ? bar->parentWidget()->palette() : QPalette();
    if (theme->supportsWallpaperTinting()) {
        effect->show();
        if (box)
            box->hide();
    } else {
        effect->hide();
        // The box is created once, on first need, and afterwards only hidden or shown.
        if (!box) {
            box = new QYFindBarBackgroundBox(bar);
            // Puts the box beneath the bar's other children, which it would otherwise cover.
            box->lower();
        }
        // A child added to a bar already on screen stays hidden until shown explicitly.
        box->show();
        box->setFillColor(m_useAssistantTheme ? theme->assistantBackgroundColor().toQColor()
                                              : theme->editorBackgroundColor().toQColor());
        // The bar's own labels stay readable on the theme's background.
        palette.setColor(QPalette::WindowText, theme->foregroundColor().toQColor());
        palette.setColor(QPalette::ButtonText, theme->foregroundColor().toQColor());
    }
    bar->setPalette(palette);
    bar->update();
}
