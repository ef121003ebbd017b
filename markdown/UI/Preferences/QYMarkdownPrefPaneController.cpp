/*
 * A preference pane that lists the Markdown stylesheets, edits the selected one and applies or
 * reverts the changes as a whole. It works on its own list of theme pointers taken from the
 * manager: adding and removing hand the manager the new list, while renaming and typing change the
 * theme object in place. Selecting a row loads its text and saves its name as the theme in use at
 * once, whereas the themes are committed only by apply(). The enabled state of the Apply button is
 * the record of pending changes, and the stashed name is the theme that revert() goes back to.
 */
#include "markdown/UI/Preferences/QYMarkdownPrefPaneController.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"
#include "QuilleryKit/UI/Categories/PanelQuillery.h"
#include "QuilleryKit/UI/Categories/TableViewQuillery.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "editor/TextView/QYThemeCompliantScroller.h"
#include "library/QYLanguage.h"
#include "themes/Theme.h"
#include "themes/ThemeManager.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QStringDecoder>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Used only when no content is given at all; an imported empty file stays empty.
const QString kDefaultContent = QStringLiteral("/* Add your own CSS styles... */\n");

platform::Error fileError(const QString& description, const QString& path) {
    return platform::Error(platform::Error::CocoaDomain, 0,
                           {{platform::Error::LocalizedDescriptionKey, description}, {platform::Error::FilePathKey, path}});
}

// The name field of a row: tag 1001, handing its end of editing to the pane.
class NameDelegate : public QStyledItemDelegate {
public:
    NameDelegate(QYMarkdownPrefPaneController* pane) : QStyledItemDelegate(pane), m_pane(pane) {}
    // The tag is what controlTextDidEndEditing() checks before it accepts a field.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* field = new QLineEdit(parent);
        field->setProperty("tag", QYMarkdownPrefPaneController::NameFieldTag);
        field->setAccessibleName(QYLocalizedString("Theme Name"));
        return field;
    }
    // The cast holds because createEditor() makes nothing but QLineEdit. setData() returns false
    // for an unchanged or refused name, so the pane hears only of renames that took effect.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* field = static_cast<QLineEdit*>(editor);
        if (model->setData(index, field->text(), Qt::EditRole))
            m_pane->controlTextDidEndEditing(field);
    }

private:
    QYMarkdownPrefPaneController* m_pane;
};

} // namespace

// Holds no rows of its own but reads the pane's theme list directly, so each change to the length
// or order of that list must be followed by reset() before the view asks for rows again.
class QYMarkdownPrefPaneController::ListModel : public QAbstractListModel {
public:
    ListModel(QYMarkdownPrefPaneController* pane) : QAbstractListModel(pane), m_pane(pane) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_pane->m_markdownThemes.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_pane->m_markdownThemes.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return m_pane->m_markdownThemes[index.row()]->themeName();
        return {};
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::EditRole || !index.isValid())
            return false;
        if (!m_pane->renameMarkdownTheme(index.row(), value.toString()))
            return false;
        emit dataChanged(index, index);
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
    }
    // Called after the list has changed, not around the change. A model reset also drops the
    // view's selection without a selectionChanged signal, so callers have to select a row
    // themselves.
    void reset() {
        beginResetModel();
        endResetModel();
    }

private:
    QYMarkdownPrefPaneController* m_pane;
};

