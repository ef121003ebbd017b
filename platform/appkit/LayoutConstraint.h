#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace platform {

// Layout constraints for views built in code: "first.attribute = second.attribute × multiplier +
// constant" (or ≥). A constraint is installed on its owner (the superview for constraints
// between a view and its superview, the view itself for its own size, the nearest common
// ancestor otherwise); the owner's ConstraintLayout places the views from its constraints each
// time it lays out. The constant can be changed, and animated through the "constant" property,
// so that a search area can grow or a header shrink.
//
// There is no general solver: each view's horizontal and vertical position and size are taken
// from the constraints that name it as first item (an edge, the size, the centre), the edges of
// the second item as placed so far; constraints are applied in the order they were installed,
// repeatedly until nothing moves (a few passes for chains). Cycles of equal sizes are not solved.
class LayoutConstraint : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal constant READ constant WRITE setConstant)
public:
    enum class Attribute {
        NotAnAttribute,
        Left,
        Right,
        Top,
        Bottom,
        Leading,
        Trailing,
        Width,
        Height,
        CenterX,
        CenterY,
        Baseline
    };
    enum class Relation { Equal, GreaterThanOrEqual };

    LayoutConstraint(QWidget* firstItem, Attribute firstAttribute, Relation relation, QWidget* secondItem,
                     Attribute secondAttribute, qreal multiplier, qreal constant);

    QWidget* firstItem() const { return m_firstItem; }
    Attribute firstAttribute() const { return m_firstAttribute; }
    Relation relation() const { return m_relation; }
    QWidget* secondItem() const { return m_secondItem; }
    Attribute secondAttribute() const { return m_secondAttribute; }
    qreal multiplier() const { return m_multiplier; }
    qreal constant() const { return m_constant; }
    // Lays the owner out again.
    void setConstant(qreal constant);
    QWidget* owner() const { return m_owner; }

    // Left becomes right and right left, leading trailing and trailing leading; every other
    // attribute is not an attribute.
    static Attribute flipAttribute(Attribute attribute);

private:
    friend class ConstraintLayout;
    QPointer<QWidget> m_firstItem;
    Attribute m_firstAttribute;
    Relation m_relation;
    QPointer<QWidget> m_secondItem;
    Attribute m_secondAttribute;
    qreal m_multiplier;
    qreal m_constant;
    QPointer<QWidget> m_owner;
};

// The placement of a widget's descendants from the constraints installed on it. Installed on the
// owner by the first constraint and kept as its child object.
class ConstraintLayout : public QObject {
    Q_OBJECT
public:
    // The owner's layout, made on first use.
    static ConstraintLayout* of(QWidget* owner);

    void addConstraint(LayoutConstraint* constraint);
    void removeConstraint(LayoutConstraint* constraint);
    QList<LayoutConstraint*> constraints() const;
    // Places the views now.
    void layout();
    // Lays out after the current event (several changes cost one pass).
    void setNeedsLayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ConstraintLayout(QWidget* owner);
    QWidget* m_owner;
    QList<QPointer<LayoutConstraint>> m_constraints;
    bool m_pending = false;
};

