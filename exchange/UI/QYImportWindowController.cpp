/*
 * Runs the import dialog: picking a source, choosing files and options, and starting the import.
 * The checked segment is the only record of the mode, while m_URLs and m_path hold the chosen
 * input. updateLabels fits the page to the mode, and updateControls derives what is enabled from
 * the busy flags and the input, so it has to run after either changes. import hands the URLs to a
 * new importer, whose completion reports through importDidEnd while the sheet is open and to the
 * main window once done has set m_sheetEnded. The gist page imports by itself and shares only its
 * busy state.
 */
#include "exchange/UI/QYImportWindowController.h"

#include "QuilleryKit/AppShell/ExternalPage.h"
#include "QuilleryKit/AppShell/ExternalURLLauncher.h"
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"
#include "QuilleryKit/UI/Categories/PanelQuillery.h"
#include "QuilleryKit/UI/MainWindowProvider.h"
#include "QuilleryKit/UI/Views/ExternalURLHelpButton.h"
#include "QuilleryKit/UI/Views/PackageOpenPanel.h"
#include "exchange/QYImporter.h"
#include "exchange/UI/ImportFormat.h"
#include "github/UI/QYGitHubImportViewController.h"
#include "platform/appkit/SheetQueue.h"
#include "services/AppRatingsDefaults.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Importers whose window went away before they finished: kept until their completion ran, so a
// Cancel never stops an import that already changes the library.
QSet<std::shared_ptr<QYImporter>>& runningImporters() {
    // import adds an importer once it has started and the completion removes it. Without this
    // reference, destroying the window would drop m_importer and possibly the last owner of a
    // running import.
    static QSet<std::shared_ptr<QYImporter>> importers;
    return importers;
}

// The name patterns of plain text and of every type that derives from it.
QStringList plainTextPatterns() {
    // Built on the first call and then reused, because it walks the whole MIME database.
    static const QStringList patterns = [] {
        QStringList result;
        const QMimeDatabase database;
        for (const QMimeType& type : database.allMimeTypes()) {
            // inherits also holds for text/plain itself, so its own patterns are included along
            // with those of source code and other derived types.
            if (type.inherits(QStringLiteral("text/plain")))
                result.append(type.globPatterns());
        }
        // Different types can claim the same pattern, which would otherwise be repeated in the
        // file filter.
        result.removeDuplicates();
        return result;
    }();
    return patterns;
}

} // namespace

