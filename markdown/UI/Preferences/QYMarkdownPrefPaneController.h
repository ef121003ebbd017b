#pragma once

#include "QuilleryKit/UI/Preferences/PreferencePane.h"
#include "editor/TextView/QYSyntaxHighlightedTextViewDelegate.h"
#include "markdown/Themes/QYMarkdownThemeManager.h"
#include "platform/foundation/Error.h"

#include <QWidget>

#include <functional>

class QFileDialog;
class QFrame;
class QLineEdit;
class QListView;
class QMessageBox;
class QPushButton;
class QYSyntaxHighlightedTextView;
class QYUserDefaults;

// The Markdown pane of the preferences window: the preview's CSS themes. It lists them, adds,
// duplicates, renames, removes, imports and exports them, edits a theme's CSS with a live effect
// on the main window's preview, and applies the changes to disk or reverts them. The themes are
// the theme manager's own objects: edits live in memory until Apply writes the whole set.
//
// Theme names become file names, so a rename to an empty name, to another theme's name or to
// anything but one plain file-name component is refused (with a beep) and the old name kept.
class QYMarkdownPrefPaneController : public QWidget, public PreferencePane, public QYSyntaxHighlightedTextViewDelegate {
    Q_OBJECT
public:
    static constexpr int NameFieldTag = 1001;

    // Without arguments: the default theme manager and the standard user defaults.
    explicit QYMarkdownPrefPaneController(QYMarkdownThemeManager* manager = nullptr, QYUserDefaults* defaults = nullptr,
                                          QWidget* parent = nullptr);
    ~QYMarkdownPrefPaneController() override;

    QString viewIdentifier() const override { return QStringLiteral("QYMarkdownPrefPaneController"); }
    QString toolbarItemLabel() const override;
    QIcon toolbarItemImage() const override;
    void preferenceWindowWillClose() override;
    QWidget* paneWidget() override { return this; }
    QSize sizeHint() const override { return QSize(760, 520); }

    QList<QYMarkdownTheme::Ptr> markdownThemes() const { return m_markdownThemes; }
    QList<int> markdownThemeSelectionIndexSet() const { return m_selection; }
    // Takes only sets of exactly one index within the list.
    void setMarkdownThemeSelectionIndexSet(const QList<int>& indexes);
    QString stashedThemeName() const { return m_stashedThemeName; }
    bool hasPendingChanges() const;

    // Actions.
    void addMarkdownTheme();
    void duplicateMarkdownTheme();
    void removeMarkdownTheme();
    void importMarkdownTheme();
    void exportMarkdownTheme();
    void resetAllMarkdownTheme();
    void apply();
    void revert();

    // Renames the theme at the row; false (after a beep) when the name is refused.
    bool renameMarkdownTheme(int row, const QString& name);
    void controlTextDidEndEditing(QLineEdit* field);
    void textViewTextDidChange(QYSyntaxHighlightedTextView* textView) override;

    void addMarkdownThemeWithProposedName(const QString& name, const std::optional<QString>& content);
    static QString newNameInNamesArray(const QStringList& names, const QString& baseName);
    // Whether `name` may become the name of the theme at `row`.
    bool isAcceptableName(const QString& name, int row) const;

    QYSyntaxHighlightedTextView* markdownThemeTextView() const { return m_textView; }
    QListView* tableView() const { return m_tableView; }
    QPushButton* applyButton() const { return m_applyButton; }
    QPushButton* revertButton() const { return m_revertButton; }

    // Reloads the main window's preview stylesheet; installed by the application.
    void setPreviewStylesheetReloader(std::function<void()> reloader) { m_reloadPreview = std::move(reloader); }
    void setAlertRunner(std::function<int(QMessageBox*)> runner) { m_alertRunner = std::move(runner); }
    void setPanelRunner(std::function<QString(QFileDialog*)> runner) { m_panelRunner = std::move(runner); }
    void setErrorPresenter(std::function<void(const platform::Error&)> presenter) {
        m_errorPresenter = std::move(presenter);
    }
    void setBeeper(std::function<void()> beeper) { m_beep = std::move(beeper); }

private:
    class ListModel;
    void setUpUserInterface();
    void setPendingChanges(bool pending);
    void loadSelectedThemeIntoEditor();
    void selectThemeNamed(const QString& name);
    void replaceManagerThemes();
    void fail(qint64 code, const platform::Error& underlying, const QString& reason, const char* logFormat);
    QString currentThemeName() const;
    void setCurrentThemeName(const std::optional<QString>& name);

    QYMarkdownThemeManager& m_manager;
    QYUserDefaults& m_defaults;
    QList<QYMarkdownTheme::Ptr> m_markdownThemes;
    QList<int> m_selection;
    QString m_stashedThemeName;
    ListModel* m_model = nullptr;
    QListView* m_tableView = nullptr;
    QFrame* m_editorBox = nullptr;
    QYSyntaxHighlightedTextView* m_textView = nullptr;
    QPushButton* m_applyButton = nullptr;
    QPushButton* m_revertButton = nullptr;
    bool m_loadingEditor = false;
    QString m_loadedText;

    std::function<void()> m_reloadPreview;
    std::function<int(QMessageBox*)> m_alertRunner;
    std::function<QString(QFileDialog*)> m_panelRunner;
    std::function<void(const platform::Error&)> m_errorPresenter;
    std::function<void()> m_beep;
};
