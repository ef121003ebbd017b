/*
 * Runs the sheet that publishes a snippet as a new gist or updates its existing one. One of the
 * two prepare methods must come first: it stores the snippet, derives a name and description from
 * it and picks the controls for that mode. Create or Update then starts a client request under a
 * fresh task id, and its reply either presents a wrapped error and leaves the sheet open, or
 * records the gist on the snippet and shows the result sheet. Two flags, working and interaction
 * prevented, decide which controls are enabled. The sheet ends with 1 after a success and 0 after
 * a cancel.
 */
#include "github/UI/QYGitHubPublishWindowController.h"

#include "github/QYGitHubClient.h"
#include "github/UI/QYGitHubPublishResultWindowController.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"
#include "library/QYSnippet.h"
#include "platform/appkit/SheetQueue.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// The author line that the gist import writes into a fragment's note: "Author: ", one word, a
// blank and a web address in parentheses. The address part is a liberal matcher of web
// addresses, case-insensitive from "(?i)" on.
const QRegularExpression& authorLinePattern() {
    static const QRegularExpression pattern(
        QStringLiteral(
            R"re(^Author: \S{1,} \((?i)\b((?:[a-z][\w-]+:(?:/{1,3}|[a-z0-9%])|www\d{0,3}[.]|[a-z0-9.\-]+[.][a-z]{2,4}/)(?:[^\s()<>]+|\(([^\s()<>]+|(\([^\s()<>]+\)))*\))+(?:\(([^\s()<>]+|(\([^\s()<>]+\)))*\)|[^\s)re") +
            QChar(u'`') + QStringLiteral(R"re(!()\[\]{};:')re") + QChar(u'"') +
            QStringLiteral(R"re(.,<>?«»“”‘’]))\))re"),
        QRegularExpression::MultilineOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

} // namespace

// A null client selects the shared one. The controls are built here, so the setters and prepare
// methods can use them without null checks.
QYGitHubPublishWindowController::QYGitHubPublishWindowController(QWidget* parent, QYGitHubClient* client)
    : QDialog(parent), m_client(client ? client : &QYGitHubClient::sharedClient()) {
    windowDidLoad();
}

QYGitHubPublishWindowController::~QYGitHubPublishWindowController() {
    // A sheet that goes away with requests running wants none of their replies.
    for (const QString& task : std::as_const(m_ongoingTaskUUIDSet))
        m_client->stopTaskWithUUID(task);
}

void QYGitHubPublishWindowController::windowDidLoad() {
    setObjectName(QStringLiteral("QYGitHubPublishWindowController"));
    setWindowTitle(QYLocalizedString("Publish Gist"));

    m_nameField = new QLineEdit(this);
    m_nameField->setObjectName(QStringLiteral("gistNameField"));
    m_nameField->setMinimumWidth(360);
    m_descriptionField = new QLineEdit(this);
    m_descriptionField->setObjectName(QStringLiteral("gistDescriptionField"));
    m_descriptionField->setPlaceholderText(QYLocalizedString("Description (optional)"));
    m_secretCheckBox = new QCheckBox(QYLocalizedString("Create secret gist"), this);
    m_secretCheckBox->setObjectName(QStringLiteral("secretCheckBox"));
    m_progress = new QProgressBar(this);
    // Equal minimum and maximum make the bar a busy indicator, as the request reports no progress
    // here.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(80);
    m_progress->setMaximumHeight(12);
    m_cancelButton = new QPushButton(QYLocalizedString("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Without this, Cancel would become the default button on taking focus, and Return would drop
    // the publish.
    m_cancelButton->setAutoDefault(false);
    m_createButton = new QPushButton(QYLocalizedString("Create"), this);
    m_createButton->setObjectName(QStringLiteral("createButton"));
    m_createButton->setDefault(true);
    m_updateButton = new QPushButton(QYLocalizedString("Update"), this);
    m_updateButton->setObjectName(QStringLiteral("updateButton"));
    m_updateButton->setDefault(true);

    // textEdited fires for typing but not for setText, so the setters must store the value
    // themselves, and they cause no echo back through these connections.
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString& text) { m_gistName = text; });
    connect(m_descriptionField, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_gistDescription = text; });
    connect(m_secretCheckBox, &QCheckBox::toggled, this, [this](bool on) { m_createSecretGist = on; });
    connect(m_createButton, &QPushButton::clicked, this, &QYGitHubPublishWindowController::createNewGist);
    connect(m_updateButton, &QPushButton::clicked, this,
            &QYGitHubPublishWindowController::updateExistingGist);
    connect(m_cancelButton, &QPushButton::clicked, this, &QYGitHubPublishWindowController::cancelPublish);

    auto* form = new QFormLayout;
    form->addRow(QYLocalizedString("Gist name:"), m_nameField);
    form->addRow(QYLocalizedString("Description:"), m_descriptionField);
    form->addRow(QString(), m_secretCheckBox);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_progress);
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_createButton);
    buttons->addWidget(m_updateButton);
    // Kept in a member because prepare resizes it for each mode; the layout owns it once it is
    // added.
    m_descriptionSpacer =
        new QSpacerItem(0, m_descriptionBottomSpace, QSizePolicy::Minimum, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    // With no automatic spacing, the gap above the buttons comes from the spacer alone, and its
    // height is exactly what prepare asks for.
    layout->setSpacing(0);
    auto* title = new QLabel(QYLocalizedString("Publish Snippet as GitHub Gist"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    layout->addSpacing(12);
    layout->addLayout(form);
    layout->addSpacerItem(m_descriptionSpacer);
    layout->addLayout(buttons);

    m_resultWindowController = new QYGitHubPublishResultWindowController(this);
    updateControls();
}

// Shared part of both modes. The snippet must not be null, because its name is read straight away.
// The flags are reset directly, without refreshing the controls, so each caller has to finish with
// updateControls once it has chosen what to hide. The secret choice is left as it was.
void QYGitHubPublishWindowController::prepare(const std::shared_ptr<QYSnippet>& snippet,
                                              const QString& proposedDescription, int bottomSpace) {
    m_descriptionBottomSpace = bottomSpace;
    m_descriptionSpacer->changeSize(0, bottomSpace, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A layout does not notice changeSize by itself; it must be invalidated to pick up the new
    // height.
    if (layout())
        layout()->invalidate();
    m_representedSnippet = snippet;
    setGistDescription(gistDescriptionFromProposal(proposedDescription));
    setGistName(gistNameFromSnippet(*snippet));
    m_isWorking = false;
    m_preventUserInteraction = false;
}

// Visibility is settled before updateControls, which skips hidden controls. That is why the hidden
// Update button is disabled by hand here.
void QYGitHubPublishWindowController::prepareCreateWindowWithSnippet(
    const std::shared_ptr<QYSnippet>& snippet, const QString& proposedDescription) {
    prepare(snippet, proposedDescription, 46);
    m_updateButton->setHidden(true);
    m_updateButton->setEnabled(false);
    m_createButton->setHidden(false);
    m_secretCheckBox->setHidden(false);
    updateControls();
}

// The secret checkbox goes away along with Create, because the update request takes no secret
// flag. Both are disabled explicitly, as updateControls will not touch them while hidden.
void QYGitHubPublishWindowController::prepareUpdateWindowWithSnippet(
    const std::shared_ptr<QYSnippet>& snippet, const QString& proposedDescription) {
    prepare(snippet, proposedDescription, 20);
    m_createButton->setHidden(true);
    m_createButton->setEnabled(false);
    m_secretCheckBox->setHidden(true);
    m_secretCheckBox->setEnabled(false);
    m_updateButton->setHidden(false);
    updateControls();
}

// The completion may be empty. It receives the dialog's result code, read when the queue reports
// the sheet's end.
void QYGitHubPublishWindowController::beginSheet(QWidget* window, std::function<void(int)> completion) {
    platform::SheetQueue::present(this, window, [this, completion = std::move(completion)] {
        if (completion)
            completion(result());
    });
}

// Appends the first extension of the first fragment's language unless the title already ends in
// one of that language's extensions. With extensions "py" and "pyw", "Sort" becomes "Sort.py" and
// "Sort.pyw" stays as it is, while "Sort.PY" becomes "Sort.PY.py" because case counts. Without a
// fragment, language or extension the title is used unchanged.
QString QYGitHubPublishWindowController::gistNameFromSnippet(const QYSnippet& snippet) {
    const QString title = snippet.title();
    const auto first = snippet.fragmentAtIndex(0);
    const QStringList extensions =
        first && first->language() ? first->language()->fileExtensions() : QStringList();
    for (const QString& extension : extensions)
        if (title.endsWith(u'.' + extension, Qt::CaseSensitive))
            return title;
    if (!extensions.isEmpty())
        return title + u'.' + extensions.first();
    return title;
}

QString QYGitHubPublishWindowController::gistDescriptionFromProposal(const QString& proposal) {
    QString text = proposal.isNull() ? QStringLiteral("") : proposal;
    const QRegularExpressionMatch match = authorLinePattern().match(text);
    if (match.hasMatch()) {
        text.remove(match.capturedStart(), match.capturedLength());
        text = text.trimmed();
    }
    text.replace(u'\n', u' ');
    return text;
}

void QYGitHubPublishWindowController::setGistName(const QString& name) {
    m_gistName = name;
    // setText moves the cursor and clears the undo history, so it is skipped when the field
    // already shows this text.
    if (m_nameField->text() != name)
        m_nameField->setText(name);
}

void QYGitHubPublishWindowController::setGistDescription(const QString& description) {
    m_gistDescription = description;
    if (m_descriptionField->text() != description)
        m_descriptionField->setText(description);
}

void QYGitHubPublishWindowController::setCreateSecretGist(bool secret) {
    // toggled is emitted only when the box changes state, so the member is set directly as well.
    m_createSecretGist = secret;
    m_secretCheckBox->setChecked(secret);
}

void QYGitHubPublishWindowController::setWorking(bool working) {
    m_isWorking = working;
    updateControls();
}

void QYGitHubPublishWindowController::setPreventUserInteraction(bool prevent) {
    m_preventUserInteraction = prevent;
    updateControls();
}

// Derives the enabled states from the two flags; call it after changing either flag or the mode.
void QYGitHubPublishWindowController::updateControls() {
    const bool editable = !m_isWorking && !m_preventUserInteraction;
    m_progress->setVisible(m_isWorking);
    m_nameField->setEnabled(editable);
    m_descriptionField->setEnabled(editable);
    // isHidden reports an explicit hide, even before the sheet is on screen. isVisible would be
    // false at that stage, and the prepare methods would leave these controls unrefreshed.
    if (!m_secretCheckBox->isHidden())
        m_secretCheckBox->setEnabled(editable);
    if (!m_createButton->isHidden())
        m_createButton->setEnabled(editable);
    if (!m_updateButton->isHidden())
        m_updateButton->setEnabled(editable);
    // Cancel stays usable while a request runs, so that the request can be stopped; it is locked
    // only when interaction is prevented.
    m_cancelButton->setEnabled(!m_preventUserInteraction);
}

// The id goes into the set before the request starts, so cancelPublish and the destructor can stop
// it. Each call must be matched by finishTask in the reply.
QString QYGitHubPublishWindowController::beginTask() {
    setWorking(true);
    const QString task = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_ongoingTaskUUIDSet.insert(task);
    return task;
}

// Both replies call this before looking at the error, so the controls are enabled again and a
// failed attempt can be retried.
void QYGitHubPublishWindowController::finishTask(const QString& taskUUID) {
    setWorking(false);
    m_ongoingTaskUUIDSet.remove(taskUUID);
}

void QYGitHubPublishWindowController::presentError(const platform::Error& error) {
    m_lastPresentedError = error;
    presentModalForWindow(error, this);
}

void QYGitHubPublishWindowController::showResult(const QString& htmlURL) {
    if (!m_resultWindowController)
        m_resultWindowController = new QYGitHubPublishResultWindowController(this);
    m_resultWindowController->setHTMLURLString(htmlURL);
    // The completion holds a weak reference to the life token and gives up if the token has gone,
    // before it touches any member.
    std::weak_ptr<int> alive = m_alive;
    platform::SheetQueue::present(m_resultWindowController, this, [this, alive] {
        if (alive.expired())
            return;
        // Locks the controls for the moment between the end of the result sheet and done(1), so no
        // second publish or cancel can slip in.
        setPreventUserInteraction(true);
        // The result sheet ends first; its parent follows on the next turn of the main loop.
        QTimer::singleShot(0, this, [this] { done(1); });
    });
}

// The guard ignores a click while a request is running, while interaction is prevented, or before
// a prepare method has supplied a snippet.
void QYGitHubPublishWindowController::createNewGist() {
    if (m_isWorking || m_preventUserInteraction || !m_representedSnippet)
        return;
    // The success text can be set ahead of the request because the result sheet is shown only from
    // the success path.
    m_resultWindowController->setMainMessage(QYLocalizedString("Gist successfully created."));
    const QString task = beginTask();
    std::weak_ptr<int> alive = m_alive;
    m_client->publishSnippetAsGist(
        m_representedSnippet, m_createSecretGist, m_gistName, m_gistDescription, task,
        [this, alive, task](const platform::Error& error, const QString& identifier, const QString& htmlURL) {
            if (alive.expired())
                return;
            finishTask(task);
            if (!error.isNull()) {
                // The wrapper takes its text from the client's error and carries that error along
                // as the underlying one, so the logged trace can include both.
                const platform::Error wrapped =
                    errorWithCode(263, QString(), userDescription(error), QString(), error);
                QY_LOG(error, general,
                       QStringLiteral("Publish snippet as gist failed. %1").arg(errorTrace(wrapped)));
                presentError(wrapped);
                return;
            }
            // The snippet is linked to its gist before the result sheet opens, so the link does
            // not depend on how that sheet is closed. The account name is read from the client
            // when the reply arrives.
            m_representedSnippet->setGistIdentifier(identifier);
            m_representedSnippet->setGithubUsername(m_client->authorizedUsername());
            m_representedSnippet->setGithubHTMLURL(htmlURL);
            showResult(htmlURL);
        });
}

// Follows the same course as createNewGist, but sends no secret flag and tells a missing gist
// apart from other failures.
void QYGitHubPublishWindowController::updateExistingGist() {
    if (m_isWorking || m_preventUserInteraction || !m_representedSnippet)
        return;
    m_resultWindowController->setMainMessage(QYLocalizedString("Gist successfully updated."));
    const QString task = beginTask();
    std::weak_ptr<int> alive = m_alive;
    m_client->updateGistWithUnderlyingSnippet(
        m_representedSnippet, m_gistName, m_gistDescription, task,
        [this, alive, task](const platform::Error& error, const QString& identifier, const QString& htmlURL) {
            if (alive.expired())
                return;
            finishTask(task);
            if (!error.isNull()) {
                // The code is checked one level down, on the underlying error, which may be
                // absent. An error wrapping code 319 becomes 320, with advice to publish a new
                // gist; anything else, including an error with nothing underneath, becomes 310
                // with the client's own description.
                const auto underlying = error.underlyingError();
                const platform::Error wrapped =
                    underlying && underlying->code() == 319
                        ? errorWithCode(320,
                                        QYLocalizedString(
                                            "Cannot update the gist because it isn’t found on the server."),
                                        QYLocalizedString("Publish it as a new gist instead."), QString(),
                                        error)
                        : errorWithCode(310, QString(), userDescription(error), QString(), error);
                QY_LOG(error, general,
                       QStringLiteral("Update existing gist failed. %1").arg(errorTrace(wrapped)));
                presentError(wrapped);
                return;
            }
            // Only the identifier is written back; the user name and address stored on the snippet
            // stay as they were.
            m_representedSnippet->setGistIdentifier(identifier);
            showResult(htmlURL);
        });
}

void QYGitHubPublishWindowController::cancelPublish() {
    for (const QString& task : std::as_const(m_ongoingTaskUUIDSet))
        m_client->stopTaskWithUUID(task);
    // Emptied so that the destructor does not stop the same tasks again. The working flag stays
    // set until the next prepare resets it.
    m_ongoingTaskUUIDSet.clear();
    done(0);
}

// Escape and the window's close button reach QDialog through reject. Sending them to cancelPublish
// stops running requests just as the Cancel button does, and they are ignored while interaction is
// prevented.
void QYGitHubPublishWindowController::reject() {
    if (m_preventUserInteraction)
        return;
    cancelPublish();
}
