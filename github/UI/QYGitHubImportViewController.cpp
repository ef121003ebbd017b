/*
 * Runs the first step of a gist import: the user picks whose gists to fetch, an optional date
 * range and a target folder, and Next asks the GitHub client for the list. The answer is filtered
 * by date and either ends in an error or an alert, or opens the review dialog as a sheet, whose
 * acceptance closes the import window. Two source flags and two busy flags hold the state; the
 * widgets are brought in line with them after a change. Running requests are tracked by task id so
 * that closing can stop them, and folder notifications from the library rebuild the folder menu.
 */
#include "github/UI/QYGitHubImportViewController.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/StateDefaults.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"
#include "github/QYGitHubClient.h"
#include "github/UI/QYGitHubImportReviewWindowController.h"
#include "library/QYCategoryNode.h"
#include "library/QYDataCenter.h"
#include "platform/appkit/SheetQueue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeZone>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// Not owned. Requests are started and stopped through whichever client is current, so change this
// only while no task runs; otherwise the stop goes to a client that never had the task.
QYGitHubClient* g_testClient = nullptr;

// One handler is shared by all instances of the view. As a function-local static it is built on
// first use, so it does not depend on the order in which globals are initialized.
std::function<void()>& manageAccountHandler() {
    static std::function<void()> handler;
    return handler;
}

// The role under which a row keeps its folder's UUID. Lookups go by this and not by the title,
// which is indented and may occur twice.
constexpr int FolderUUIDRole = Qt::UserRole + 1;

// Adds a folder and then its children, depth first, so that a subtree stays together below its
// parent. The level sets the indent at four spaces a step: a root gets none, its grandchild at
// level 2 gets eight. The row whose UUID equals the saved one becomes current on the way.
void addFolderItems(QComboBox* menu, const QYCategoryNode::Ptr& node, int level, const std::optional<QString>& saved) {
    if (!node)
        return;
    menu->addItem(QString(level * 4, QLatin1Char(' ')) + node->title());
    // addItem appends, so the new row is the last one; its index must be taken before the
    // recursion adds more rows.
    const int index = menu->count() - 1;
    menu->setItemData(index, node->UUID(), FolderUUIDRole);
    menu->setItemData(index, level, Qt::UserRole + 2);
    if (saved && *saved == node->UUID())
        menu->setCurrentIndex(index);
    for (const QYCategoryNode::Ptr& child : node->childNodes())
        addFolderItems(menu, child, level + 1, saved);
}

} // namespace

void QYGitHubImportViewController::setClientForTesting(QYGitHubClient* client) {
    g_testClient = client;
}

// Looked up anew at each call and not cached, so a test client set after construction takes effect
// at once.
QYGitHubClient& QYGitHubImportViewController::client() {
    return g_testClient ? *g_testClient : QYGitHubClient::sharedClient();
}

void QYGitHubImportViewController::setManageAccountHandler(std::function<void()> handler) {
    manageAccountHandler() = std::move(handler);
}