QYImportWindowController::QYImportWindowController(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("QYImportWindowController"));
    setWindowTitle(QYLocalizedString("Import"));
    // Without a parent there is no window to attach to, so the dialog blocks the whole application
    // instead.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);

    auto* layout = new QVBoxLayout(this);

    // The source selector: one checkable button per source, exactly one on.
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    segments->addStretch();
    m_segmentedControl = new QButtonGroup(this);
    m_segmentedControl->setExclusive(true);
    const struct {
        int tag;
        QString title;
    } sources[] = {{LibraryTag, QYLocalizedString("Quillery")}, {QuiverTag, QYLocalizedString("Quiver")},
                   {CodeBoxTag, QYLocalizedString("CodeBox")},  {GistTag, QYLocalizedString("GitHub Gists")},
                   {JSONTag, QYLocalizedString("JSON")},        {TextTag, QYLocalizedString("Text Files")}};
    for (const auto& source : sources) {
        auto* segment = new QToolButton(this);
        segment->setText(source.title);
        segment->setCheckable(true);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        segment->setObjectName(QStringLiteral("source%1").arg(source.tag));
        // The tag becomes the button's id in the group, so checkedId() can be passed straight to
        // modeForTag.
        m_segmentedControl->addButton(segment, source.tag);
        segments->addWidget(segment);
    }
    segments->addStretch();
    layout->addLayout(segments);
    // idClicked is emitted for user clicks only. Code that checks a segment itself, as setMode
    // does, has to reset the input and update the labels on its own.
    connect(m_segmentedControl, &QButtonGroup::idClicked, this, &QYImportWindowController::switchImportSource);

    m_tabView = new QStackedWidget(this);
    layout->addWidget(m_tabView, 1);

    // The file page.
    m_fileTabItem = new QWidget(m_tabView);
    auto* fileLayout = new QGridLayout(m_fileTabItem);
    m_fileTitle = new QLabel(m_fileTabItem);
    m_pathField = new QLineEdit(m_fileTabItem);
    // The path can only come from the open panel or setMode, which keeps the text in step with
    // m_URLs.
    m_pathField->setReadOnly(true);
    m_pathField->setPlaceholderText(QYLocalizedString("No file chosen"));
    m_pathField->setMinimumWidth(340);
    m_browseButton = new QPushButton(QYLocalizedString("Choose…"), m_fileTabItem);
    connect(m_browseButton, &QPushButton::clicked, this, &QYImportWindowController::browse);
    fileLayout->addWidget(m_fileTitle, 0, 0, 1, 2);
    fileLayout->addWidget(m_pathField, 1, 0);
    fileLayout->addWidget(m_browseButton, 1, 1);

    m_optionsSectionTitle = new QLabel(QYLocalizedString("Options:"), m_fileTabItem);
    QFont bold = m_optionsSectionTitle->font();
    bold.setBold(true);
    m_optionsSectionTitle->setFont(bold);
    m_replaceContentCheckbox = new QCheckBox(QYLocalizedString("Replace current library content"), m_fileTabItem);
    m_ignoreFolderOptionCheckbox = new QCheckBox(m_fileTabItem);
    m_ignoreFolderTooltipLabel = new QLabel(m_fileTabItem);
    m_ignoreFolderTooltipLabel->setWordWrap(true);
    QFont small = m_ignoreFolderTooltipLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_ignoreFolderTooltipLabel->setFont(small);
    // The left margin indents the hint so that it reads as part of the checkbox above it.
    m_ignoreFolderTooltipLabel->setContentsMargins(22, 0, 0, 0);
    m_excludeTagsCheckbox = new QCheckBox(QYLocalizedString("Do not import tags"), m_fileTabItem);
    fileLayout->addWidget(m_optionsSectionTitle, 2, 0, 1, 2);
    fileLayout->addWidget(m_replaceContentCheckbox, 3, 0, 1, 2);
    fileLayout->addWidget(m_ignoreFolderOptionCheckbox, 4, 0, 1, 2);
    fileLayout->addWidget(m_ignoreFolderTooltipLabel, 5, 0, 1, 2);
    fileLayout->addWidget(m_excludeTagsCheckbox, 6, 0, 1, 2);
    // The empty row 7 takes up the spare height and keeps the buttons in row 8 at the bottom.
    fileLayout->setRowStretch(7, 1);

    m_helpButton = new ExternalURLHelpButton(m_fileTabItem);
    m_importButton = new QPushButton(QYLocalizedString("Import"), m_fileTabItem);
    m_importButton->setDefault(true);
    m_cancelButton = new QPushButton(QYLocalizedString("Cancel"), m_fileTabItem);
    connect(m_importButton, &QPushButton::clicked, this, &QYImportWindowController::import);
    connect(m_cancelButton, &QPushButton::clicked, this, &QYImportWindowController::cancel);
    m_fileButtons = new QWidget(m_fileTabItem);
    auto* buttons = new QHBoxLayout(m_fileButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(m_helpButton);
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_importButton);
    fileLayout->addWidget(m_fileButtons, 8, 0, 1, 2);
    m_tabView->addWidget(m_fileTabItem);

    // The gist page: the gist import pane, with buttons of its own.
    m_gistTabItem = new QWidget(m_tabView);
    auto* gistLayout = new QVBoxLayout(m_gistTabItem);
    gistLayout->setContentsMargins(0, 0, 0, 0);
    m_githubImportController = new QYGitHubImportViewController(m_gistTabItem);
    gistLayout->addWidget(m_githubImportController);
    m_tabView->addWidget(m_gistTabItem);
    // working() includes the gist pane's state, so the segments must be refreshed when it changes,
    // and listeners of this window are told through the same signal as for file imports.
    connect(m_githubImportController, &QYGitHubImportViewController::isWorkingChanged, this, [this] {
        updateControls();
        emit workingChanged();
    });

    // updateControls reads the checkboxes' surroundings but never toggles a box, so this
    // connection cannot loop.
    for (QCheckBox* box : {m_replaceContentCheckbox, m_ignoreFolderOptionCheckbox, m_excludeTagsCheckbox})
        connect(box, &QCheckBox::toggled, this, &QYImportWindowController::updateControls);

    // The library source is selected when the window opens: a window opened on a package relies
    // on it.
    m_segmentedControl->button(LibraryTag)->setChecked(true);
    setMinimumWidth(560);
    // Comes last: it needs every control to exist and a segment to be checked, since updateLabels
    // picks its texts from the current mode.
    windowDidLoad();
}

