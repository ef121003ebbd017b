/*
 * Presents the outcome of a publish: a headline and a selectable address, both filled in through
 * setters that keep a copy and update the widget. Open in Browser runs the stored address through
 * a scheme and host check before handing it to a replaceable opener, and leaves the sheet up. Done
 * ends the sheet, and showing it schedules a step that focuses and selects the address, ready to
 * copy.
 */
#include "github/UI/QYGitHubPublishResultWindowController.h"

#include "github/UI/QYPublishURLTextField.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

QYGitHubPublishResultWindowController::QYGitHubPublishResultWindowController(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("QYGitHubPublishResultWindowController"));
    setWindowTitle(QYLocalizedString("Publish Gist"));
    m_urlOpener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    m_headline = new QLabel(this);
    QFont headlineFont = m_headline->font();
    headlineFont.setBold(true);
    m_headline->setFont(headlineFont);
    m_textField = new QYPublishURLTextField(this);
    m_textField->setMinimumWidth(380);
    auto* openButton = new QPushButton(QYLocalizedString("Open in Browser"), this);
    openButton->setObjectName(QStringLiteral("openLinkButton"));
    // Push buttons in a dialog become the default when focused; turning that off leaves Return
    // with Done.
    openButton->setAutoDefault(false);
    auto* doneButton = new QPushButton(QYLocalizedString("Done"), this);
    doneButton->setObjectName(QStringLiteral("doneButton"));
    doneButton->setDefault(true);
    connect(openButton, &QPushButton::clicked, this, &QYGitHubPublishResultWindowController::followLink);
    connect(doneButton, &QPushButton::clicked, this, &QYGitHubPublishResultWindowController::dismissWindow);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(openButton);
    buttons->addStretch();
    buttons->addWidget(doneButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(m_headline);
    layout->addWidget(m_textField);
    layout->addLayout(buttons);
}

void QYGitHubPublishResultWindowController::setMainMessage(const QString& message) {
    m_mainMessage = message;
    m_headline->setText(message);
}

void QYGitHubPublishResultWindowController::setHTMLURLString(const QString& address) {
    m_htmlURLString = address;
    m_textField->setText(address);
}

void QYGitHubPublishResultWindowController::followLink() {
    // The address comes from the server's reply: open it only when it is a web page, never a
    // local file or another program's scheme.
    const QUrl url(m_htmlURLString);
    const QString scheme = url.scheme().toLower();
    // An address without a scheme, such as "gist.github.com/abc", parses as a bare path with an
    // empty host, so it is refused too.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        QY_LOG(warning, github,
               QStringLiteral("Not opening the gist address [%1]: not a web address.").arg(m_htmlURLString));
        return;
    }
    m_urlOpener(url);
}

void QYGitHubPublishResultWindowController::dismissWindow() {
    done(1);
}

void QYGitHubPublishResultWindowController::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The zero timer runs after the show event has been handled, so focus given during showing
    // does not undo the selection. With this as context, the call is dropped if the sheet is
    // destroyed first.
    QTimer::singleShot(0, this, &QYGitHubPublishResultWindowController::windowDidBecomeKey);
}

void QYGitHubPublishResultWindowController::windowDidBecomeKey() {
    // The field is held by a QPointer, which turns null once the field is destroyed.
    if (!m_textField)
        return;
    m_textField->setFocus(Qt::OtherFocusReason);
    m_textField->selectAll();
}
