/*
 * Builds a feedback form and sends what it holds as one multipart POST. The member fields are the
 * truth and the widgets mirror them: the property setters change fields and then call
 * updateControls, while user edits come back through the signal handlers connected in
 * buildInterface. A submission goes from submitFeedback, which validates and may ask about a
 * missing address, to reallySubmitFeedback, which gathers the data and sends it, and ends in
 * handleResponse. The m_sendingData flag spans the sending: it disables the submit button and
 * makes closeEvent refuse to close, so each path out of a submission has to reset it. Failures
 * during sending go through presentError.
 */
#include "app/feedback/QYFeedbackWindowController.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Network/HTTPClient.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/SuppressibleAlertDefaults.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"
#include "QuilleryKit/UI/MainWindowProvider.h"
#include "platform/appkit/SheetQueue.h"
#include "platform/foundation/DispatchQueue.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QTimeZone>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

#ifndef QUILLERY_FEEDBACK_HOST
// A build may define this host itself. It has to expand to a narrow string literal, because the
// constructor passes it to QString::fromUtf8.
#define QUILLERY_FEEDBACK_HOST ""
#endif
#ifndef QUILLERY_SUPPORT_EMAIL
// This must stay a string literal when a build overrides it, since validationMessage wraps it in
// QStringLiteral, which accepts nothing else.
#define QUILLERY_SUPPORT_EMAIL "support@quillery.example"
#endif