// A null manager or null defaults means the shared instance. Dialogs, error display and the beep
// go through stored callables, so the actions below never run them directly.
QYMarkdownPrefPaneController::QYMarkdownPrefPaneController(QYMarkdownThemeManager* manager, QYUserDefaults* defaults,
                                                           QWidget* parent)
    : QWidget(parent), m_manager(manager ? *manager : QYMarkdownThemeManager::defaultManager()),
      m_defaults(defaults ? *defaults : QYUserDefaults::standardUserDefaults()) {
    setObjectName(viewIdentifier());
    m_alertRunner = [](QMessageBox* alert) {
        alert->setWindowModality(Qt::WindowModal);
        alert->exec();
        return AlertQuillery::alertResponse(alert);
    };
    // An empty path stands for a cancelled panel; import and export both return quietly on it.
    m_panelRunner = [](QFileDialog* panel) {
        panel->setWindowModality(Qt::WindowModal);
        return panel->exec() == QDialog::Accepted ? PanelQuillery::chosenPath(panel) : QString();
    };
    m_errorPresenter = [this](const platform::Error& error) { presentModalForWindow(error, window()); };
    m_beep = [] { QApplication::beep(); };

    // Creation: the manager's themes and the theme in use as the state to go back to.
    m_markdownThemes = m_manager.availableThemes();
    m_stashedThemeName = currentThemeName();

    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout();
    m_model = new ListModel(this);
    m_tableView = new QListView(this);
    m_tableView->setObjectName(QStringLiteral("MarkdownThemeList"));
    m_tableView->setAccessibleName(QYLocalizedString("Markdown Themes"));
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new NameDelegate(this));
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::SelectedClicked);
    m_tableView->setFixedWidth(220);
    // Must come after setModel(), which gives the view a new selection model. An empty selection
    // arrives here as well and is ignored by the setter.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { setMarkdownThemeSelectionIndexSet(TableViewQuillery::selectedRows(m_tableView)); });
    left->addWidget(m_tableView, 1);
    auto* listButtons = new QHBoxLayout();
    // Takes the layout pointer by reference, so the reassignment further down sends the remaining
    // buttons to the second row.
    auto button = [this, &listButtons](const QString& title, const QString& name, void (QYMarkdownPrefPaneController::*action)()) {
        auto* b = new QPushButton(title, this);
        b->setObjectName(name);
        b->setAccessibleName(title);
        connect(b, &QPushButton::clicked, this, action);
        listButtons->addWidget(b);
        return b;
    };
    button(QYLocalizedString("Add"), QStringLiteral("addMarkdownTheme"), &QYMarkdownPrefPaneController::addMarkdownTheme);
    button(QYLocalizedString("Remove"), QStringLiteral("removeMarkdownTheme"),
           &QYMarkdownPrefPaneController::removeMarkdownTheme);
    button(QYLocalizedString("Duplicate"), QStringLiteral("duplicateMarkdownTheme"),
           &QYMarkdownPrefPaneController::duplicateMarkdownTheme);
    left->addLayout(listButtons);
    auto* fileButtons = new QHBoxLayout();
    listButtons = fileButtons;
    button(QYLocalizedString("Import…"), QStringLiteral("importMarkdownTheme"),
           &QYMarkdownPrefPaneController::importMarkdownTheme);
    button(QYLocalizedString("Export…"), QStringLiteral("exportMarkdownTheme"),
           &QYMarkdownPrefPaneController::exportMarkdownTheme);
    button(QYLocalizedString("Reset…"), QStringLiteral("resetAllMarkdownTheme"),
           &QYMarkdownPrefPaneController::resetAllMarkdownTheme);
    left->addLayout(fileButtons);
    layout->addLayout(left);

    auto* right = new QVBoxLayout();
    m_editorBox = new QFrame(this);
    m_editorBox->setObjectName(QStringLiteral("editorBox"));
    m_editorBox->setFrameShape(QFrame::StyledPanel);
    m_editorBox->setAutoFillBackground(true);
    auto* boxLayout = new QVBoxLayout(m_editorBox);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    m_textView = new QYSyntaxHighlightedTextView(m_editorBox);
    m_textView->setObjectName(QStringLiteral("markdownThemeTextView"));
    m_textView->setAccessibleName(QYLocalizedString("Stylesheet"));
    boxLayout->addWidget(m_textView);
    right->addWidget(m_editorBox, 1);
    auto* bottom = new QHBoxLayout();
    bottom->addStretch(1);
    m_revertButton = new QPushButton(QYLocalizedString("Revert"), this);
    m_revertButton->setObjectName(QStringLiteral("revert"));
    m_applyButton = new QPushButton(QYLocalizedString("Apply"), this);
    m_applyButton->setObjectName(QStringLiteral("apply"));
    connect(m_revertButton, &QPushButton::clicked, this, &QYMarkdownPrefPaneController::revert);
    connect(m_applyButton, &QPushButton::clicked, this, &QYMarkdownPrefPaneController::apply);
    bottom->addWidget(m_revertButton);
    bottom->addWidget(m_applyButton);
    right->addLayout(bottom);
    layout->addLayout(right, 1);
    // Has to run before the first selection, which reads the pending state to decide whether to
    // update the stashed name.
    setPendingChanges(false);

    // View loaded.
    setUpUserInterface();
    m_textView->prepareEditor(this, QYTextViewRoleMarkdownCSS);
    m_textView->document()->setDocumentMargin(5);
    selectThemeNamed(currentThemeName());
    connect(&Theme::themeManager(), &ThemeManager::ApplicationThemeDidChangeNotification, this,
            &QYMarkdownPrefPaneController::setUpUserInterface);
}

