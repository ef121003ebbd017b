/*
 * Places widgets by rules of the form first attribute = second attribute * multiplier + constant.
 * The AutoLayout helpers build a constraint and hand it to the ConstraintLayout of an owner
 * widget: the superview, a common ancestor, or the view itself for its own size. Adding or
 * removing constraints schedules one layout pass for the event loop; a resize or show of the owner
 * and, normally, a changed constant run it directly. The pass works out a frame per constrained
 * view in a few rounds and then sets it; it fills slots in list order rather than solving
 * equations.
 */
#include "platform/appkit/LayoutConstraint.h"

#include <QEvent>
#include <QHash>
#include <QSet>
#include <QTimer>

#include <cmath>
#include <optional>

namespace platform {

using Attribute = LayoutConstraint::Attribute;

LayoutConstraint::LayoutConstraint(QWidget* firstItem, Attribute firstAttribute, Relation relation,
                                   QWidget* secondItem, Attribute secondAttribute, qreal multiplier,
                                   qreal constant)
    : m_firstItem(firstItem), m_firstAttribute(firstAttribute), m_relation(relation),
      m_secondItem(secondItem), m_secondAttribute(secondAttribute), m_multiplier(multiplier),
      m_constant(constant) {}

namespace {

// A view that a Qt layout places takes its own fixed sizes from the layout's size hints: its
// size constraints become its fixed width or height.
bool applyOwnSizeUnderQtLayout(const LayoutConstraint* c) {
    QWidget* view = c->firstItem();
    // Only an equality the view keeps on itself, with no second item, is a plain number to fix. An
    // aspect ratio or a minimum returns false and is left to ConstraintLayout. A true result tells
    // setConstant() that the Qt layout takes over.
    if (!view || c->owner() != view || !view->parentWidget() || !view->parentWidget()->layout() ||
        c->relation() != LayoutConstraint::Relation::Equal || c->secondItem())
        return false;
    if (c->firstAttribute() == LayoutConstraint::Attribute::Height)
        view->setFixedHeight(qRound(c->constant()));
    else if (c->firstAttribute() == LayoutConstraint::Attribute::Width)
        view->setFixedWidth(qRound(c->constant()));
    else
        return false;
    return true;
}

} // namespace

void LayoutConstraint::setConstant(qreal constant) {
    m_constant = constant;
    // Without an owner the value just waits for addConstraint(). With one, the layout runs before
    // this returns, not deferred as in setNeedsLayout().
    if (!m_owner || applyOwnSizeUnderQtLayout(this))
        return;
    // A view's own size is applied by the layout of its superview, which places it.
    if (m_owner == m_firstItem && m_owner->parentWidget())
        ConstraintLayout::of(m_owner->parentWidget())->layout();
    ConstraintLayout::of(m_owner)->layout();
}

// NotAnAttribute here means that there is no mirror side, which also covers widths, centres and
// vertical attributes; flipHorizontalConstraints() relies on it to leave constraints alone.
Attribute LayoutConstraint::flipAttribute(Attribute attribute) {
    switch (attribute) {
    case Attribute::Left:
        return Attribute::Right;
    case Attribute::Right:
        return Attribute::Left;
    case Attribute::Leading:
        return Attribute::Trailing;
    case Attribute::Trailing:
        return Attribute::Leading;
    default:
        return Attribute::NotAnAttribute;
    }
}

// A child of the widget it lays out, so it is destroyed with it. The object name is how of() and
// layout() find it: all three places must use the same one.
ConstraintLayout::ConstraintLayout(QWidget* owner) : QObject(owner), m_owner(owner) {
    setObjectName(QStringLiteral("ConstraintLayout"));
    owner->installEventFilter(this);
}

ConstraintLayout* ConstraintLayout::of(QWidget* owner) {
    if (auto* existing = owner->findChild<ConstraintLayout*>(QStringLiteral("ConstraintLayout"),
                                                             Qt::FindDirectChildrenOnly))
        return existing;
    return new ConstraintLayout(owner);
}

// Takes ownership of the constraint. The owner is set before the size is applied, because
// applyOwnSizeUnderQtLayout() compares it with the view.
void ConstraintLayout::addConstraint(LayoutConstraint* constraint) {
    constraint->setParent(this);
    constraint->m_owner = m_owner;
    m_constraints.append(constraint);
    applyOwnSizeUnderQtLayout(constraint);
    setNeedsLayout();
}

// Deletes the constraint, so a pointer kept by a caller is dead afterwards.
void ConstraintLayout::removeConstraint(LayoutConstraint* constraint) {
    m_constraints.removeAll(constraint);
    delete constraint;
    setNeedsLayout();
}

// A copy without null entries, which lets a caller add and remove constraints while going through
// it.
QList<LayoutConstraint*> ConstraintLayout::constraints() const {
    QList<LayoutConstraint*> result;
    for (const auto& c : m_constraints)
        if (c)
            result.append(c);
    return result;
}

void ConstraintLayout::setNeedsLayout() {
    if (m_pending)
        return;
    // Constraints added in one turn of the event loop share a single pass. The flag is cleared
    // before layout() runs, so a change made during the pass can schedule another.
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        layout();
    });
}