QYImportWindowController::~QYImportWindowController() = default;

// Null when no panel exists, because the QPointer clears itself once the panel is deleted. The
// body is here since the header only forward-declares QFileDialog.
QFileDialog* QYImportWindowController::openPanel() const {
    return m_openPanel;
}

// m_preventUserInteraction starts out true, so the controls count as locked until this clears it
// and refreshes them.
void QYImportWindowController::windowDidLoad() {
    m_preventUserInteraction = false;
    updateLabels();
    updateControls();
}

// Any other tag gives 0, including the -1 that checkedId() returns when no segment is checked.
qint64 QYImportWindowController::modeForTag(int tag) {
    switch (tag) {
    case LibraryTag:
        return qint64(QYImportMode::Quillery);
    case QuiverTag:
        return qint64(QYImportMode::Quiver);
    case CodeBoxTag:
        return qint64(QYImportMode::CodeBox);
    case GistTag:
        return qint64(QYImportMode::GitHubGist);
    case JSONTag:
        return qint64(QYImportMode::JSON);
    case TextTag:
        return qint64(QYImportMode::PlainText);
    default:
        return 0;
    }
}

// Inverts modeForTag by trying each tag, so the two mappings cannot drift apart. This relies on
// the tags being contiguous from LibraryTag to TextTag: a new tag outside that range would not be
// found.
std::optional<int> QYImportWindowController::tagForMode(qint64 mode) {
    for (int tag = LibraryTag; tag <= TextTag; ++tag) {
        if (modeForTag(tag) == mode)
            return tag;
    }
    return std::nullopt;
}

qint64 QYImportWindowController::currentMode() const {
    return modeForTag(m_segmentedControl->checkedId());
}

// The order matters: resetInput clears the URLs and the path, so the given path is stored after
// it, and updateControls runs last to show the path and enable Import. With an unknown mode the
// selected source stays, but the input is still cleared.
void QYImportWindowController::setMode(qint64 mode, const QString& path) {
    if (const std::optional<int> tag = tagForMode(mode))
        m_segmentedControl->button(*tag)->setChecked(true);
    resetInput();
    updateLabels();
    // The default argument is a null string, which stands for no path and leaves the input empty.
    if (!path.isNull()) {
        m_URLs = {QUrl::fromLocalFile(path)};
        m_path = path;
    }
    updateControls();
}

bool QYImportWindowController::optionReplaceCurrentContent() const {
    return m_replaceContentCheckbox->isChecked();
}
bool QYImportWindowController::optionIgnoreFolders() const {
    return m_ignoreFolderOptionCheckbox->isChecked();
}
bool QYImportWindowController::optionIgnoreTags() const {
    return m_excludeTagsCheckbox->isChecked();
}

// Packs the checkboxes into the bit mask the importer takes. Replacing the library without tags,
// for example, gives QYImportOptionReplace | QYImportOptionIgnoreTags.
qint64 QYImportWindowController::options() const {
    qint64 bits = 0;
    if (optionReplaceCurrentContent())
        bits |= QYImportOptionReplace;
    if (optionIgnoreFolders())
        bits |= QYImportOptionIgnoreFolders;
    if (optionIgnoreTags())
        bits |= QYImportOptionIgnoreTags;
    return bits;
}

// Covers both kinds of import, whereas importingFile() covers file imports only. The pointer is
// null until the constructor has created the gist pane.
bool QYImportWindowController::working() const {
    return m_importingFile || (m_githubImportController && m_githubImportController->isWorking());
}

// Path and URLs are cleared together because one is displayed and the other is imported.
void QYImportWindowController::resetInput() {
    m_path.clear();
    m_URLs.clear();
    for (QCheckBox* box : {m_replaceContentCheckbox, m_ignoreFolderOptionCheckbox, m_excludeTagsCheckbox})
        box->setChecked(false);
    // Still needed after the loop: a box that was already unchecked emits no toggled signal, so
    // the cleared path might otherwise stay on screen with Import enabled.
    updateControls();
}