QYMarkdownPrefPaneController::~QYMarkdownPrefPaneController() = default;

QString QYMarkdownPrefPaneController::toolbarItemLabel() const {
    return QYLocalizedString("Markdown");
}

QIcon QYMarkdownPrefPaneController::toolbarItemImage() const {
    return SymbolImage::icon(QStringLiteral("m.square"), palette().color(QPalette::WindowText));
}

QString QYMarkdownPrefPaneController::currentThemeName() const {
    return m_defaults.markdownThemeName();
}

void QYMarkdownPrefPaneController::setCurrentThemeName(const std::optional<QString>& name) {
    m_defaults.setMarkdownThemeName(name);
}

// Runs once during construction and again on each change of the application theme. Without a
// current theme the colours stay as they are.
void QYMarkdownPrefPaneController::setUpUserInterface() {
    const std::shared_ptr<Theme> theme = Theme::current();
    if (!theme)
        return;
    const QColor background = theme->editorBackgroundColor().toQColor();
    QPalette palette = m_editorBox->palette();
    palette.setColor(QPalette::Window, background);
    m_editorBox->setPalette(palette);
    // The editor paints its own background unless the theme lets the wallpaper tint show through.
    m_textView->viewport()->setAutoFillBackground(!theme->supportsWallpaperTinting());
    // Scroll bars of another class are skipped, as they have no theme to set.
    for (QScrollBar* bar : {m_textView->verticalScrollBar(), m_textView->horizontalScrollBar()})
        if (auto* themed = qobject_cast<QYThemeCompliantScroller*>(bar))
            themed->setUsedTheme(theme);
}

// There is no separate flag, so code that enables or disables the Apply button by other means
// would change what closing the window and selecting a theme do.
bool QYMarkdownPrefPaneController::hasPendingChanges() const {
    return m_applyButton->isEnabled();
}

void QYMarkdownPrefPaneController::setPendingChanges(bool pending) {
    m_applyButton->setEnabled(pending);
    m_revertButton->setEnabled(pending);
}

// If no theme has the name, the selection, the editor and the saved name all stay as they were.
void QYMarkdownPrefPaneController::selectThemeNamed(const QString& name) {
    for (int i = 0; i < m_markdownThemes.size(); ++i)
        if (m_markdownThemes[i]->themeName() == name) {
            setMarkdownThemeSelectionIndexSet({i});
            return;
        }
}

// The one way to change the selection, used by the view's signal and by code alike. Anything but
// exactly one valid row is ignored, so clicking into empty space keeps the last theme in the
// editor. Valid calls reload the editor even if the row is the same.
void QYMarkdownPrefPaneController::setMarkdownThemeSelectionIndexSet(const QList<int>& indexes) {
    if (indexes.size() != 1 || indexes.first() < 0 || indexes.first() >= m_markdownThemes.size())
        return;
    m_selection = indexes;
    if (TableViewQuillery::selectedRows(m_tableView) != indexes) {
        // Without the blocker, selecting the row would send selectionChanged and enter this method
        // a second time. The view repaints on that same signal, hence the explicit update.
        const QSignalBlocker block(m_tableView->selectionModel());
        TableViewQuillery::selectRowAndScrollToVisibleAt(m_tableView, indexes.first());
        m_tableView->viewport()->update();
    }
    const QYMarkdownTheme::Ptr theme = m_markdownThemes[indexes.first()];
    loadSelectedThemeIntoEditor();
    if (currentThemeName() != theme->themeName())
        setCurrentThemeName(theme->themeName());
    // While changes are pending the stash keeps the earlier name. With theme A applied, adding a
    // theme selects the new one and saves its name, yet revert() still finds A here.
    if (!hasPendingChanges())
        m_stashedThemeName = currentThemeName();
}

