#include "browser/QYContentListViewController.h"

QYContentListViewController::QYContentListViewController(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QYContentListViewController"));
    setMinimumWidth(200);
}