// Shows all options first and hides them again for plain text. Without that first step they would
// stay hidden after switching from Text Files to another source.
void QYImportWindowController::updateLabels() {
    for (QWidget* element : {static_cast<QWidget*>(m_replaceContentCheckbox),
                             static_cast<QWidget*>(m_ignoreFolderOptionCheckbox),
                             static_cast<QWidget*>(m_excludeTagsCheckbox),
                             static_cast<QWidget*>(m_optionsSectionTitle),
                             static_cast<QWidget*>(m_ignoreFolderTooltipLabel)})
        element->setVisible(true);

    const qint64 mode = currentMode();
    // Holds the untranslated strings of one source. They are localized further down, once the mode
    // is known, and a null checkbox text marks a source without options.
    struct Texts {
        const char* title;
        const char* checkbox;
        const char* tooltip;
        ExternalPage::Page page;
    };
    std::optional<Texts> texts;
    switch (QYImportMode(mode)) {
    case QYImportMode::Quillery:
        texts = Texts{"Quillery Library:", "Do not import folders or shortcuts",
                      "All snippets will be imported into a single folder named Imported.",
                      ExternalPage::HelpArticleImportQuillery};
        break;
    case QYImportMode::CodeBox:
        texts = Texts{"CodeBox Document:", "Do not import folders or lists",
                      "All snippets will be imported into a single folder named CodeBox.",
                      ExternalPage::HelpArticleImportCodeBox};
        break;
    case QYImportMode::Quiver:
        texts = Texts{"Quiver Library, Notebook, or Note:", "Do not create folders for notebooks",
                      "All notes will be imported into a single folder named Quiver.",
                      ExternalPage::HelpArticleImportQuiver};
        break;
    case QYImportMode::JSON:
        texts = Texts{"JSON Document:", "Do not import folders or shortcuts",
                      "All snippets will be imported into a single folder named Imported.",
                      ExternalPage::HelpArticleImportJSON};
        break;
    case QYImportMode::PlainText:
        texts = Texts{"Text Files:", nullptr, nullptr, ExternalPage::HelpArticleImportPlainText};
        break;
    case QYImportMode::GitHubGist:
        // The gist pane brings its own controls, so only the page is switched and the file page
        // keeps its previous texts.
        m_tabView->setCurrentWidget(m_gistTabItem);
        return;
    default:
        return;
    }
    m_fileTitle->setText(QYLocalizedString(texts->title));
    if (texts->checkbox) {
        m_ignoreFolderOptionCheckbox->setText(QYLocalizedString(texts->checkbox));
        m_ignoreFolderTooltipLabel->setText(QYLocalizedString(texts->tooltip));
    } else {
        // Plain-text imports take no options.
        for (QWidget* element : {static_cast<QWidget*>(m_replaceContentCheckbox),
                                 static_cast<QWidget*>(m_ignoreFolderOptionCheckbox),
                                 static_cast<QWidget*>(m_excludeTagsCheckbox),
                                 static_cast<QWidget*>(m_optionsSectionTitle),
                                 static_cast<QWidget*>(m_ignoreFolderTooltipLabel)})
            element->setVisible(false);
    }
    // The help button follows the mode, so it opens the article on the selected source.
    m_helpButton->setTag(texts->page);
    m_tabView->setCurrentWidget(m_fileTabItem);
}

// Recomputes everything from the current state, so it can be called at any time and as often as
// needed. The Cancel button is left alone on purpose of use: it stays available while an import
// runs.
void QYImportWindowController::updateControls() {
    const bool busy = working() || m_preventUserInteraction;
    m_pathField->setText(m_path);
    m_pathField->setToolTip(m_path);
    // Locking the segments keeps the user from changing the mode in the middle of an import, which
    // importDidEnd relies on when it reads the mode again.
    for (QAbstractButton* segment : m_segmentedControl->buttons())
        segment->setEnabled(!busy);
    for (QWidget* control : {static_cast<QWidget*>(m_browseButton), static_cast<QWidget*>(m_replaceContentCheckbox),
                             static_cast<QWidget*>(m_ignoreFolderOptionCheckbox),
                             static_cast<QWidget*>(m_excludeTagsCheckbox)})
        control->setEnabled(!busy);
    // Import needs a chosen source; it never starts twice.
    m_importButton->setEnabled(!busy && !m_URLs.isEmpty());
}