// The loading flag makes textViewTextDidChange() ignore changes reported during the load. For
// reports that come later, m_loadedText keeps the text as the editor gives it back, which may
// differ from the stored content, for instance in its line ends. With no selection, row 0 is
// loaded, or the editor is emptied if the list is empty.
void QYMarkdownPrefPaneController::loadSelectedThemeIntoEditor() {
    const int index = m_selection.value(0, 0);
    m_loadingEditor = true;
    if (index >= 0 && index < m_markdownThemes.size()) {
        const QYMarkdownTheme::Ptr theme = m_markdownThemes[index];
        m_textView->loadContent(theme->themeContent(), QYLanguage::languageWithIdentifier(QStringLiteral("CssLexer")),
                                theme->themeName());
    } else {
        m_textView->setPlainText(QString());
    }
    m_loadedText = m_textView->toPlainText();
    m_loadingEditor = false;
}

void QYMarkdownPrefPaneController::replaceManagerThemes() {
    m_manager.setAvailableThemes(m_markdownThemes);
}

// Numbering starts at 2 and takes the first gap: with "untitled" and "untitled 2" present the
// result is "untitled 3". The comparison is case-sensitive.
QString QYMarkdownPrefPaneController::newNameInNamesArray(const QStringList& names, const QString& baseName) {
    if (!names.contains(baseName))
        return baseName;
    for (qint64 n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 %2").arg(baseName).arg(n);
        if (!names.contains(candidate))
            return candidate;
    }
}

// Shared by add, duplicate and import, so their names all pass the same checks: one that is no
// plain file name becomes the localized "untitled", and a taken one gets a number.
void QYMarkdownPrefPaneController::addMarkdownThemeWithProposedName(const QString& proposedName,
                                                                    const std::optional<QString>& content) {
    QStringList names;
    for (const auto& theme : m_markdownThemes)
        names << theme->themeName();
    QString base = proposedName;
    if (!QYMarkdownThemeManager::isPlainFileName(base))
        base = QYLocalizedString("untitled");
    const QString name = newNameInNamesArray(names, base);
    m_markdownThemes.append(std::make_shared<QYMarkdownTheme>(name, content.value_or(kDefaultContent)));
    m_model->reset();
    replaceManagerThemes();
    // Set before the new row is selected; otherwise the selection would stash the new theme's name
    // and revert() would look for a theme that was never applied.
    setPendingChanges(true);
    setMarkdownThemeSelectionIndexSet({int(m_markdownThemes.size()) - 1});
}

void QYMarkdownPrefPaneController::addMarkdownTheme() {
    addMarkdownThemeWithProposedName(QYLocalizedString("untitled"), std::nullopt);
}

// In English, "Dark" gives "Dark copy", and duplicating "Dark" again gives "Dark copy 2". The copy
// takes the content in memory, including edits not yet applied.
void QYMarkdownPrefPaneController::duplicateMarkdownTheme() {
    const int index = m_selection.value(0, 0);
    if (index < 0 || index >= m_markdownThemes.size())
        return;
    const QYMarkdownTheme::Ptr theme = m_markdownThemes[index];
    addMarkdownThemeWithProposedName(QYLocalizedString("%@ copy").replace(QStringLiteral("%@"), theme->themeName()),
                                     theme->themeContent());
}

void QYMarkdownPrefPaneController::removeMarkdownTheme() {
    const int index = m_selection.value(0, 0);
    if (index < 0 || index >= m_markdownThemes.size())
        return;
    m_markdownThemes.removeAt(index);
    m_model->reset();
    replaceManagerThemes();
    setPendingChanges(true);
    if (!m_markdownThemes.isEmpty()) {
        m_selection.clear();
        // Selects the theme that moved into the gap, or the new last one: of three themes,
        // removing row 0 selects row 0 and removing row 2 selects row 1.
        setMarkdownThemeSelectionIndexSet({std::min(index, int(m_markdownThemes.size()) - 1)});
    } else {
        m_selection.clear();
        // Emptying the editor must not count as typing. With no themes left, the fallback index 0
        // is out of range, so the actions on a selected theme return early.
        m_loadingEditor = true;
        m_textView->setPlainText(QString());
        m_loadedText.clear();
        m_loadingEditor = false;
    }
}

