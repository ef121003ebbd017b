#pragma once

#include <QObject>

class QYMenubarPanelController : public QObject {
    Q_OBJECT
public:
    explicit QYMenubarPanelController(QObject* parent = nullptr);

    qint64 currentPane() const { return m_currentPane; }
    void setCurrentPane(qint64 pane) { m_currentPane = pane; }

private:
    qint64 m_currentPane = 0;
};