// Builds the form, connects it, then sets defaults and derives the enabled states. The order
// matters: the setters call syncControls and updateNextButton, which touch nearly all the widgets,
// so these must exist first. Registering for library notifications comes last, when the folder
// menu is ready to be rebuilt.
QYGitHubImportViewController::QYGitHubImportViewController(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QYGitHubImportViewController"));
    auto* layout = new QVBoxLayout(this);

    m_myOwnGitHubAccount = new QRadioButton(this);
    m_someoneElsePublicGists = new QRadioButton(QYLocalizedString("Public gists of GitHub user:"), this);
    m_githubUsernameField = new QLineEdit(this);
    m_githubUsernameField->setPlaceholderText(QYLocalizedString("GitHub user name"));
    m_includePrivateGistsCheckbox = new QCheckBox(QYLocalizedString("Include secret gists"), this);
    m_manageAccountButton = new QPushButton(QYLocalizedString("Manage Account…"), this);
    auto* own = new QHBoxLayout;
    own->addWidget(m_myOwnGitHubAccount);
    own->addStretch();
    own->addWidget(m_manageAccountButton);
    layout->addLayout(own);
    auto* ownOptions = new QHBoxLayout;
    ownOptions->setContentsMargins(22, 0, 0, 0);
    ownOptions->addWidget(m_includePrivateGistsCheckbox);
    layout->addLayout(ownOptions);
    auto* other = new QHBoxLayout;
    other->addWidget(m_someoneElsePublicGists);
    other->addWidget(m_githubUsernameField, 1);
    layout->addLayout(other);

    m_dateConstraintsCheckbox = new QCheckBox(QYLocalizedString("Only gists created between"), this);
    m_fromDateEdit = new QDateTimeEdit(this);
    m_toDateEdit = new QDateTimeEdit(this);
    for (QDateTimeEdit* edit : {m_fromDateEdit, m_toDateEdit}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    auto* dates = new QHBoxLayout;
    dates->addWidget(m_dateConstraintsCheckbox);
    dates->addWidget(m_fromDateEdit);
    dates->addWidget(new QLabel(QYLocalizedString("and"), this));
    dates->addWidget(m_toDateEdit);
    dates->addStretch();
    layout->addLayout(dates);

    m_includeLinkCheckbox = new QCheckBox(QYLocalizedString("Add the author and a link to the gist to each note"), this);
    layout->addWidget(m_includeLinkCheckbox);
    auto* folder = new QHBoxLayout;
    folder->addWidget(new QLabel(QYLocalizedString("Import to folder:"), this));
    m_destFolderButton = new QComboBox(this);
    m_destFolderButton->setObjectName(QStringLiteral("destFolderButton"));
    folder->addWidget(m_destFolderButton, 1);
    layout->addLayout(folder);
    layout->addStretch();

    m_cancelButton = new QPushButton(QYLocalizedString("Cancel"), this);
    m_nextButton = new QPushButton(QYLocalizedString("Next"), this);
    m_nextButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_nextButton);
    layout->addLayout(buttons);

    // The radio buttons use clicked, which setChecked does not emit, so syncControls can set them
    // without calling the setters again.
    connect(m_myOwnGitHubAccount, &QRadioButton::clicked, this, [this] { setInputSourceOwnAccount(true); });
    connect(m_someoneElsePublicGists, &QRadioButton::clicked, this, [this] { setInputSourceFromUsername(true); });
    // textEdited fires for typing but not for setText, so setGithubUsername cannot trigger itself.
    // Emptied text is turned into a null string, because null is what the Next button reads as "no
    // name": typing "a" and deleting it disables Next again.
    connect(m_githubUsernameField, &QLineEdit::textEdited, this, [this](const QString& text) {
        setGithubUsername(text.isEmpty() ? QString() : text);
    });
    // toggled, unlike clicked, also fires when code changes the box, so
    // setImportWithDateConstraints enables or disables the date fields too.
    connect(m_dateConstraintsCheckbox, &QCheckBox::toggled, this, [this] { syncControls(); });
    connect(m_manageAccountButton, &QPushButton::clicked, this, &QYGitHubImportViewController::manageGitHubAccount);
    connect(m_cancelButton, &QPushButton::clicked, this, &QYGitHubImportViewController::cancel);
    connect(m_nextButton, &QPushButton::clicked, this, &QYGitHubImportViewController::nextStep);

    // Defaults: own account, secret gists and author line on, the widest date range.
    m_includePrivateGistsCheckbox->setChecked(true);
    m_includeLinkCheckbox->setChecked(true);
    m_dateConstraintsCheckbox->setChecked(false);
    setToDate(QDateTime::currentDateTimeUtc());
    setFromDate(QDateTime::fromSecsSinceEpoch(1202400000, Qt::UTC));
    initializeSelection();
    buildFolderMenu();
    updateMyAccountString();
    updateNextButton();
    syncControls();
    QYMulticastDelegateHandler::globalHandler().addDelegate(this);
}

// The global handler holds this view as a delegate, so it has to be taken out before the object
// goes. Requests still running are stopped, as nobody is left to use their answers.
QYGitHubImportViewController::~QYGitHubImportViewController() {
    QYMulticastDelegateHandler::globalHandler().removeDelegate(this);
    for (const QString& task : std::as_const(m_ongoingTaskUUIDSet))
        client().stopTaskWithUUID(task);
}

bool QYGitHubImportViewController::hasGitHubAccount() const {
    return client().authenticatedServerType() != QYGitHubClient::SignedOut;
}

// Choosing one source clears the other flag, so both are never set by these setters. Passing false
// clears just this flag and selects nothing in its place, which leaves Next disabled if the other
// is off too.
void QYGitHubImportViewController::setInputSourceOwnAccount(bool value) {
    m_inputSourceOwnAccount = value;
    if (value)
        m_inputSourceFromUsername = false;
    syncControls();
    updateNextButton();
}

