/*
 * Makes the line edit read-only while a click or Tab still focuses it.
 */
#include "github/UI/QYPublishURLTextField.h"

QYPublishURLTextField::QYPublishURLTextField(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setFocusPolicy(Qt::StrongFocus);
}