namespace {

// Dumps the settings as text between braces, one indented line per key, for example "theme" =
// dark; for a key theme with the value dark. QMap iterates in key order, so equal settings give
// equal text.
QString preferencesDescription() {
    QStringList lines{QStringLiteral("{")};
    const QMap<QString, QString> preferences = QYUserDefaults::standardUserDefaults().allPreferences();
    // Passing key and value to a single arg call fills both places in one pass, so a key that
    // itself contains %2 is not mistaken for a placeholder.
    for (auto it = preferences.cbegin(); it != preferences.cend(); ++it)
        lines.append(QStringLiteral("    \"%1\" = %2;").arg(it.key(), it.value()));
    lines.append(QStringLiteral("}"));
    return lines.join(QLatin1Char('\n'));
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

// The sources are functions rather than stored values, so version, logs, settings and time are
// read when a submission asks for them and not when the window is created.
QYFeedbackWindowController::Sources QYFeedbackWindowController::defaultSources() {
    Sources sources;
    sources.version = [] { return Environment::fullVersionString(); };
    sources.identifier = [] { return Environment::anonymousUserID(); };
    sources.language = [] { return Environment::language(); };
    sources.edition = [] { return Environment::edition(); };
    sources.environmentText = [] { return Environment::stringValue(); };
    sources.logs = [] { return Logger::shared().logsString(); };
    sources.preferences = &preferencesDescription;
    sources.now = [] { return QDateTime::currentDateTimeUtc(); };
    sources.uuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
    sources.boundary = &QYFeedbackWindowController::randomBoundary;
    sources.mainWindow = [] { return MainWindowProvider::mainWindow(); };
    return sources;
}

// buildInterface has to run before any setter, because the setters end in updateControls, which
// dereferences the widgets. The reply address starts switched on only when a non-empty one is
// remembered; otherwise the box is unticked and the field disabled.
QYFeedbackWindowController::QYFeedbackWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window), m_sources(defaultSources()),
      m_feedbackHost(QString::fromUtf8(QUILLERY_FEEDBACK_HOST)), m_client(std::make_unique<HTTPClient>()) {
    setObjectName(QStringLiteral("QYFeedbackWindowController"));
    setWindowTitle(QYLocalizedString("Send Feedback"));
    buildInterface();
    // The window follows the main window's light or dark look.
    if (QWidget* main = m_sources.mainWindow ? m_sources.mainWindow() : nullptr)
        setPalette(main->palette());
    m_doNotIncludeErrorLogs = false;
    setAttachScreenshot(false);
    if (const std::optional<QString> remembered = QYUserDefaults::standardUserDefaults().userEmail();
        remembered && !remembered->isEmpty()) {
        setIncludeEmail(true);
        setEmailAddress(remembered);
    }
    updateControls();
}

QYFeedbackWindowController::~QYFeedbackWindowController() = default;

// Creates the widgets once and wires their signals. The object names let code outside the class
// find controls by name. Initial texts and states that depend on fields are left to
// updateControls.
void QYFeedbackWindowController::buildInterface() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);

    auto* categoryLine = new QHBoxLayout();
    categoryLine->addWidget(new QLabel(QYLocalizedString("Category:"), this));
    m_categoryGroup = new QButtonGroup(this);
    // The button ids are the category ids themselves, the same 0, 1 and 2 that category() switches
    // on, so a clicked id can go straight to setCategoryId.
    for (qint64 id = 0; id < 3; ++id) {
        auto* button = new QRadioButton(this);
        button->setObjectName(QStringLiteral("category%1").arg(id));
        m_categoryGroup->addButton(button, int(id));
        categoryLine->addWidget(button);
    }
    m_categoryGroup->button(0)->setText(QYLocalizedString("General Feedback"));
    m_categoryGroup->button(1)->setText(QYLocalizedString("Bug Report"));
    m_categoryGroup->button(2)->setText(QYLocalizedString("Feature Request"));
    categoryLine->addStretch(1);
    // idClicked is emitted for clicks and not for setChecked, so this handler needs no m_updating
    // guard.
    connect(m_categoryGroup, &QButtonGroup::idClicked, this, [this](int id) { setCategoryId(id); });
    layout->addLayout(categoryLine);

    m_textView = new QPlainTextEdit(this);
    m_textView->setObjectName(QStringLiteral("textView"));
    m_textView->setMinimumSize(460, 200);
    // textChanged also fires when updateControls calls setPlainText; the m_updating test keeps
    // such changes from being written back to the field. Text emptied by the user is stored as no
    // content rather than as an empty string.
    connect(m_textView, &QPlainTextEdit::textChanged, this, [this] {
        if (m_updating)
            return;
        const QString text = m_textView->toPlainText();
        m_feedbackContent = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    });
    layout->addWidget(m_textView, 1);

    auto* emailLine = new QHBoxLayout();
    m_includeEmailBox = new QCheckBox(QYLocalizedString("Reply to:"), this);
    m_includeEmailBox->setObjectName(QStringLiteral("includeEmail"));
    // toggled fires for setChecked too. Without the guard, a refresh that ticks this box would run
    // setIncludeEmail, which replaces the current address with the remembered one.
    connect(m_includeEmailBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_updating)
            setIncludeEmail(on);
    });
    m_emailAddressField = new QLineEdit(this);
    m_emailAddressField->setObjectName(QStringLiteral("emailAddressField"));
    m_emailAddressField->setPlaceholderText(QYLocalizedString("Your email address"));
    // textEdited reports only the user's own edits, so setText in updateControls does not come
    // back here. The address goes directly into the field without a refresh, as the line edit
    // already shows it.
    connect(m_emailAddressField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_emailAddress = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    });
    emailLine->addWidget(m_includeEmailBox);
    emailLine->addWidget(m_emailAddressField, 1);
    layout->addLayout(emailLine);

    m_includeErrorLogsBox = new QCheckBox(QYLocalizedString("Include error logs and preferences"), this);
    m_includeErrorLogsBox->setObjectName(QStringLiteral("includeErrorLogs"));
    // The guard matters here because setIncludeErrorLogs(false) records a lasting refusal by the
    // user, which a mere refresh must not do.
    connect(m_includeErrorLogsBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_updating)
            setIncludeErrorLogs(on);
    });
    layout->addWidget(m_includeErrorLogsBox);

    m_attachScreenshotBox = new QCheckBox(QYLocalizedString("Attach a screenshot"), this);
    m_attachScreenshotBox->setObjectName(QStringLiteral("attachScreenshot"));
    connect(m_attachScreenshotBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_updating)
            setAttachScreenshot(on);
    });
    layout->addWidget(m_attachScreenshotBox);

    // The preview and its two buttons are children of this frame, so updateControls can show or
    // hide the whole area through one widget.
    m_screenBox = new QFrame(this);
    m_screenBox->setObjectName(QStringLiteral("screenBox"));
    m_screenBox->setFrameShape(QFrame::StyledPanel);
    auto* screenLayout = new QHBoxLayout(m_screenBox);
    m_screenshotView = new QLabel(m_screenBox);
    m_screenshotView->setAlignment(Qt::AlignCenter);
    m_screenshotView->setMinimumWidth(180);
    screenLayout->addWidget(m_screenshotView, 1);
    auto* screenButtons = new QVBoxLayout();
    auto* current = new QPushButton(QYLocalizedString("Use Current Window"), m_screenBox);
    current->setObjectName(QStringLiteral("useCurrentScreenshot"));
    connect(current, &QPushButton::clicked, this, [this] { useCurrentScreenshot(); });
    auto* clipboard = new QPushButton(QYLocalizedString("Paste from Clipboard"), m_screenBox);
    clipboard->setObjectName(QStringLiteral("importFromClipboard"));
    connect(clipboard, &QPushButton::clicked, this, [this] { importFromClipboard(); });
    screenButtons->addWidget(current);
    screenButtons->addWidget(clipboard);
    screenButtons->addStretch(1);
    screenLayout->addLayout(screenButtons);
    layout->addWidget(m_screenBox);

    auto* bottom = new QHBoxLayout();
    m_progressIndicator = new QProgressBar(this);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setRange(0, 100);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setMaximumWidth(160);
    bottom->addWidget(m_progressIndicator);
    bottom->addStretch(1);
    m_submitButton = new QPushButton(QYLocalizedString("Submit"), this);
    m_submitButton->setObjectName(QStringLiteral("submitFeedback"));
    m_submitButton->setDefault(true);
    connect(m_submitButton, &QPushButton::clicked, this, [this] { submitFeedback(); });
    bottom->addWidget(m_submitButton);
    layout->addLayout(bottom);
}

