#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace platform {

// One pane of a SplitViewController: its view, whether it is collapsed (hidden, its divider
// gone) and the share of the split view's width it takes when it has no remembered width.
class SplitViewItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool collapsed READ isCollapsed WRITE setCollapsed NOTIFY collapsedChanged)
public:
    // No preferred share: the pane takes what the others leave.
    static constexpr double UnspecifiedDimension = -1.0;

    explicit SplitViewItem(QWidget* view, QObject* parent = nullptr);

    QWidget* view() const { return m_view; }

    bool isCollapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed);

    double preferredThicknessFraction() const { return m_preferredThicknessFraction; }
    void setPreferredThicknessFraction(double fraction) { m_preferredThicknessFraction = fraction; }

    // May the user collapse the pane by dragging its divider to the edge.
    bool canCollapse() const { return m_canCollapse; }
    void setCanCollapse(bool canCollapse) { m_canCollapse = canCollapse; }

signals:
    // Every change of the collapsed state, whoever made it.
    void collapsedChanged(bool collapsed);

private:
    QPointer<QWidget> m_view;
    bool m_collapsed = false;
    bool m_canCollapse = false;
    double m_preferredThicknessFraction = UnspecifiedDimension;
};

} // namespace platform
