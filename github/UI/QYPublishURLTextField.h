#pragma once

#include <QLineEdit>

// The address field of the publish result: not editable, yet it takes the focus, so the address
// can be selected and copied.
class QYPublishURLTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit QYPublishURLTextField(QWidget* parent = nullptr);
    bool acceptsFirstResponder() const { return true; }
};
