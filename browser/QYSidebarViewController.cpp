#include "browser/QYSidebarViewController.h"

QYSidebarViewController::QYSidebarViewController(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QYSidebarViewController"));
    setMinimumWidth(120);
}
