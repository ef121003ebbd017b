#pragma once

#include "QuilleryKit/UI/Views/ToolbarButton.h"

// A toolbar button with a pull-down arrow beside its image; the image moves left to make room.
class ToolbarPulldownButton : public ToolbarButton {
    Q_OBJECT
    Q_PROPERTY(double pullDownIndicatorOffset READ pullDownIndicatorOffset WRITE setPullDownIndicatorOffset)
    Q_PROPERTY(double pullDownImageOffset READ pullDownImageOffset WRITE setPullDownImageOffset)
public:
    explicit ToolbarPulldownButton(QWidget* parent = nullptr);

    double pullDownIndicatorOffset() const { return m_indicatorOffset; }
    void setPullDownIndicatorOffset(double offset);
    double pullDownImageOffset() const { return m_imageOffset; }
    void setPullDownImageOffset(double offset);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_indicatorOffset = 0;
    double m_imageOffset = 0;
};