// The row being renamed is left out of the search for duplicates, which compares names
// case-sensitively.
bool QYMarkdownPrefPaneController::isAcceptableName(const QString& name, int row) const {
    if (!QYMarkdownThemeManager::isPlainFileName(name))
        return false;
    for (int i = 0; i < m_markdownThemes.size(); ++i)
        if (i != row && m_markdownThemes[i]->themeName() == name)
            return false;
    return true;
}

// Returns true only if the name changed. An unchanged name is no error and stays silent, while an
// unacceptable one beeps and leaves the old name in place.
bool QYMarkdownPrefPaneController::renameMarkdownTheme(int row, const QString& name) {
    if (row < 0 || row >= m_markdownThemes.size())
        return false;
    if (m_markdownThemes[row]->themeName() == name)
        return false;
    if (!isAcceptableName(name, row)) {
        m_beep();
        return false;
    }
    m_markdownThemes[row]->setThemeName(name);
    return true;
}

// Reached after a successful rename. The saved name has to follow, or it would still point to the
// old one; the stash is left alone, so revert() looks for the name from before the rename.
void QYMarkdownPrefPaneController::controlTextDidEndEditing(QLineEdit* field) {
    if (!field || field->property("tag").toInt() != NameFieldTag)
        return;
    const int index = m_selection.value(0, 0);
    if (index < 0 || index >= m_markdownThemes.size())
        return;
    setCurrentThemeName(m_markdownThemes[index]->themeName());
    setPendingChanges(true);
}

// Writes the text straight into the selected theme, so the preview can be reloaded before anything
// is applied.
void QYMarkdownPrefPaneController::textViewTextDidChange(QYSyntaxHighlightedTextView* textView) {
    if (textView != m_textView || m_loadingEditor)
        return;
    const int index = m_selection.value(0, 0);
    if (index < 0 || index >= m_markdownThemes.size())
        return;
    const QString text = m_textView->toPlainText();
    const QYMarkdownTheme::Ptr theme = m_markdownThemes[index];
    // The editor may report its own loading late; only the user's edits count.
    if (text == theme->themeContent() || text == m_loadedText)
        return;
    // From the first edit on, the loaded text must no longer be filtered out. Load "a", type "ab"
    // and delete the b again: if "a" were still remembered, that last change would be ignored and
    // the theme would keep "ab".
    m_loadedText.clear();
    theme->setThemeContent(text);
    if (m_reloadPreview)
        m_reloadPreview();
    setPendingChanges(true);
}

// Wraps the underlying error in one with the pane's code, then logs and shows that same error.
// logFormat needs a %@ where the description goes.
void QYMarkdownPrefPaneController::fail(qint64 code, const platform::Error& underlying, const QString& reason,
                                        const char* logFormat) {
    const platform::Error error = errorWithCode(code, QString(), userDescription(underlying), reason, underlying);
    QY_LOG(error, general, QString::fromUtf8(logFormat).replace(QStringLiteral("%@"), userDescription(error)));
    m_errorPresenter(error);
}

// On failure it returns before touching the stash or the buttons, so the changes stay pending and
// can be applied again or reverted.
void QYMarkdownPrefPaneController::apply() {
    platform::Error error;
    if (!m_manager.commitChanges(&error)) {
        fail(216, error, QString(), "Failed to apply changes of Markdown Theme. %@");
        return;
    }
    m_stashedThemeName = currentThemeName();
    setPendingChanges(false);
}

