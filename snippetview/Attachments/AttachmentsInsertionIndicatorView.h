#pragma once

#include <QPainterPath>
#include <QWidget>

// The drop marker of the attachments strip: a small ring over a thin bar, 8 by 30 points, in the
// theme's accent colour.
class AttachmentsInsertionIndicatorView : public QWidget {
    Q_OBJECT
public:
    explicit AttachmentsInsertionIndicatorView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPainterPath m_tipPath;
    QPainterPath m_linePath;
};