void QYGitHubImportViewController::setInputSourceFromUsername(bool value) {
    m_inputSourceFromUsername = value;
    if (value) {
        m_inputSourceOwnAccount = false;
        // Another user's secret gists cannot be listed. The tick is really removed, not just
        // greyed out, and going back to the own account does not restore it.
        m_includePrivateGistsCheckbox->setChecked(false);
        QPointer<QLineEdit> field(m_githubUsernameField);
        // Focus waits for the next turn of the event loop: setFocus has no effect on a disabled
        // widget, and the name field may still be disabled until syncControls runs below.
        QTimer::singleShot(0, this, [field] {
            if (field)
                field->setFocus(Qt::OtherFocusReason);
        });
    }
    syncControls();
    updateNextButton();
}

void QYGitHubImportViewController::setGithubUsername(const QString& username) {
    m_githubUsername = username;
    // Writing the same text back would move the cursor to the end while the user types in the
    // middle of a name. A null name compares equal to an empty field, so clearing does not write
    // either.
    if (m_githubUsernameField->text() != username)
        m_githubUsernameField->setText(username);
    updateNextButton();
}

bool QYGitHubImportViewController::includePrivateGists() const {
    return m_includePrivateGistsCheckbox->isChecked();
}
void QYGitHubImportViewController::setIncludePrivateGists(bool value) {
    m_includePrivateGistsCheckbox->setChecked(value);
}
bool QYGitHubImportViewController::includeLink() const {
    return m_includeLinkCheckbox->isChecked();
}
void QYGitHubImportViewController::setIncludeLink(bool value) {
    m_includeLinkCheckbox->setChecked(value);
}
bool QYGitHubImportViewController::importWithDateConstraints() const {
    return m_dateConstraintsCheckbox->isChecked();
}
void QYGitHubImportViewController::setImportWithDateConstraints(bool value) {
    m_dateConstraintsCheckbox->setChecked(value);
}
QDateTime QYGitHubImportViewController::fromDate() const {
    return m_fromDateEdit->dateTime();
}
// Sets the permitted range, 1970 to the end of 9999, along with the value; setToDate uses the same
// limits, so both fields accept the same dates.
void QYGitHubImportViewController::setFromDate(const QDateTime& date) {
    m_fromDateEdit->setDateTimeRange(QDateTime::fromSecsSinceEpoch(0, Qt::UTC),
                                     QDateTime(QDate(9999, 12, 31), QTime(23, 59), Qt::UTC));
    m_fromDateEdit->setDateTime(date);
}
QDateTime QYGitHubImportViewController::toDate() const {
    return m_toDateEdit->dateTime();
}
void QYGitHubImportViewController::setToDate(const QDateTime& date) {
    m_toDateEdit->setDateTimeRange(QDateTime::fromSecsSinceEpoch(0, Qt::UTC),
                                   QDateTime(QDate(9999, 12, 31), QTime(23, 59), Qt::UTC));
    m_toDateEdit->setDateTime(date);
}

// Controls are refreshed even if the value stays the same, since they also depend on
// m_preventUserInteraction, which may have changed meanwhile. The signal is sent only on a real
// change, after the widgets are up to date.
void QYGitHubImportViewController::setIsWorking(bool value) {
    const bool changed = m_isWorking != value;
    m_isWorking = value;
    updateNextButton();
    syncControls();
    if (changed)
        emit isWorkingChanged();
}

// Without an account the own-account source could not go on to the next step, so the form starts
// on the user name. With an account the initial flags stay as they are.
void QYGitHubImportViewController::initializeSelection() {
    if (!hasGitHubAccount())
        setInputSourceFromUsername(true);
}