// Pushes the fields into the widgets and must be called after a field that a control shows has
// changed. m_updating is held for the whole run so that the handlers triggered by setChecked and
// setPlainText return at once instead of changing fields or calling back into this method.
void QYFeedbackWindowController::updateControls() {
    m_updating = true;
    // button() returns null for an id outside 0 to 2; the earlier radio button then stays checked
    // while category() gives "Unknown".
    if (QAbstractButton* button = m_categoryGroup->button(int(m_categoryId)))
        button->setChecked(true);
    // The text is replaced only when it differs, because setPlainText resets the cursor and the
    // undo history, which would disturb someone typing when another control triggers a refresh.
    if (m_textView->toPlainText() != m_feedbackContent.value_or(QString()))
        m_textView->setPlainText(m_feedbackContent.value_or(QString()));
    m_textView->setPlaceholderText(m_categoryId == 1 ? bugReportPlaceholderString() : QString());
    m_includeEmailBox->setChecked(m_includeEmail);
    m_emailAddressField->setEnabled(m_includeEmail);
    if (m_emailAddressField->text() != m_emailAddress.value_or(QString()))
        m_emailAddressField->setText(m_emailAddress.value_or(QString()));
    m_includeErrorLogsBox->setChecked(m_includeErrorLogs);
    m_attachScreenshotBox->setChecked(m_attachScreenshot);
    m_screenBox->setVisible(m_attachScreenshot);
    // The fixed height equals the amount by which setAttachScreenshot changes the window height,
    // so the two must keep using the same constant.
    m_screenBox->setFixedHeight(m_attachScreenshot ? screenBoxHeight : 0);
    // Only the preview is scaled; m_screenshot keeps its full size for sending. The picture is
    // fitted inside 220 by 110 with its proportions kept: one of 1440 by 900 is limited by its
    // height and becomes 176 by 110.
    m_screenshotView->setPixmap(m_screenshot.isNull()
                                    ? QPixmap()
                                    : QPixmap::fromImage(m_screenshot.scaled(220, 110, Qt::KeepAspectRatio,
                                                                             Qt::SmoothTransformation)));
    m_submitButton->setEnabled(!m_sendingData);
    m_progressIndicator->setVisible(m_sendingData);
    m_updating = false;
}

