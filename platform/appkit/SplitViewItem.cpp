/*
 * Shows or hides a pane's view before announcing a collapse change, and stays silent when the
 * state is already right.
 */
#include "platform/appkit/SplitViewItem.h"

namespace platform {

SplitViewItem::SplitViewItem(QWidget* view, QObject* parent) : QObject(parent), m_view(view) {}

void SplitViewItem::setCollapsed(bool collapsed) {
    if (m_collapsed == collapsed)
        return;
    m_collapsed = collapsed;
    if (m_view)
        m_view->setVisible(!collapsed);
    emit collapsedChanged(collapsed);
}

} // namespace platform