bool ConstraintLayout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_owner && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        layout();
    return QObject::eventFilter(watched, event);
}

namespace {

// One axis of a view being placed: what the constraints fixed, in the owner's coordinates.
struct Axis {
    std::optional<qreal> low, high, size, center;
    qreal minimumSize = 0;
};

struct Frame {
    Axis h, v;
    QRectF rect;
};

bool isHorizontal(Attribute a) {
    return a == Attribute::Left || a == Attribute::Right || a == Attribute::Leading ||
           a == Attribute::Trailing || a == Attribute::Width || a == Attribute::CenterX;
}

} // namespace

// Each round computes new frames from those of the round before, so a view tied to a view tied to
// the owner is right after the second round. A round that changes nothing ends the loop, and four
// rounds are the limit. Widgets are moved only after the last round.
void ConstraintLayout::layout() {
    if (!m_owner)
        return;
    QHash<QWidget*, Frame> frames;
    auto rectOf = [&](QWidget* w) -> QRectF {
        if (w == m_owner)
            return QRectF(QPointF(0, 0), QSizeF(m_owner->size()));
        if (auto it = frames.constFind(w); it != frames.constEnd())
            return it->rect;
        // mapTo() needs the owner to be an ancestor of the widget.
        const QPoint origin = w->mapTo(m_owner, QPoint(0, 0));
        return QRectF(origin, QSizeF(w->size()));
    };
    auto value = [&](QWidget* w, Attribute a) -> qreal {
        const QRectF r = rectOf(w);
        switch (a) {
        case Attribute::Left:
        case Attribute::Leading:
            return r.left();
        case Attribute::Right:
        case Attribute::Trailing:
            return r.left() + r.width();
        case Attribute::Top:
            return r.top();
        case Attribute::Bottom:
        // A baseline counts as the bottom edge, here and where the slots are filled, so aligning
        // baselines aligns bottoms.
        case Attribute::Baseline:
            return r.top() + r.height();
        case Attribute::Width:
            return r.width();
        case Attribute::Height:
            return r.height();
        case Attribute::CenterX:
            return r.center().x();
        case Attribute::CenterY:
            return r.center().y();
        default:
            return 0;
        }
    };
    // The owner's constraints on its descendants, and the size constraints each child keeps on
    // itself; the owner's own size is its superview's business.
    QList<LayoutConstraint*> list;
    for (LayoutConstraint* c : constraints())
        if (c->firstItem() != m_owner)
            list.append(c);
    // These come last in the list, and a later constraint overwrites the slot of an earlier one: a
    // fixed width the child keeps on itself beats one set by the owner's constraints.
    for (QWidget* child : m_owner->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (auto* own = child->findChild<ConstraintLayout*>(QStringLiteral("ConstraintLayout"),
                                                            Qt::FindDirectChildrenOnly))
            for (LayoutConstraint* c : own->constraints())
                if (c->firstItem() == child)
                    list.append(c);
    if (list.isEmpty())
        return;
    for (int pass = 0; pass < 4; ++pass) {
        bool moved = false;
        QHash<QWidget*, Frame> next;
        for (LayoutConstraint* c : list) {
            QWidget* item = c->firstItem();
            if (!item)
                continue;
            Frame& f = next[item];
            Axis& axis = isHorizontal(c->firstAttribute()) ? f.h : f.v;
            const qreal other = c->secondItem() && c->secondAttribute() != Attribute::NotAnAttribute
                                    ? value(c->secondItem(), c->secondAttribute())
                                    : 0;
            // With no second item the target is just the constant. A right edge 10 inside an owner
            // 200 wide gives 200 * 1 - 10 = 190.
            const qreal target = other * c->multiplier() + c->constant();
            const bool ge = c->relation() == LayoutConstraint::Relation::GreaterThanOrEqual;
            switch (c->firstAttribute()) {
            case Attribute::Left:
            case Attribute::Leading:
            case Attribute::Top:
                axis.low = target;
                break;
            case Attribute::Right:
            case Attribute::Trailing:
            case Attribute::Bottom:
            case Attribute::Baseline:
                axis.high = target;
                break;
            case Attribute::Width:
            case Attribute::Height:
                // A minimum has a slot of its own, so it can raise a size found elsewhere instead
                // of replacing it.
                if (ge)
                    axis.minimumSize = target;
                else
                    axis.size = target;
                break;
            case Attribute::CenterX:
            case Attribute::CenterY:
                axis.center = target;
                break;
            default:
                break;
            }
        }
        for (auto it = next.begin(); it != next.end(); ++it) {
            QWidget* w = it.key();
            const QRectF current = rectOf(w);
            auto resolve = [](const Axis& a, qreal currentLow, qreal currentSize, qreal hint) {
                // A set size comes first, then the span between two edges, then the size hint,
                // then the current size. Edges 10 and 190 give 180. A hint that is not positive,
                // as for a plain widget without one, is passed over.
                qreal size =
                    a.size.value_or(a.low && a.high ? *a.high - *a.low : (hint > 0 ? hint : currentSize));
                size = std::max(size, a.minimumSize);
                // The low edge decides when set; else the view hangs from its high edge or its
                // centre. With size 50, a high edge of 190 gives 140 and a centre of 100 gives 75.
                qreal low = a.low      ? *a.low
                            : a.high   ? *a.high - size
                            : a.center ? *a.center - size / 2
                                       : currentLow;
                return std::pair<qreal, qreal>(low, std::max<qreal>(size, 0));
            };
            const QSize hint = w->sizeHint();
            const auto [x, width] = resolve(it->h, current.left(), current.width(), hint.width());
            const auto [y, height] = resolve(it->v, current.top(), current.height(), hint.height());
            it->rect = QRectF(x, y, width, height);
            if (!frames.contains(w) || frames[w].rect != it->rect)
                moved = true;
        }
        frames = next;
        if (!moved)
            break;
    }
    for (auto it = frames.constBegin(); it != frames.constEnd(); ++it) {
        QWidget* w = it.key();
        QRectF r = it->rect;
        // Frames are in the owner's coordinates, but setGeometry() wants the parent's, so a deeper
        // descendant is converted.
        if (QWidget* parent = w->parentWidget(); parent && parent != m_owner)
            r.moveTopLeft(parent->mapFrom(m_owner, r.topLeft().toPoint()));
        // A changed size reaches the widget's own ConstraintLayout as a resize event, which is how
        // a layout travels down the tree.
        w->setGeometry(r.toRect());
    }
}

namespace AutoLayout {

namespace {

LayoutConstraint* install(QWidget* owner, QWidget* first, Attribute a1, QWidget* second, Attribute a2,
                          qreal c, LayoutConstraint::Relation relation = LayoutConstraint::Relation::Equal,
                          qreal multiplier = 1) {
    // No owner means no superview or no common one; nothing is made and the caller gets null.
    if (!owner)
        return nullptr;
    auto* constraint = new LayoutConstraint(first, a1, relation, second, a2, multiplier, c);
    ConstraintLayout::of(owner)->addConstraint(constraint);
    return constraint;
}

} // namespace

LayoutConstraint* constrainLeftToSuperview(QWidget* v, qreal inset) {
    return install(v->parentWidget(), v, Attribute::Left, v->parentWidget(), Attribute::Left, inset);
}
LayoutConstraint* constrainRightToSuperview(QWidget* v, qreal inset) {
    return install(v->parentWidget(), v, Attribute::Right, v->parentWidget(), Attribute::Right, -inset);
}
LayoutConstraint* constrainTopToSuperview(QWidget* v, qreal inset) {
    return install(v->parentWidget(), v, Attribute::Top, v->parentWidget(), Attribute::Top, inset);
}
LayoutConstraint* constrainBottomToSuperview(QWidget* v, qreal inset) {
    return install(v->parentWidget(), v, Attribute::Bottom, v->parentWidget(), Attribute::Bottom, -inset);
}
LayoutConstraint* constrainCenterXToSuperview(QWidget* v, qreal offset) {
    return install(v->parentWidget(), v, Attribute::CenterX, v->parentWidget(), Attribute::CenterX, offset);
}
// The offset is negated, so a positive one moves the view up; constrainCenterYToView() adds it and
// moves down.
LayoutConstraint* constrainCenterYToSuperview(QWidget* v, qreal offset) {
    return install(v->parentWidget(), v, Attribute::CenterY, v->parentWidget(), Attribute::CenterY, -offset);
}
// Kept by the view itself, not its superview. The superview's layout() collects it from there.
LayoutConstraint* constrainWidth(QWidget* v, qreal width) {
    return install(v, v, Attribute::Width, nullptr, Attribute::NotAnAttribute, width);
}
LayoutConstraint* constrainHeight(QWidget* v, qreal height) {
    return install(v, v, Attribute::Height, nullptr, Attribute::NotAnAttribute, height);
}
LayoutConstraint* constrainWidthGreaterThanOrEqual(QWidget* v, qreal width) {
    return install(v, v, Attribute::Width, nullptr, Attribute::NotAnAttribute, width,
                   LayoutConstraint::Relation::GreaterThanOrEqual);
}
LayoutConstraint* constrainHeightGreaterThanOrEqual(QWidget* v, qreal height) {
    return install(v, v, Attribute::Height, nullptr, Attribute::NotAnAttribute, height,
                   LayoutConstraint::Relation::GreaterThanOrEqual);
}
// Width follows height: ratio 1.5 and a height of 90 give a width of 135.
LayoutConstraint* constrainAspectRatio(QWidget* v, qreal ratio) {
    return install(v, v, Attribute::Width, v, Attribute::Height, 0, LayoutConstraint::Relation::Equal, ratio);
}
LayoutConstraint* constrainWidthEqualToSuperview(QWidget* v, qreal multiplier, qreal constant) {
    Q_ASSERT(v->parentWidget());
    return install(v->parentWidget(), v, Attribute::Width, v->parentWidget(), Attribute::Width, constant,
                   LayoutConstraint::Relation::Equal, multiplier);
}
LayoutConstraint* constrainHeightEqualToSuperview(QWidget* v, qreal multiplier) {
    Q_ASSERT(v->parentWidget());
    return install(v->parentWidget(), v, Attribute::Height, v->parentWidget(), Attribute::Height, 0,
                   LayoutConstraint::Relation::Equal, multiplier);
}
// The constraint goes to the nearest widget holding both views, so that layout() can express both
// in its coordinates.
LayoutConstraint* constrainWidthEqualToView(QWidget* v, QWidget* o) {
    return install(commonSuperview(v, o), v, Attribute::Width, o, Attribute::Width, 0);
}
LayoutConstraint* constrainHeightEqualToView(QWidget* v, QWidget* o) {
    return install(commonSuperview(v, o), v, Attribute::Height, o, Attribute::Height, 0);
}
LayoutConstraint* constrainBaselineEqualToView(QWidget* v, QWidget* o) {
    return install(commonSuperview(v, o), v, Attribute::Baseline, o, Attribute::Baseline, 0);
}
LayoutConstraint* constrainCenterXToView(QWidget* v, QWidget* o, qreal offset) {
    return install(commonSuperview(v, o), v, Attribute::CenterX, o, Attribute::CenterX, offset);
}
LayoutConstraint* constrainLeftAlignedWithView(QWidget* v, QWidget* o, qreal space) {
    return install(commonSuperview(v, o), v, Attribute::Left, o, Attribute::Left, space);
}
// The space is added, not negated as in constrainRightToSuperview(): a positive one ends v beyond
// the right edge of o.
LayoutConstraint* constrainRightAlignedWithView(QWidget* v, QWidget* o, qreal space) {
    return install(commonSuperview(v, o), v, Attribute::Right, o, Attribute::Right, space);
}
LayoutConstraint* constrainTopAlignedWithView(QWidget* v, QWidget* o, qreal space) {
    return install(commonSuperview(v, o), v, Attribute::Top, o, Attribute::Top, space);
}
LayoutConstraint* constrainBottomAlignedWithView(QWidget* v, QWidget* o, qreal space) {
    return install(commonSuperview(v, o), v, Attribute::Bottom, o, Attribute::Bottom, space);
}
LayoutConstraint* constrainCenterYToView(QWidget* v, QWidget* o, qreal offset) {
    return install(commonSuperview(v, o), v, Attribute::CenterY, o, Attribute::CenterY, offset);
}
// The first item is o, so o is the view that gets placed: with v ending at 80 and a space of 8, o
// starts at 88.
LayoutConstraint* constrainRightToLeftOfView(QWidget* v, QWidget* o, qreal space) {
    return install(commonSuperview(v, o), o, Attribute::Left, v, Attribute::Right, space);
}
LayoutConstraint* constrainBottomToTopOfView(QWidget* v, QWidget* o, qreal space) {
    return install(commonSuperview(v, o), o, Attribute::Top, v, Attribute::Bottom, space);
}
LayoutConstraint* constrainTopToBottomOfView(QWidget* v, QWidget* o, qreal space) {
    return install(commonSuperview(v, o), v, Attribute::Top, o, Attribute::Bottom, space);
}

// The result is ordered top, bottom, left, right, unlike the parameters; the entries are null when
// v has no superview.
QList<LayoutConstraint*> constrainToSuperview(QWidget* v, qreal top, qreal left, qreal bottom, qreal right) {
    return {constrainTopToSuperview(v, top), constrainBottomToSuperview(v, bottom),
            constrainLeftToSuperview(v, left), constrainRightToSuperview(v, right)};
}

QList<LayoutConstraint*> constrainSize(QWidget* v, qreal width, qreal height) {
    return {constrainWidth(v, width), constrainHeight(v, height)};
}

QList<LayoutConstraint*> constrainCenterToSuperview(QWidget* v) {
    return {constrainCenterXToSuperview(v, 0), constrainCenterYToSuperview(v, 0)};
}

QList<LayoutConstraint*> constrainToView(QWidget* v, QWidget* o) {
    return {constrainTopAlignedWithView(v, o, 0), constrainBottomAlignedWithView(v, o, 0),
            constrainLeftAlignedWithView(v, o, 0), constrainRightAlignedWithView(v, o, 0)};
}

QList<LayoutConstraint*> constrainSizeEqualToView(QWidget* v, QWidget* o) {
    return {constrainWidthEqualToView(v, o), constrainHeightEqualToView(v, o)};
}

QList<LayoutConstraint*> distributeSubviews(QWidget* view, const QList<QWidget*>& views, qreal spacing) {
    QList<LayoutConstraint*> result;
    QWidget* previous = nullptr;
    for (QWidget* current : views) {
        if (!current || current->parentWidget() != view)
            return {};
        if (!previous) {
            result.append(constrainLeftToSuperview(current, 0));
        } else {
            result.append(constrainRightToLeftOfView(previous, current, spacing));
            result.append(constrainWidthEqualToView(previous, current));
        }
        result.append(constrainTopToSuperview(current, 0));
        result.append(constrainBottomToSuperview(current, 0));
        // A single view is first and last, so it is pinned on all four sides.
        if (current == views.last())
            result.append(constrainRightToSuperview(current, 0));
        previous = current;
    }
    return result;
}

// Starts at the parent, so the view itself never matches; subclasses count. A null view gives
// null.
QWidget* nearestAncestorOfKindOfClass(const QWidget* view, const QMetaObject& metaObject) {
    for (QWidget* ancestor = view ? view->parentWidget() : nullptr; ancestor;
         ancestor = ancestor->parentWidget())
        if (ancestor->metaObject()->inherits(&metaObject))
            return ancestor;
    return nullptr;
}

QWidget* firstSubviewOfClass(QWidget* view, const QMetaObject& metaObject) {
    for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->metaObject()->inherits(&metaObject))
            return child;
    return nullptr;
}

// Compares the exact class name, so unlike firstSubviewOfClass() it does not match subclasses.
QWidget* firstSubviewOfClassNamed(QWidget* view, const QString& className) {
    for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (QLatin1String(child->metaObject()->className()) == className)
            return child;
    return nullptr;
}

// Climbs from both views in turn and returns the first widget met twice. The views count
// themselves, so a view and its own parent give the parent. Separate trees, or one null, give
// null.
QWidget* commonSuperview(QWidget* a, QWidget* b) {
    QSet<QWidget*> seen;
    while (a || b) {
        if (a) {
            if (seen.contains(a))
                return a;
            seen.insert(a);
            a = a->parentWidget();
        }
        if (b) {
            if (seen.contains(b))
                return b;
            seen.insert(b);
            b = b->parentWidget();
        }
    }
    return nullptr;
}

// Mirrors only the constraints this widget's layout owns. Constraints are replaced, so pointers to
// the old ones are dead afterwards.
void flipHorizontalConstraints(QWidget* view) {
    ConstraintLayout* layout = ConstraintLayout::of(view);
    for (LayoutConstraint* c : layout->constraints()) {
        const Attribute first = LayoutConstraint::flipAttribute(c->firstAttribute());
        const Attribute second = LayoutConstraint::flipAttribute(c->secondAttribute());
        // Neither attribute has a side to swap, as for heights and tops: the constraint stays as
        // it is.
        if (first == Attribute::NotAnAttribute && second == Attribute::NotAnAttribute)
            continue;
        // Left = left + 12 becomes right = right - 12. The new one is built before the removal,
        // which deletes c.
        auto* flipped = new LayoutConstraint(c->firstItem(), first, c->relation(), c->secondItem(), second,
                                             c->multiplier(), -c->constant());
        layout->removeConstraint(c);
        layout->addConstraint(flipped);
    }
}

} // namespace AutoLayout

} // namespace platform