// Brings the widgets in line with the flags; safe to repeat, as it changes no flag. A field is
// enabled only if its option is chosen and nothing is running, so a request's settings stay fixed
// until its answer is handled.
void QYGitHubImportViewController::syncControls() {
    const bool busy = m_isWorking || m_preventUserInteraction;
    // The two radio buttons exclude each other, and Qt refuses to uncheck the checked one of such
    // a group. Going from own account to user name, this line therefore does nothing and the next
    // one makes the switch by checking the other button.
    m_myOwnGitHubAccount->setChecked(m_inputSourceOwnAccount);
    m_someoneElsePublicGists->setChecked(m_inputSourceFromUsername);
    m_includePrivateGistsCheckbox->setEnabled(!busy && m_inputSourceOwnAccount && hasGitHubAccount());
    m_githubUsernameField->setEnabled(!busy && m_inputSourceFromUsername);
    m_fromDateEdit->setEnabled(!busy && importWithDateConstraints());
    m_toDateEdit->setEnabled(!busy && importWithDateConstraints());
    for (QWidget* control : {static_cast<QWidget*>(m_myOwnGitHubAccount), static_cast<QWidget*>(m_someoneElsePublicGists),
                             static_cast<QWidget*>(m_dateConstraintsCheckbox), static_cast<QWidget*>(m_includeLinkCheckbox),
                             static_cast<QWidget*>(m_destFolderButton)})
        control->setEnabled(!busy);
}

// Rebuilds the menu from nothing: Uncategorized in row 0, a separator in row 1, folders from row
// 2. The selection comes from the saved UUID, not from the row shown before.
void QYGitHubImportViewController::buildFolderMenu() {
    m_destFolderButton->clear();
    const QYCategoryNode::Ptr uncategorized = QYCategoryNode::uncategorizedNode();
    m_destFolderButton->addItem(uncategorized ? uncategorized->title() : QYLocalizedString("Uncategorized"));
    m_destFolderButton->setItemData(0, QYCategoryNode::UncategorizedUUID, FolderUUIDRole);
    m_destFolderButton->setItemData(0, 0, Qt::UserRole + 2);
    m_destFolderButton->insertSeparator(1);
    // Adding the first item to an empty combo box selects it. Resetting to -1 lets the check at
    // the end tell "no saved folder matched" from a match; later items do not select themselves.
    m_destFolderButton->setCurrentIndex(-1);
    // Without a library there are no folders to read, so Uncategorized is the sole choice and the
    // data center is not asked.
    if (!QYDataCenter::hasValidLibrary()) {
        m_destFolderButton->setCurrentIndex(0);
        return;
    }
    const std::optional<QString> saved = StateDefaults::shared().githubImportDestinationFolderUUID();
    for (const QYCategoryNode::Ptr& root : QYDataCenter::defaultCenter().rootFolderNodes())
        addFolderItems(m_destFolderButton, root, 0, saved);
    // No saved folder (or one that is gone): the menu shows where the import goes, Uncategorized.
    if (m_destFolderButton->currentIndex() < 0)
        m_destFolderButton->setCurrentIndex(0);
}

// A row without a UUID, such as the separator, or no current row at all yields Uncategorized, so
// callers get a usable target in any case.
QString QYGitHubImportViewController::selectedFolderUUID() const {
    const QVariant uuid = m_destFolderButton->currentData(FolderUUIDRole);
    return uuid.isValid() && !uuid.toString().isEmpty() ? uuid.toString() : QYCategoryNode::UncategorizedUUID;
}

// Own account passes only when signed in; signed out, it falls through to the second check and
// fails there, as the user-name flag is off. The user-name source needs a non-null name and no
// account.
bool QYGitHubImportViewController::requiredNextButtonEnabledState() const {
    if (m_isWorking || m_preventUserInteraction)
        return false;
    if (m_inputSourceOwnAccount && hasGitHubAccount())
        return true;
    if (!m_inputSourceFromUsername)
        return false;
    return !m_githubUsername.isNull();
}

void QYGitHubImportViewController::updateNextButton() {
    m_nextButton->setEnabled(requiredNextButtonEnabledState());
}

void QYGitHubImportViewController::updateMyAccountString() {
    const QString who = hasGitHubAccount() ? client().authorizedUsername() : QYLocalizedString("please sign in first");
    // The two-argument form of arg replaces both places in one pass, so a "%1" inside an inserted
    // text would not be expanded again.
    m_myOwnGitHubAccount->setText(QStringLiteral("%1 (%2)").arg(QYLocalizedString("My own GitHub account"), who));
}

void QYGitHubImportViewController::windowStatesChanged() {
    updateMyAccountString();
    updateNextButton();
    syncControls();
}

void QYGitHubImportViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A sign-in made in the preferences shows when the import window becomes active again.
    QWidget* top = window();
    // The top-level window can differ from one show to the next if the view is moved to another
    // parent. The filter then moves along, so the old window no longer triggers updates here.
    if (top != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        if (top)
            top->installEventFilter(this);
    }
    windowStatesChanged();
}