// The manager goes back first and the list is read again from it, because the pane's own list may
// hold added, removed or edited themes.
void QYMarkdownPrefPaneController::revert() {
    m_manager.revertChanges();
    m_markdownThemes = m_manager.availableThemes();
    m_model->reset();
    m_selection.clear();
    setPendingChanges(false);
    selectThemeNamed(m_stashedThemeName);
    // Needed when the stashed name is not in the list: nothing was selected then, and this call
    // replaces the outdated text with that of row 0 or empties the editor.
    loadSelectedThemeIntoEditor();
    if (m_reloadPreview)
        m_reloadPreview();
}

// Closing the window keeps pending changes instead of dropping them.
void QYMarkdownPrefPaneController::preferenceWindowWillClose() {
    if (hasPendingChanges())
        apply();
}

void QYMarkdownPrefPaneController::importMarkdownTheme() {
    QFileDialog* panel = PanelQuillery::importPanel({QStringLiteral("css")},
                                                    QYLocalizedString("Choose a CSS stylesheet (.css) to import."), window());
    const QString path = m_panelRunner(panel);
    panel->deleteLater();
    if (path.isEmpty())
        return;
    QFile file(path);
    QString text;
    bool ok = file.open(QIODevice::ReadOnly);
    if (ok) {
        // A stateless decoder reports a sequence cut off at the end of the data as an error
        // instead of waiting for more. Assigning to text runs the conversion, so hasError() has to
        // be asked afterwards.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder.decode(file.readAll());
        ok = !decoder.hasError() && file.error() == QFileDevice::NoError;
    }
    if (!ok) {
        fail(223,
             fileError(QStringLiteral("The file “%1” couldn’t be opened as UTF-8 text.").arg(QFileInfo(path).fileName()),
                       path),
             QUrl::fromLocalFile(path).toString(), "Failed to import Markdown Theme. %@");
        return;
    }
    // Only the last suffix is removed: "my.style.css" is proposed as "my.style". The theme is
    // pending like any added one.
    addMarkdownThemeWithProposedName(QFileInfo(path).completeBaseName(), text);
}

void QYMarkdownPrefPaneController::exportMarkdownTheme() {
    const int index = m_selection.value(0, 0);
    if (index < 0 || index >= m_markdownThemes.size())
        return;
    const QYMarkdownTheme::Ptr theme = m_markdownThemes[index];
    QFileDialog* panel = PanelQuillery::exportPanel(theme->themeName() + QStringLiteral(".css"), {QStringLiteral("css")},
                                                    window());
    const QString path = m_panelRunner(panel);
    panel->deleteLater();
    if (path.isEmpty())
        return;
    // QSaveFile replaces the target only on commit(), so a failed open or write leaves an existing
    // file as it was. The content written is the one in memory, applied or not.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(theme->themeContent().toUtf8()) < 0 || !file.commit()) {
        fail(222, fileError(file.errorString(), path), QString(), "Failed to export Markdown Theme. %@");
    }
}

// Unlike the other changes this one cannot be reverted, so it asks first and goes on only for the
// alert's first button. If the manager fails, list, selection and saved name are left untouched.
void QYMarkdownPrefPaneController::resetAllMarkdownTheme() {
    QMessageBox* alert = AlertQuillery::reaffirmDestructiveWithMessage(
        QYLocalizedString("Are you sure you want to reset everything?"),
        QStringLiteral("%1 %2").arg(
            QYLocalizedString("All custom stylesheets will be erased and changes to the default stylesheets will be "
                              "reverted."),
            AlertQuillery::standardCannotUndoText()),
        QYLocalizedString("Reset Everything"), AlertQuillery::cancelButtonTitle(), window());
    const int response = m_alertRunner(alert);
    alert->deleteLater();
    if (response != AlertQuillery::FirstButtonReturn)
        return;
    platform::Error error;
    if (!m_manager.resetAllThemes(&error)) {
        fail(225, error, QString(), "Failed to reset all Markdown Themes. %@");
        return;
    }
    setCurrentThemeName(std::nullopt);
    m_markdownThemes = m_manager.availableThemes();
    m_model->reset();
    m_selection.clear();
    // Must precede the selection below, which updates the stashed name only when nothing is
    // pending; otherwise a later revert() would look for a name from before the reset.
    setPendingChanges(false);
    selectThemeNamed(currentThemeName());
    if (m_reloadPreview)
        m_reloadPreview();
}