// The tag is not needed, as the group has already updated its checked button. A click on the
// segment that is already selected arrives here too and clears the input as well.
void QYImportWindowController::switchImportSource(int) {
    resetInput();
    updateLabels();
}

// Sets up a panel for the current mode and opens it without blocking; the answer arrives later in
// openPanelDidEnd. The gist source has no files to choose, so it returns early.
void QYImportWindowController::browse() {
    const qint64 mode = currentMode();
    QStringList types;
    QString message;
    bool several = false;
    bool browsePackages = false;
    switch (QYImportMode(mode)) {
    case QYImportMode::Quillery:
        types = {QStringLiteral("quillerylibrary")};
        message = QYLocalizedString("Choose a .quillerylibrary file to import.");
        break;
    case QYImportMode::CodeBox:
        types = {QStringLiteral("cbxml")};
        message = QYLocalizedString("Choose a .cbxml file to import.");
        break;
    case QYImportMode::Quiver:
        types = {QStringLiteral("qvlibrary"), QStringLiteral("qvnotebook"), QStringLiteral("qvnote")};
        message = QYLocalizedString("Choose a .qvlibrary, .qvnotebook, or .qvnote file to import.");
        break;
    case QYImportMode::JSON:
        types = {QStringLiteral("json")};
        message = QYLocalizedString("Choose a previously exported .json file to import.");
        browsePackages = true;
        break;
    case QYImportMode::PlainText:
        message = QYLocalizedString("Choose plain text files to import.");
        several = true;
        break;
    default:
        return;
    }
    // Only one panel is current. One left from an earlier call is discarded, and the finished
    // handler below ignores it because it no longer equals m_openPanel.
    if (m_openPanel)
        m_openPanel->deleteLater();
    // Packages of the allowed types are chosen whole; a JSON export written with attachments is a
    // folder that may be entered to reach the file inside.
    PackageOpenPanel* panel =
        PanelQuillery::importPanel(browsePackages ? QStringList{} : types, message, this);
    m_openPanel = panel;
    panel->setObjectName(QStringLiteral("importOpenPanel"));
    panel->setOption(QFileDialog::DontResolveSymlinks, false);
    // Only plain text accepts several files at once; every other source yields a single path.
    panel->setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // Qt reads the patterns from the parentheses, separated by spaces, as in "Plain Text (*.txt
    // *.log)". The second filter lets the user pick text files with an unlisted extension.
    if (mode == qint64(QYImportMode::PlainText)) {
        panel->setNameFilters({QYLocalizedString("Plain Text") + QStringLiteral(" (") +
                                   plainTextPatterns().join(QLatin1Char(' ')) + QLatin1Char(')'),
                               QYLocalizedString("All Files") + QStringLiteral(" (*)")});
    } else if (browsePackages) {
        // No types were passed to the panel for JSON, so this filter is what limits the choice to
        // .json files.
        panel->setNameFilters({QStringLiteral("*.json")});
    }
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QFileDialog::finished, this, [this, panel](int result) {
        if (panel != m_openPanel)
            return;
        // Stays empty when the panel is cancelled, which openPanelDidEnd takes as no change.
        QStringList paths;
        if (result == QDialog::Accepted)
            paths = panel->chosenPaths();
        // A new panel each time: the old one goes with its name completer.
        panel->deleteLater();
        openPanelDidEnd(paths);
    });
    panel->open();
}

// A cancelled panel keeps the earlier choice. Otherwise the new paths replace it: one path is
// displayed as it is, while three give "3 files selected". m_path is then only display text, so
// the import has to use m_URLs.
void QYImportWindowController::openPanelDidEnd(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    m_URLs.clear();
    for (const QString& path : paths)
        m_URLs.append(QUrl::fromLocalFile(path));
    if (m_URLs.size() < 2)
        m_path = paths.first();
    else
        m_path = importformat::fill(QYLocalizedString("%ld files selected"), {QString::number(m_URLs.size())});
    updateControls();
}

