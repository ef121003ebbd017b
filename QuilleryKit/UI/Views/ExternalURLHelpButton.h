#pragma once

#include <QToolButton>

// A round help button that opens one of the program's help pages, named by its "tag" property
// (an ExternalPage raw value). A press that ends outside the button opens the page all the same.
class ExternalURLHelpButton : public QToolButton {
    Q_OBJECT
public:
    explicit ExternalURLHelpButton(QWidget* parent = nullptr);

    void setTag(int tag);
    int tag() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // A left-button press on the button is being tracked (the button may no longer look down:
    // the pointer left it).
    bool m_tracking = false;
};
