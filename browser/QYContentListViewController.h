#pragma once

#include <QWidget>

class QYContentListViewController : public QWidget {
    Q_OBJECT
public:
    explicit QYContentListViewController(QWidget* parent = nullptr);
};