// Returns early when nothing changes, so workingChanged is emitted once per transition. The flag
// is stored first because updateControls and the signal's receivers read it.
void QYImportWindowController::setImportingFile(bool importing) {
    if (m_importingFile == importing)
        return;
    m_importingFile = importing;
    updateControls();
    emit workingChanged();
}

// Starts the import and returns; the result arrives in the completion, possibly after the window
// has closed or been destroyed. That is why the completion captures weak references and a copy of
// the mode instead of using this.
void QYImportWindowController::import() {
    if (m_importingFile)
        return;
    // Set before the importer starts, so that a second call returns at the check above and the
    // controls are locked in time.
    setImportingFile(true);
    m_importer = QYImporter::importerWithMode(QYImportMode(currentMode()));
    const std::shared_ptr<QYImporter> importer = m_importer;
    // A strong reference inside the completion could let the importer own itself through its own
    // callback and never be freed.
    const std::weak_ptr<QYImporter> weakImporter = importer;
    const qint64 mode = currentMode();
    QPointer<QYImportWindowController> weakSelf(this);
    const bool started = importer->importFromFileURLs(
        m_URLs, options(),
        [weakSelf, weakImporter, mode](bool cancelled, bool success, const platform::Error& error, quint64 folders,
                                   quint64 snippets, quint64 tags, quint64 smartGroups) {
            // Ends the ownership taken after the start. The shared pointer from lock() compares
            // equal to the stored one, as both point to the same importer.
            runningImporters().remove(weakImporter.lock());
            if (weakSelf && !weakSelf->m_sheetEnded) {
                weakSelf->importDidEnd(cancelled, success, error, folders, snippets, tags, smartGroups);
                return;
            }
            // The window was closed while the import ran: its outcome goes to the main window.
            if (weakSelf)
                weakSelf->setImportingFile(false);
            if (cancelled) {
                QY_LOG(warning, library, QStringLiteral("Import operation has been cancelled!"));
                return;
            }
            QWidget* window = MainWindowProvider::mainWindow();
            if (success) {
                QMessageBox* alert = completionAlert(error, folders, tags, smartGroups, snippets, window);
                QY_LOG(info, library, QStringLiteral("Import completed: %1").arg(alert->informativeText()));
                platform::SheetQueue::present(alert, window);
                return;
            }
            // Cancelled and successful imports have returned by now, so only a real failure sets
            // this date.
            AppRatingsDefaults::shared().setDateLastFatalError(QDateTime::currentDateTimeUtc());
            // Uses the captured mode, because the window and its selector may no longer exist.
            const platform::Error presented = importFailureError(mode, error);
            QY_LOG(info, library, QStringLiteral("Import failed: %1").arg(errorTrace(presented)));
            presentModalForWindow(presented, window);
        });
    // A refused start gets no alert: the flag is taken back so the user can try again, and the
    // importer is not added to the running set.
    if (!started) {
        setImportingFile(false);
        QY_LOG(error, library, QStringLiteral("The import could not be started."));
        return;
    }
    runningImporters().insert(importer);
}

// The order here is folders, tags, smart groups, snippets, while the completion delivers folders,
// snippets, tags, smart groups. All are quint64, so the compiler accepts a swap. countsText(2, 5,
// 1, 40) gives "2 folders, 5 tags, 1 smart groups and 40 snippets imported."
QString QYImportWindowController::countsText(quint64 folders, quint64 tags, quint64 smartGroups,
                                             quint64 snippets) {
    return importformat::fill(QYLocalizedString("%lu folders, %lu tags, %lu smart groups and %lu snippets imported."),
                              {QString::number(folders), QString::number(tags), QString::number(smartGroups),
                               QString::number(snippets)});
}

// Called for successful imports only, where a non-null error means a partial result. Its
// description becomes the title, and its recovery suggestion, if there is one, follows the counts
// after a blank line.
QMessageBox* QYImportWindowController::completionAlert(const platform::Error& error, quint64 folders, quint64 tags,
                                                      quint64 smartGroups, quint64 snippets, QWidget* parent) {
    const QString counts = countsText(folders, tags, smartGroups, snippets);
    if (error.isNull())
        return AlertQuillery::informative(QYLocalizedString("Import completed."), counts, parent);
    const QString suggestion = error.localizedRecoverySuggestion();
    return AlertQuillery::warning(error.localizedDescription(),
                                  suggestion.isEmpty() ? counts : counts + QStringLiteral("\n\n") + suggestion,
                                  parent);
}