void QYFeedbackWindowController::showWindow() {
    // The position is chosen on the first showing only, so later calls leave the window where the
    // user moved it. adjustSize comes first because the placing uses width().
    if (!m_placed) {
        m_placed = true;
        adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            // Centres the window horizontally and puts its top an eighth of the way down. In an
            // available area of 1440 by 900 at the origin, a window 500 wide lands at x = (1440 -
            // 500) / 2 = 470 and y = 900 / 8 = 112.
            const QRect area = screen->availableGeometry();
            move(area.x() + (area.width() - width()) / 2, area.y() + area.height() / 8);
        }
    }
    show();
    raise();
    activateWindow();
}

QString QYFeedbackWindowController::category() const {
    switch (m_categoryId) {
    case 0: return QYLocalizedString("General Feedback");
    case 1: return QYLocalizedString("Bug Report");
    case 2: return QYLocalizedString("Feature Request");
    default: return QYLocalizedString("Unknown");
    }
}

QString QYFeedbackWindowController::bugReportPlaceholderString() {
    return QYLocalizedString("Please include a clear description of the problem and a step-by-step set of "
                             "instructions to reproduce the problem (if possible).");
}

// Choosing a bug report switches the error logs on, unless the user has switched them off before
// in this window. After bug report, untick, general feedback and bug report again, the logs stay
// off. Leaving the bug report category does not switch them off by itself.
void QYFeedbackWindowController::setCategoryId(qint64 categoryId) {
    m_categoryId = categoryId;
    if (categoryId == 1 && !m_doNotIncludeErrorLogs)
        m_includeErrorLogs = true;
    updateControls();
}

void QYFeedbackWindowController::setSendingData(bool sending) {
    // The window cannot be closed while a submission is on its way (see closeEvent).
    m_sendingData = sending;
    if (sending)
        m_progressIndicator->setRange(0, 0);
    updateControls();
}

// Overwrites the address in both directions: switching on loads the remembered one, which may be
// absent, and switching off drops whatever was typed. Code that has to keep a typed address must
// set m_includeEmail directly, as the alert callback in submitFeedback does.
void QYFeedbackWindowController::setIncludeEmail(bool include) {
    m_includeEmail = include;
    m_emailAddress = include ? QYUserDefaults::standardUserDefaults().userEmail() : std::nullopt;
    updateControls();
}

// Switching the logs off also sets m_doNotIncludeErrorLogs, which nothing here clears again; it
// stops setCategoryId from turning them back on. Switching them on by hand still works.
void QYFeedbackWindowController::setIncludeErrorLogs(bool include) {
    m_includeErrorLogs = include;
    if (!include)
        m_doNotIncludeErrorLogs = true;
    updateControls();
}

void QYFeedbackWindowController::setAttachScreenshot(bool attach) {
    // Compared before the assignment, because setting the same value again must not resize the
    // window a second time. With the area 140 high, a visible window of height 500 becomes 640
    // when it is switched on, and returns to 500 when switched off unless the minimum size hint is
    // larger. The stored picture survives switching off.
    const bool changed = attach != m_attachScreenshot;
    m_attachScreenshot = attach;
    updateControls();
    // The top edge stays where it is: the window grows or shrinks downwards by the area.
    if (changed && isVisible())
        resize(width(), qMax(minimumSizeHint().height(), height() + (attach ? screenBoxHeight : -screenBoxHeight)));
}

void QYFeedbackWindowController::setEmailAddress(const std::optional<QString>& address) {
    m_emailAddress = address;
    updateControls();
}

void QYFeedbackWindowController::setFeedbackContent(const std::optional<QString>& content) {
    m_feedbackContent = content;
    updateControls();
}

void QYFeedbackWindowController::setScreenshot(const QImage& image) {
    m_screenshot = image;
    updateControls();
}

QImage QYFeedbackWindowController::screenCacheImageForView(QWidget* view) {
    // Only the view's own window is drawn: the pixels of the view as it shows now.
    return view ? view->grab().toImage() : QImage();
}

