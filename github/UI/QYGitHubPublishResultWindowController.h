#pragma once

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <functional>

class QLabel;
#include "github/UI/QYPublishURLTextField.h"

// The sheet that shows a published gist's web address, with a button to open it and Done.
class QYGitHubPublishResultWindowController : public QDialog {
    Q_OBJECT
public:
    explicit QYGitHubPublishResultWindowController(QWidget* parent = nullptr);

    QString mainMessage() const { return m_mainMessage; }
    void setMainMessage(const QString& message);
    QString htmlURLString() const { return m_htmlURLString; }
    void setHTMLURLString(const QString& address);
    QYPublishURLTextField* textField() const { return m_textField; }

    // Opens the address in the default browser; only web addresses are opened.
    void followLink();
    // Ends the sheet with return code 1.
    void dismissWindow();

    // How links are opened; the default asks the desktop. Tests record them instead.
    void setURLOpener(std::function<bool(const QUrl&)> opener) { m_urlOpener = std::move(opener); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void windowDidBecomeKey();

    QString m_mainMessage;
    QString m_htmlURLString;
    QLabel* m_headline = nullptr;
    QPointer<QYPublishURLTextField> m_textField;
    std::function<bool(const QUrl&)> m_urlOpener;
};
