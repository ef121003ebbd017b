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
    void mouseReleaseEvent(QMouseEvent* event) override;
};