void QYFeedbackWindowController::useCurrentScreenshot(QObject*) {
    // With no main window to draw, the picture chosen earlier stays in place.
    QWidget* main = m_sources.mainWindow ? m_sources.mainWindow() : nullptr;
    if (main)
        setScreenshot(screenCacheImageForView(main));
}

// A clipboard without a usable image leaves the current screenshot alone.
void QYFeedbackWindowController::importFromClipboard(QObject*) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return;
    // The stored picture is a deep copy, so its pixels do not depend on the buffer behind the
    // clipboard's image.
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (!image.isNull())
        setScreenshot(image.copy());
}

// Returns the first problem found: address too long, then content too long, then content empty.
// Lengths are QString sizes, so they count UTF-16 units, and a character outside the basic plane
// counts as two. Exactly 200 and exactly 5000 still pass. An address without an @ is no error
// here; submitFeedback asks about it instead.
QString QYFeedbackWindowController::validationMessage(const std::optional<QString>& email,
                                                      const std::optional<QString>& content) {
    if (email.value_or(QString()).size() > maximumEmailLength)
        return QYLocalizedString("Email address must not exceed 200 characters length.");
    const qsizetype contentLength = content.value_or(QString()).size();
    if (contentLength > maximumContentLength)
        return QYLocalizedString("Feedback content must not exceed 5000 characters length. If you have special "
                                 "requests, please send an email to ") +
               QStringLiteral(QUILLERY_SUPPORT_EMAIL) + QLatin1Char('.');
    if (contentLength == 0)
        return QYLocalizedString("Feedback content must not be empty.");
    return QString();
}

// Checks only what the user entered; the diagnostic text and logs are added later and do not count
// towards the length limit. A validation failure is logged, shown and signalled, and sending never
// begins, so m_sendingData is not touched.
void QYFeedbackWindowController::submitFeedback(QObject*) {
    const QString message = validationMessage(m_emailAddress, m_feedbackContent);
    if (!message.isEmpty()) {
        const platform::Error error = errorWithCode(174, QYLocalizedString("Feedback not submitted."), message);
        QY_LOG(error, general, userDescription(error));
        presentModalForWindow(error, this);
        emit submissionFinished(error);
        return;
    }
    if (SuppressibleAlertDefaults::shared().sendFeedbackWithoutEmail()) {
        reallySubmitFeedback();
        return;
    }
    // Containing an @ is the whole test for an address that can be sent without asking. An absent
    // one, an empty one or plain text such as "bob" leads to the alert.
    const QString address = m_emailAddress.value_or(QString());
    if (!address.isEmpty() && address.contains(u'@')) {
        reallySubmitFeedback();
        return;
    }
    QMessageBox* alert = AlertQuillery::warning(
        QYLocalizedString("Send feedback without entering your email?"),
        QYLocalizedString("We will not be able to respond if you do not provide a valid email address."),
        QYLocalizedString("Submit Anyway"), QYLocalizedString("Go Back"), this);
    alert->setObjectName(QStringLiteral("FeedbackWithoutEmailAlert"));
    alert->setCheckBox(new QCheckBox(QYLocalizedString("Do not show this message again"), alert));
    // The callback runs after the user has answered, when this window may already be destroyed;
    // the QPointer is then null and the callback does nothing.
    QPointer<QYFeedbackWindowController> self(this);
    platform::SheetQueue::present(alert, this, [self, alert] {
        if (!self)
            return;
        // The choice to suppress the question is stored whichever button was pressed, so it also
        // holds after "Go Back".
        if (alert->checkBox()->isChecked())
            SuppressibleAlertDefaults::shared().setSendFeedbackWithoutEmail(true);
        if (AlertQuillery::alertResponse(alert) == AlertQuillery::FirstButtonReturn) {
            self->reallySubmitFeedback();
            return;
        }
        // Back to the address: a typed one stays; an empty field gets the remembered one.
        const std::optional<QString> typed = self->m_emailAddress;
        // The field is set directly because setIncludeEmail would replace the typed address with
        // the remembered one.
        self->m_includeEmail = true;
        if (!typed || typed->isEmpty())
            self->m_emailAddress = QYUserDefaults::standardUserDefaults().userEmail();
        // This refresh enables the address field, and it has to come before setFocus, which has no
        // effect on a disabled widget.
        self->updateControls();
        self->m_emailAddressField->setFocus(Qt::OtherFocusReason);
    });
}

