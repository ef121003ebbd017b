#pragma once

#include <QPointer>
#include <QString>

class QLabel;

class QYPopupAlertManager {
public:
    static QYPopupAlertManager& defaultManager();

    void showSnippetCopiedAlert();
    void showSnippetLinkCopiedAlert();
    void showAlert(const QString& message);

    QString lastMessage() const { return m_lastMessage; }

private:
    QYPopupAlertManager() = default;

    QPointer<QLabel> m_panel;
    QString m_lastMessage;
};