// Only looks at the event and hands it on to the base class, so the window still gets its
// activation.
bool QYGitHubImportViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::WindowActivate)
        windowStatesChanged();
    return QWidget::eventFilter(watched, event);
}

// Both ends count: with a range from 10:00 to 12:00, a gist created at exactly 12:00 is kept. If
// start lies after end, no date can pass both tests and nothing is kept.
bool QYGitHubImportViewController::dateLiesBetween(const QDateTime& date, const QDateTime& start,
                                                   const QDateTime& end) {
    return !(date < start) && !(date > end);
}

void QYGitHubImportViewController::manageGitHubAccount() {
    if (manageAccountHandler())
        manageAccountHandler()();
}

// Ends the surrounding dialog with the given code, Accepted or Rejected. If the top-level window
// is not a QDialog, nothing happens.
void QYGitHubImportViewController::endImportWindow(int code) {
    if (auto* dialog = qobject_cast<QDialog*>(window()))
        dialog->done(code);
}

void QYGitHubImportViewController::cancel() {
    for (const QString& task : std::as_const(m_ongoingTaskUUIDSet))
        client().stopTaskWithUUID(task);
    m_ongoingTaskUUIDSet.clear();
    endImportWindow(QDialog::Rejected);
}

// Starts the fetch and returns; the result arrives in handleFetchedList. The view stays busy from
// here until an error, an empty list or the end of the review sheet, so a second fetch cannot be
// started from the button meanwhile.
void QYGitHubImportViewController::nextStep() {
    if (m_inputSourceOwnAccount && !hasGitHubAccount())
        return;
    setIsWorking(true);
    // Saved before the request and not after it: a folder notification during the fetch rebuilds
    // the menu from the saved value, and handleFetchedList reads the menu again for the review. An
    // unsaved choice would be lost in between.
    StateDefaults::shared().setGithubImportDestinationFolderUUID(selectedFolderUUID());
    const QString task = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Inserted before the call, so that an answer delivered during the call itself still finds its
    // id to remove.
    m_ongoingTaskUUIDSet.insert(task);
    // The answer may come after the view is destroyed. The guarded pointer then reads as null and
    // the callback returns without touching the object.
    QPointer<QYGitHubImportViewController> weakSelf(this);
    if (m_inputSourceOwnAccount) {
        client().listAllGistsFromAuthenticatedUserIncludingPrivateGists(
            includePrivateGists(), task, [weakSelf, task](const platform::Error& error, const QList<QYGitHubGist::Ptr>& gists) {
                if (!weakSelf)
                    return;
                weakSelf->m_ongoingTaskUUIDSet.remove(task);
                weakSelf->handleFetchedList(gists, QString(), error);
            });
        return;
    }
    // The name goes to the client trimmed and as typed otherwise; the client makes it one path
    // segment of the request, so "/" or ".." in it can never reach another address.
    const QString user = m_githubUsername.trimmed();
    const QString typed = m_githubUsername;
    client().listAllPublicGistsFromUser(
        user, task, [weakSelf, task, typed](const platform::Error& error, const QList<QYGitHubGist::Ptr>& gists) {
            if (!weakSelf)
                return;
            weakSelf->m_ongoingTaskUUIDSet.remove(task);
            weakSelf->handleFetchedList(gists, typed, error);
        });
}