// The difference is taken in milliseconds and then rounded: 1.5 seconds after the reference gives
// 2, and 1.5 seconds before it gives -2.
qint64 QYFeedbackWindowController::referenceTimestamp(const QDateTime& date) {
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const double seconds = double(reference.msecsTo(date)) / 1000.0;
    return qint64(std::round(seconds));
}

QByteArray QYFeedbackWindowController::randomBoundary() {
    QRandomGenerator* random = QRandomGenerator::system();
    // Each 32-bit number is padded to eight digits, so 0x1A2B becomes 00001A2B and the boundary
    // always ends in sixteen hex digits.
    const auto hex = [](quint32 value) { return QByteArray::number(value, 16).toUpper().rightJustified(8, '0'); };
    return "Boundary+" + hex(random->generate()) + hex(random->generate());
}

// Each part opens with two dashes, the boundary and CR LF, and a blank line separates its headers
// from its value. The last boundary also ends in two dashes, which marks the end of the body. The
// boundary must be the one named in the Content-Type header, or the receiver cannot split the
// parts.
QByteArray QYFeedbackWindowController::multipartBody(const QList<QPair<QString, QString>>& fields,
                                                     const QByteArray& jpeg, const QByteArray& boundary) {
    QList<QPair<QString, QString>> sorted = fields;
    // The case-sensitive sort puts the fields of formFields in the order Category, Content,
    // Edition, Email, Identifier, Language, Timestamp, UUID, Version. Being stable, it keeps
    // fields of equal name in the order given.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return QString::compare(a.first, b.first, Qt::CaseSensitive) < 0;
    });
    QByteArray body;
    for (const auto& field : sorted) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + field.first.toUtf8() + "\"\r\n\r\n";
        body += field.second.toUtf8() + "\r\n";
    }
    if (!jpeg.isEmpty()) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"Screenshot\"; filename=\"screen.jpeg\"\r\n";
        body += "Content-Type: image/jpeg\r\n\r\n";
        body += jpeg + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

// Three replacements run one after the other over a copy of the text. The inserted <redacted>
// starts with a character that the two later patterns do not accept as part of a value, so they do
// not rework it.
QString QYFeedbackWindowController::redactedLogs(const QString& logs) {
    // Keeps the name and the separator and replaces the value: password=abc becomes
    // password=<redacted>. A scheme word before the value is consumed with it, so "Authorization:
    // Bearer abc" becomes "Authorization: <redacted>"; otherwise the match would stop after
    // "Bearer" and leave abc in the text.
    static const QRegularExpression named(
        QStringLiteral("(?i)\\b((?:access[_-]?|refresh[_-]?|oauth[_-]?|auth[_-]?|api[_-]?|bearer[_-]?)?token|"
                       "authorization|password|passwd|secret|client[_-]?secret|api[_-]?key)"
                       "(\"?\\s*[:=]\\s*\"?)(?:bearer\\s+|token\\s+|basic\\s+)?[^\\s\"',;&]+"));
    // Catches a scheme word followed by a value with no name in front. The minimum of eight
    // characters leaves ordinary phrases such as "basic usage" as they are.
    static const QRegularExpression scheme(QStringLiteral("(?i)\\b(bearer|basic)\\s+[A-Za-z0-9._~+/=-]{8,}"));
    static const QRegularExpression githubToken(
        QStringLiteral("\\b(?:gh[pousr]_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{20,})\\b"));
    QString text = logs;
    text.replace(named, QStringLiteral("\\1\\2<redacted>"));
    text.replace(scheme, QStringLiteral("\\1 <redacted>"));
    text.replace(githubToken, QStringLiteral("<redacted>"));
    return text;
}

