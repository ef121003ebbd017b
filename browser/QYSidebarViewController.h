#pragma once

#include "library/QYCategoryNode.h"

#include <QWidget>

class QYSidebarViewController : public QWidget {
    Q_OBJECT
public:
    explicit QYSidebarViewController(QWidget* parent = nullptr);

    QYCategoryNode::Ptr lastSelectedCategory() const { return m_lastSelectedCategory; }

private:
    QYCategoryNode::Ptr m_lastSelectedCategory;
};
