#pragma once

#include "themes/ThemeColor.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QVariant>

class QColorDialog;

// The colour well of the theme editors: a button that shows a colour and, when clicked, opens the
// one colour dialog the editors share. The well takes a colour only when the user confirms the
// dialog; it then sets it and emits valueChanged() (the editors' action). It draws either a plain
// swatch in a bevelled frame or, with `useMiniStyle`, the compact style of rings: a 1-point outer
// ring, a fill ring `borderWidth` wide (a flat fill while active), a 1-point inner ring and the
// swatch inside.
class ThemeEditorColorWell : public QAbstractButton {
    Q_OBJECT
public:
    explicit ThemeEditorColorWell(QWidget* parent = nullptr);
    ~ThemeEditorColorWell() override;

    ThemeColor color() const { return m_color; }
    void setColor(const ThemeColor& color);

    bool allowsTransparency() const { return m_allowsTransparency; }
    void setAllowsTransparency(bool allows) { m_allowsTransparency = allows; }
    bool useMiniStyle() const { return m_useMiniStyle; }
    void setUseMiniStyle(bool mini);
    // What the owning editor says the well edits (a row, a token type).
    QVariant representedObject() const { return m_representedObject; }
    void setRepresentedObject(const QVariant& object) { m_representedObject = object; }
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);

    // The rings' colours, computed for the appearance last drawn under.
    QColor borderOuterBorderColor() const { return m_outer; }
    QColor borderFillTopColor() const { return m_fillTop; }
    QColor borderFillBottomColor() const { return m_fillBottom; }
    QColor borderFillActiveColor() const { return m_fillActive; }
    QColor borderInnerBorderColor() const { return m_inner; }
    QString colorAppearanceName() const { return m_appearanceName; }
    // Sets the five colours for the current appearance unless they were set for it already.
    void refreshColorsForAppearance();

    // Where the swatch is drawn within the bounds, in either style.
    QRectF swatchRect() const;

    // Active from opening the shared dialog until it closes.
    bool isActive() const;
    // Opens the shared dialog for this well (what a click does).
    void activate();
    // The dialog all wells share, made on first use.
    static QColorDialog* sharedColorDialog();
    // What the shared dialog confirmed, as if the user had chosen it (also used by tests).
    void takeColorFromDialog(const QColor& color);

    QSize sizeHint() const override;

signals:
    // The user confirmed a colour in the dialog; color() holds it.
    void valueChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor m_color;
    bool m_allowsTransparency = true;
    bool m_useMiniStyle = false;
    QVariant m_representedObject;
    double m_borderWidth = 3.0;
    QColor m_outer = Qt::transparent;
    QColor m_fillTop = Qt::transparent;
    QColor m_fillBottom = Qt::transparent;
    QColor m_fillActive = Qt::transparent;
    QColor m_inner = Qt::transparent;
    QString m_appearanceName;
};