// A null image gives empty data, which multipartBody takes as a sign to leave out the screenshot
// part. The conversion to RGB32 drops the alpha channel, which JPEG cannot store.
QByteArray QYFeedbackWindowController::jpegData(const QImage& image) {
    if (image.isNull())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPG", 50);
    return data;
}

std::optional<QUrl> QYFeedbackWindowController::feedbackURL() const {
    if (m_feedbackHost.trimmed().isEmpty())
        return std::nullopt;
    QUrl url(QStringLiteral("https://") + m_feedbackHost.trimmed() + feedbackPath, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.path() != feedbackPath || url.hasQuery() ||
        !url.userInfo().isEmpty())
        return std::nullopt;
    // Only a service on this machine (tests) is spoken to in the clear.
    if (isLoopbackHost(url.host()))
        url.setScheme(QStringLiteral("http"));
    return url;
}

// The order here does not matter, since multipartBody sorts by name. The source functions used
// must be set, because calling an empty std::function throws.
QList<QPair<QString, QString>> QYFeedbackWindowController::formFields(const QString& content, const QString& timestamp,
                                                                      const QString& uuid) const {
    // An absent address is sent as the text "(null)", so the Email field is present in every
    // submission.
    const auto text = [](const std::optional<QString>& value) {
        return value ? *value : QStringLiteral("(null)");
    };
    return {
        {QStringLiteral("Version"), m_sources.version()},
        {QStringLiteral("Category"), category()},
        {QStringLiteral("Content"), content},
        {QStringLiteral("Email"), text(m_emailAddress)},
        {QStringLiteral("Timestamp"), timestamp},
        {QStringLiteral("Identifier"), m_sources.identifier()},
        {QStringLiteral("Language"), m_sources.language()},
        {QStringLiteral("Edition"), m_sources.edition()},
        {QStringLiteral("UUID"), uuid},
    };
}

// Does no validation of its own. The address is remembered first, whatever the outcome of the
// sending; submitting without one clears the remembered address.
void QYFeedbackWindowController::reallySubmitFeedback() {
    const QString address = m_emailAddress.value_or(QString());
    QYUserDefaults::standardUserDefaults().setUserEmail(address.isEmpty() ? std::nullopt
                                                                          : std::optional<QString>(address));
    // From here on the window refuses to close and the submit button is disabled, until the
    // missing-address branch below or handleResponse resets the flag.
    setSendingData(true);

    const QString timestamp = QString::number(referenceTimestamp(m_sources.now()));
    QString content = m_feedbackContent.value_or(QString()) + QStringLiteral("\n\n") + m_sources.environmentText();
    if (m_includeErrorLogs) {
        // Both texts go in through one arg call, so a %2 that happens to occur in the logs is left
        // alone and not replaced by the preferences.
        content += QStringLiteral("\n\n--- Begin Quillery Error Log ---\n%1\n\n--- Begin Quillery Preferences ---\n%2")
                       .arg(redactedLogs(m_sources.logs()), m_sources.preferences());
    }
    const QString uuid = m_sources.uuid();
    // A screenshot goes only while the screenshot area shows it.
    const QByteArray jpeg = m_attachScreenshot ? jpegData(m_screenshot) : QByteArray();

    const std::optional<QUrl> url = feedbackURL();
    // The flag is reset before the error is presented, so the window can be used and closed again.
    // Nothing is sent, and the last request body stays that of the earlier submission.
    if (!url) {
        setSendingData(false);
        const platform::Error underlying = errorWithCode(
            HTTPClient::URLErrorBadURL, QYLocalizedString("No feedback service is configured for this build."));
        presentError(errorWithCode(175, QYLocalizedString("Couldn’t submit feedback."), userDescription(underlying),
                                   QString(), underlying),
                     QStringLiteral("Submit feedback failed; cannot generate a NSMutableURLRequest. %1"));
        return;
    }

    const QByteArray boundary = m_sources.boundary();
    HTTPClient::Request request;
    request.method = "POST";
    request.url = url->toString(QUrl::FullyEncoded);
    request.body = multipartBody(formFields(content, timestamp, uuid), jpeg, boundary);
    request.headers.append({"Content-Type", "multipart/form-data; boundary=" + boundary});
    request.reader = HTTPClient::jsonReader();
    // The client's callbacks hold a QPointer rather than the bare pointer, so they do nothing if
    // the window no longer exists when they run.
    QPointer<QYFeedbackWindowController> self(this);
    request.uploadProgress = [self](qint64 sent, qint64 total) {
        if (self)
            self->uploadProgress(sent, total);
    };
    // Recorded before sending, so the values are already there when a callback runs, and they
    // remain even if the request fails.
    m_lastRequestBody = request.body;
    m_lastContentType = request.headers.last().second;
    m_progressIndicator->setRange(0, 0);
    m_client->send(request, [self](const HTTPClientResponse& response) {
        if (self)
            self->handleResponse(response);
    });
}

