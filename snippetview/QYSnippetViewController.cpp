#include "snippetview/QYSnippetViewController.h"

QYSnippetViewController::QYSnippetViewController(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QYSnippetViewController"));
    setMinimumWidth(300);
}