// Takes one of three ways: error, nothing left after filtering, or review. The first two end the
// busy state before they show their message; the third keeps it until the sheet closes.
void QYGitHubImportViewController::handleFetchedList(const QList<QYGitHubGist::Ptr>& gists, const QString&,
                                                     const platform::Error& fetchError) {
    if (!fetchError.isNull()) {
        platform::Error error = fetchError;
        const QString suggestion = fetchError.localizedRecoverySuggestion();
        // A rate limit is recognised by the text of the recovery suggestion, in the localized
        // wording or by the English fragment, and the comparison is case-sensitive. Changing those
        // texts where the error is made would break this test. The replacement error tells
        // signed-out users to sign in, and the fetch error is passed along with it.
        if (suggestion.contains(QYLocalizedString("Request rate limit exceeded.")) ||
            suggestion.contains(QLatin1String("rate limit exceeded"))) {
            error = errorWithCode(
                251, QYLocalizedString("Request rate limit exceeded."),
                hasGitHubAccount()
                    ? QYLocalizedString("GitHub API request rate limit exceeded. Please try again later.")
                    : QYLocalizedString("GitHub API request rate limit for unauthenticated user has exceeded. Please "
                                        "login to your GitHub account from Quillery Preferences to get a higher rate "
                                        "limit or try again later."),
                QString(), fetchError);
        }
        setIsWorking(false);
        QY_LOG(error, general, QStringLiteral("Failed to fetch gists. %1").arg(errorTrace(error)));
        presentModalForWindow(error, window());
        return;
    }
    QList<QYGitHubGist::Ptr> kept;
    const bool constrained = importWithDateConstraints();
    const QDateTime from = fromDate();
    const QDateTime to = toDate();
    for (const QYGitHubGist::Ptr& gist : gists) {
        // Null entries are dropped even without a date range, so the review gets valid pointers
        // only.
        if (gist && (!constrained || dateLiesBetween(gist->dateCreated(), from, to)))
            kept.append(gist);
    }
    if (kept.isEmpty()) {
        QY_LOG(info, github,
               QStringLiteral("The list is fetched but there are no gists available in given timeframe (if specified)."));
        const QString user = m_inputSourceOwnAccount ? client().authorizedUsername() : m_githubUsername;
        // The placeholder is "%@", which QString::arg does not know, hence the plain replace. The
        // parentheses make it apply to whichever sentence was chosen.
        const QString info = (constrained ? QYLocalizedString("There are no gists found for user %@ in the given timeframe.")
                                          : QYLocalizedString("There are no gists found for user %@."))
                                 .replace(QStringLiteral("%@"), user);
        QMessageBox* alert = AlertQuillery::warning(QYLocalizedString("Gists Not Fond"), info, window());
        alert->setObjectName(QStringLiteral("gistsNotFoundAlert"));
        setIsWorking(false);
        platform::SheetQueue::present(alert, window());
        return;
    }
    QY_LOG(info, github, QStringLiteral("The list is fetched with %1 gists.").arg(kept.size()));
    auto* review = new QYGitHubImportReviewWindowController(window());
    m_reviewWindowController = review;
    review->setGists(kept);
    review->setIncludeLink(includeLink());
    review->setDestinationFolder(selectedFolderUUID());
    QPointer<QYGitHubImportViewController> weakSelf(this);
    // Runs when the sheet has ended. It reads the result through the plain review pointer, so the
    // dialog must still exist at that moment; the view itself may be gone and is checked first.
    platform::SheetQueue::present(review, window(), [weakSelf, review] {
        if (!weakSelf)
            return;
        if (review->result() == QDialog::Accepted) {
            // Keeps the form locked on the way out: setIsWorking(false) below ends the busy state,
            // but this second flag still holds Next and the other controls disabled until the
            // window closes.
            weakSelf->m_preventUserInteraction = true;
            weakSelf->updateNextButton();
            // Closing waits for the next event loop turn, so this callback returns and the sheet
            // finishes before the window beneath it is ended.
            QTimer::singleShot(0, weakSelf.data(), [weakSelf] {
                if (weakSelf)
                    weakSelf->endImportWindow(QDialog::Accepted);
            });
        }
        weakSelf->setIsWorking(false);
    });
}

// This and the notifications below rebuild the whole menu instead of patching a row, because one
// change can shift the order, indent and titles of many rows, or remove the selected folder; the
// rebuild then falls back to Uncategorized.
void QYGitHubImportViewController::folderDidAdd(const QYEventSender&, const std::shared_ptr<QYCategoryNode>&,
                                                const std::shared_ptr<QYCategoryNode>&, quint64) {
    buildFolderMenu();
}
void QYGitHubImportViewController::folderDidRename(const QYEventSender&, const std::shared_ptr<QYCategoryNode>&) {
    buildFolderMenu();
}
void QYGitHubImportViewController::foldersDidRemove(const QYEventSender&, const QYCategoryNodeList&) {
    buildFolderMenu();
}
void QYGitHubImportViewController::foldersDidReorder(const QYEventSender&, const QYCategoryNodeList&) {
    buildFolderMenu();
}
void QYGitHubImportViewController::applicationDidImportContent(const QYEventSender&) {
    buildFolderMenu();
}
void QYGitHubImportViewController::applicationDidReloadLibrary(const QYEventSender&) {
    buildFolderMenu();
}
