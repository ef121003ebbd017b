#pragma once

#include <QFrame>
#include <QPointer>
#include <QToolButton>

#include <functional>

// A round help button that shows a short explanation in a transient popup beside itself (below
// it by default) and, when it has an event name, records that the user looked.
class PopoverHelpButton : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(QString helpText READ helpText WRITE setHelpText)
    Q_PROPERTY(double width READ popoverWidth WRITE setPopoverWidth)
    Q_PROPERTY(QString eventName READ eventName WRITE setEventName)
    Q_PROPERTY(int edgeValue READ edgeValue WRITE setEdgeValue)
public:
    // The design's rectangle edges: 0 left (minimum X), 1 bottom (minimum Y), 2 right, 3 top.
    enum Edge { MinX = 0, MinY = 1, MaxX = 2, MaxY = 3 };
    using EventTracker = std::function<void(const QString& name, const QString& description)>;

    explicit PopoverHelpButton(QWidget* parent = nullptr);

    // Usage events reach analytics through this hook, set at launch.
    static void setEventTracker(EventTracker tracker);

    QString helpText() const { return m_helpText; }
    void setHelpText(const QString& text) { m_helpText = text; }
    double popoverWidth() const { return m_width; }
    void setPopoverWidth(double width) { m_width = width; }
    QString eventName() const { return m_eventName; }
    void setEventName(const QString& name) { m_eventName = name; }
    int edgeValue() const { return m_edge; }
    void setEdgeValue(int edge) { m_edge = edge; }

    // The popup, once it was shown; made on the first show and reused.
    QFrame* popover() const { return m_popover; }

public slots:
    void showHelpPopover();

private:
    QFrame* makePopover();

    QString m_helpText;
    double m_width = 250;
    QString m_eventName;
    int m_edge = MinY;
    QPointer<QFrame> m_popover;
};