// Builds the message from the importer's error and adds advice depending on the mode: a library
// import gets the synchronization hint, a JSON import a button that opens the format help. With no
// error text, the library hint stands alone.
platform::Error QYImportWindowController::importFailureError(qint64 mode, const platform::Error& importError) {
    QString message = importError.isNull() ? QString() : userDescription(importError);
    if (message.isNull())
        message = QString(QLatin1String(""));
    if (mode == qint64(QYImportMode::Quillery)) {
        const QString advice = QYLocalizedString(
            "If you are importing from a shared or remote directory, please make sure the library is fully "
            "synchronized before importing it to another Mac.");
        // The library import's own errors may carry the advice already: it is said once.
        if (!message.contains(advice))
            message = message.isEmpty() ? advice : message + QLatin1Char(' ') + advice;
    }
    QList<QYErrorRecoveryOption> recovery;
    if (mode == qint64(QYImportMode::JSON)) {
        recovery.append(QYErrorRecoveryOption(QYLocalizedString("JSON Format Help"), [] {
            ExternalURLLauncher::shared().open(ExternalPage::HelpArticleImportJSON, QStringLiteral("Import Error"));
            return false;
        }));
    }
    return errorWithCode(167, QString(), message, QString(), importError, recovery);
}

// Ask for it right when presenting, since m_sheetEnded may have changed since the import began.
QWidget* QYImportWindowController::alertWindow() {
    return m_sheetEnded ? MainWindowProvider::mainWindow() : static_cast<QWidget*>(this);
}

// Handles the outcome while the sheet is open. Cancelled and failed imports leave the sheet and
// its input as they are for another attempt; only success leads to closing it.
void QYImportWindowController::importDidEnd(bool cancelled, bool success, const platform::Error& error,
                                            quint64 folders, quint64 snippets, quint64 tags, quint64 smartGroups) {
    setImportingFile(false);
    if (cancelled) {
        QY_LOG(warning, library, QStringLiteral("Import operation has been cancelled!"));
        return;
    }
    if (success) {
        QMessageBox* alert = completionAlert(error, folders, tags, smartGroups, snippets, this);
        alert->setObjectName(QStringLiteral("importCompletedAlert"));
        QY_LOG(info, library, QStringLiteral("Import completed: %1").arg(alert->informativeText()));
        QPointer<QYImportWindowController> weakSelf(this);
        // The sheet stays open beneath the alert and is closed from this callback, so the weak
        // pointer covers a window destroyed in the meantime.
        platform::SheetQueue::present(alert, this, [weakSelf] {
            if (!weakSelf)
                return;
            // m_URLs is still filled, so without this lock Import would be enabled again until the
            // sheet has closed.
            weakSelf->m_preventUserInteraction = true;
            weakSelf->updateControls();
            // Closing waits for the next pass of the event loop, so the sheet does not end inside
            // the alert's own callback.
            QTimer::singleShot(0, weakSelf.data(), [weakSelf] {
                if (weakSelf)
                    weakSelf->endSheet(QDialog::Accepted);
            });
        });
        return;
    }
    AppRatingsDefaults::shared().setDateLastFatalError(QDateTime::currentDateTimeUtc());
    // The selector still shows the imported mode, as its segments were disabled during the import.
    const platform::Error presented = importFailureError(currentMode(), error);
    QY_LOG(info, library, QStringLiteral("Import failed: %1 %2").arg(errorTrace(presented), userDescription(presented)));
    presentModalForWindow(presented, alertWindow());
}

void QYImportWindowController::cancel() {
    endSheet(QDialog::Rejected);
}

// Makes ending idempotent. If the user presses Escape before the queued close after a success
// fires, the late call stops here and does not finish the dialog a second time with another code.
void QYImportWindowController::endSheet(int code) {
    if (m_sheetEnded)
        return;
    // A file import that still runs is not stopped: it keeps its importer alive until it ends.
    done(code);
}

void QYImportWindowController::done(int code) {
    // From here on the outcome of a running import goes to the main window.
    m_sheetEnded = true;
    // Runs after the flag is set because it emits finished at once, and receivers should already
    // find the sheet ended.
    QDialog::done(code);
}