// The operations of the view extension, each creating, installing and answering its constraints
// (nullptr, and nothing created, when the owner does not exist). The operations never change how a
// view sizes itself otherwise.
namespace AutoLayout {
using Attribute = LayoutConstraint::Attribute;

LayoutConstraint* constrainLeftToSuperview(QWidget* view, qreal inset = 0);
LayoutConstraint* constrainRightToSuperview(QWidget* view, qreal inset = 0);
LayoutConstraint* constrainTopToSuperview(QWidget* view, qreal inset = 0);
LayoutConstraint* constrainBottomToSuperview(QWidget* view, qreal inset = 0);
LayoutConstraint* constrainCenterXToSuperview(QWidget* view, qreal offset = 0);
// The superview's centre Y equals the view's plus the offset (the opposite sense to centre X).
LayoutConstraint* constrainCenterYToSuperview(QWidget* view, qreal offset = 0);
LayoutConstraint* constrainWidth(QWidget* view, qreal width);
LayoutConstraint* constrainHeight(QWidget* view, qreal height);
LayoutConstraint* constrainWidthGreaterThanOrEqual(QWidget* view, qreal width);
LayoutConstraint* constrainHeightGreaterThanOrEqual(QWidget* view, qreal height);
// view.width = view.height × ratio.
LayoutConstraint* constrainAspectRatio(QWidget* view, qreal ratio);
// view.width = superview.width × multiplier + constant; the view must have a superview.
LayoutConstraint* constrainWidthEqualToSuperview(QWidget* view, qreal multiplier, qreal constant = 0);
// view.height = superview.height × multiplier; the view must have a superview.
LayoutConstraint* constrainHeightEqualToSuperview(QWidget* view, qreal multiplier);
LayoutConstraint* constrainWidthEqualToView(QWidget* view, QWidget* other);
LayoutConstraint* constrainHeightEqualToView(QWidget* view, QWidget* other);
LayoutConstraint* constrainBaselineEqualToView(QWidget* view, QWidget* other);
LayoutConstraint* constrainCenterXToView(QWidget* view, QWidget* other, qreal offset = 0);
LayoutConstraint* constrainLeftAlignedWithView(QWidget* view, QWidget* other, qreal space = 0);
LayoutConstraint* constrainRightAlignedWithView(QWidget* view, QWidget* other, qreal space = 0);
LayoutConstraint* constrainTopAlignedWithView(QWidget* view, QWidget* other, qreal space = 0);
LayoutConstraint* constrainBottomAlignedWithView(QWidget* view, QWidget* other, qreal space = 0);
LayoutConstraint* constrainCenterYToView(QWidget* view, QWidget* other, qreal offset = 0);
// other.left = view.right + space.
LayoutConstraint* constrainRightToLeftOfView(QWidget* view, QWidget* other, qreal space = 0);
// other.top = view.bottom + space.
LayoutConstraint* constrainBottomToTopOfView(QWidget* view, QWidget* other, qreal space = 0);
// view.top = other.bottom + space.
LayoutConstraint* constrainTopToBottomOfView(QWidget* view, QWidget* other, qreal space = 0);
// Top, bottom, left, right.
QList<LayoutConstraint*> constrainToSuperview(QWidget* view, qreal top = 0, qreal left = 0, qreal bottom = 0,
                                              qreal right = 0);
QList<LayoutConstraint*> constrainSize(QWidget* view, qreal width, qreal height);
// Centre X, centre Y; the view must have a superview.
QList<LayoutConstraint*> constrainCenterToSuperview(QWidget* view);
// Top, bottom, left and right aligned with the other view; the two must share an ancestor.
QList<LayoutConstraint*> constrainToView(QWidget* view, QWidget* other);
// Width equal, height equal; the two must share an ancestor.
QList<LayoutConstraint*> constrainSizeEqualToView(QWidget* view, QWidget* other);
// Spreads the views, direct subviews of `view`, across its width in equal widths `spacing`
// apart, each filling its height. A view from elsewhere stops the work: the answer is then empty
// and the constraints made so far stay.
QList<LayoutConstraint*> distributeSubviews(QWidget* view, const QList<QWidget*>& views, qreal spacing);

// The first superview, walking up from the view's superview, that is of the class or a subclass.
QWidget* nearestAncestorOfKindOfClass(const QWidget* view, const QMetaObject& metaObject);
template <typename T> T* nearestAncestorOfKindOfClass(const QWidget* view) {
    return static_cast<T*>(nearestAncestorOfKindOfClass(view, T::staticMetaObject));
}
// The first direct subview, in subview order, of the class or a subclass.
QWidget* firstSubviewOfClass(QWidget* view, const QMetaObject& metaObject);
template <typename T> T* firstSubviewOfClass(QWidget* view) {
    return static_cast<T*>(firstSubviewOfClass(view, T::staticMetaObject));
}
// The first direct subview whose class name is exactly `className`.
QWidget* firstSubviewOfClassNamed(QWidget* view, const QString& className);

// The nearest view that is an ancestor of, or equal to, both; nullptr in different trees.
QWidget* commonSuperview(QWidget* a, QWidget* b);
// Mirrors the constraints installed on the view from left to right.
void flipHorizontalConstraints(QWidget* view);
} // namespace AutoLayout

} // namespace platform