void QYFeedbackWindowController::uploadProgress(qint64 sent, qint64 total) {
    const double percent = double(sent) / double(total) * 100.0;
    // At 500 of 1000 bytes the bar shows 50. Above 99.9, as with 9995 of 10000, it turns into a
    // busy indicator, because the upload is practically done and only the reply is awaited.
    if (percent > 99.9) {
        m_progressIndicator->setRange(0, 0);
    } else {
        m_progressIndicator->setRange(0, 100);
        m_progressIndicator->setValue(int(percent));
    }
}

// logFormat must contain one %1, which takes the description of the error. The signal carries the
// same error that is shown to the user.
void QYFeedbackWindowController::presentError(const platform::Error& error, const QString& logFormat) {
    QY_LOG(error, general, logFormat.arg(userDescription(error)));
    presentModalForWindow(error, this);
    emit submissionFinished(error);
}

// Rules out failures from the outside in: the transport, then the shape of the reply, then its
// success flag. The sending flag is cleared before anything else, so each outcome leaves a window
// that can be closed.
void QYFeedbackWindowController::handleResponse(const HTTPClientResponse& response) {
    setSendingData(false);
    if (!response.succeeded()) {
        presentError(errorWithCode(178, QYLocalizedString("Couldn’t submit feedback."),
                                   userDescription(response.error), QString(), response.error),
                     QStringLiteral("Submit feedback failed; network failure. %1"));
        return;
    }
    // Only a reply parsed into a QVariantMap counts; a list, a plain value or no value at all is
    // reported as an invalid response.
    if (response.responseObject.typeId() != QMetaType::QVariantMap) {
        presentError(errorWithCode(177, QYLocalizedString("Couldn’t submit feedback."),
                                   QYLocalizedString("Invalid response received from server.")),
                     QStringLiteral("Submit feedback failed; no valid site response. %1"));
        return;
    }
    const QVariantMap reply = response.responseObject.toMap();
    // A missing success key yields an invalid QVariant, which converts to false, so such a reply
    // counts as a refusal by the server.
    if (!reply.value(QStringLiteral("success")).toBool()) {
        const QVariant message = reply.value(QStringLiteral("message"));
        presentError(errorWithCode(176, QYLocalizedString("Couldn’t submit feedback."),
                                   message.isValid() ? message.toString() : QString()),
                     QStringLiteral("Submit feedback failed; server returned error. %1"));
        return;
    }
    QMessageBox* alert = AlertQuillery::informative(QYLocalizedString("Thank you"),
                                                    QYLocalizedString("We’ve received your feedback."), this);
    alert->setObjectName(QStringLiteral("FeedbackThankYouAlert"));
    QPointer<QYFeedbackWindowController> self(this);
    // Text and picture are kept until the alert has been answered, then cleared shortly before
    // closing. The category and the address remain for the next use. The pointer is tested inside
    // the delayed step, because the window may disappear during the wait.
    platform::SheetQueue::present(alert, this, [self] {
        platform::MainQueue::asyncAfter(300ms, [self] {
            if (!self)
                return;
            self->setFeedbackContent(std::nullopt);
            self->setScreenshot(QImage());
            self->close();
        });
    });
    emit submissionFinished(platform::Error());
}

void QYFeedbackWindowController::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open, and this applies to close() called from code just
    // as to the user's close button.
    if (m_sendingData) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
