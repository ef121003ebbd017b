#pragma once

#include "exchange/QYImportOperation.h"
#include "platform/foundation/Error.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class ExternalURLHelpButton;
class QMessageBox;
class QButtonGroup;
class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QYGitHubImportViewController;
class QYImporter;

// The import sheet on the main window: the user picks a source (a library of ours, Quiver,
// CodeBox, GitHub gists, a JSON exchange file or plain-text files), chooses the file or files,
// sets the options and imports. File imports run through a new QYImporter each time; the gist
// source shows the gist import pane on a page of its own. A successful import shows the counts
// and ends the sheet with 1; a failed one presents the error and keeps the sheet open; Cancel
// ends it with 0 without stopping an import that runs.
class QYImportWindowController : public QDialog {
    Q_OBJECT
public:
    // Segment tags of the source selector.
    enum SourceTag { LibraryTag = 0, QuiverTag = 1, CodeBoxTag = 2, GistTag = 3, JSONTag = 4, TextTag = 5 };

    explicit QYImportWindowController(QWidget* parent = nullptr);
    ~QYImportWindowController() override;

    // The import mode of the selected source; 0 for none.
    qint64 currentMode() const;
    static qint64 modeForTag(int tag);
    static std::optional<int> tagForMode(qint64 mode);

    // Selects the source of the mode (nothing for a mode outside 1 to 6), clears the input and
    // updates the labels; with a path, that one file becomes the chosen source.
    void setMode(qint64 mode, const QString& path = QString());
    void resetInput();
    void updateLabels();

    // Actions.
    void switchImportSource(int tag);
    void browse();
    void import();
    void cancel();
    // What the open panel answered: the chosen paths, empty when the user cancelled.
    void openPanelDidEnd(const QStringList& paths);

    QList<QUrl> URLs() const { return m_URLs; }
    QString path() const { return m_path; }
    bool optionReplaceCurrentContent() const;
    bool optionIgnoreFolders() const;
    bool optionIgnoreTags() const;
    qint64 options() const;
    bool importingFile() const { return m_importingFile; }
    bool preventUserInteraction() const { return m_preventUserInteraction; }
    bool working() const;
    std::shared_ptr<QYImporter> importer() const { return m_importer; }

    // The controls, for tests and the window's own use.
    QButtonGroup* segmentedControl() const { return m_segmentedControl; }
    QStackedWidget* tabView() const { return m_tabView; }
    QWidget* fileTabItem() const { return m_fileTabItem; }
    QWidget* gistTabItem() const { return m_gistTabItem; }
    QLabel* fileTitle() const { return m_fileTitle; }
    QLineEdit* pathField() const { return m_pathField; }
    QCheckBox* ignoreFolderOptionCheckbox() const { return m_ignoreFolderOptionCheckbox; }
    QLabel* ignoreFolderTooltipLabel() const { return m_ignoreFolderTooltipLabel; }
    QCheckBox* replaceContentCheckbox() const { return m_replaceContentCheckbox; }
    QCheckBox* excludeTagsCheckbox() const { return m_excludeTagsCheckbox; }
    QLabel* optionsSectionTitle() const { return m_optionsSectionTitle; }
    ExternalURLHelpButton* helpButton() const { return m_helpButton; }
    QPushButton* browseButton() const { return m_browseButton; }
    QPushButton* importButton() const { return m_importButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QFileDialog* openPanel() const;
    QYGitHubImportViewController* githubImportController() const { return m_githubImportController; }

    // The error the window presents for a failed import of the mode (code 167).
    static platform::Error importFailureError(qint64 mode, const platform::Error& importError);
    // "%lu folders, %lu tags, %lu smart groups and %lu snippets imported."
    static QString countsText(quint64 folders, quint64 tags, quint64 smartGroups, quint64 snippets);
    // The alert of a finished import: "Import completed." with the counts, or, when the import
    // could not read all of its inputs (`error` set), a warning that says so after the counts.
    static QMessageBox* completionAlert(const platform::Error& error, quint64 folders, quint64 tags,
                                        quint64 smartGroups, quint64 snippets, QWidget* parent);

    // Every way the sheet ends (Cancel, Escape, the close button, a finished import) goes here.
    void done(int code) override;

signals:
    void workingChanged();

private:
    void windowDidLoad();
    void setImportingFile(bool importing);
    void updateControls();
    void importDidEnd(bool cancelled, bool success, const platform::Error& error, quint64 folders,
                      quint64 snippets, quint64 tags, quint64 smartGroups);
    // The window the import's alerts go to: this sheet while it is open, else the main window.
    QWidget* alertWindow();
    void endSheet(int code);

    QList<QUrl> m_URLs;
    QString m_path;
    bool m_importingFile = false;
    bool m_preventUserInteraction = true;
    bool m_sheetEnded = false;
    std::shared_ptr<QYImporter> m_importer;

    QButtonGroup* m_segmentedControl = nullptr;
    QStackedWidget* m_tabView = nullptr;
    QWidget* m_fileTabItem = nullptr;
    QWidget* m_gistTabItem = nullptr;
    QLabel* m_fileTitle = nullptr;
    QLineEdit* m_pathField = nullptr;
    QPushButton* m_browseButton = nullptr;
    QCheckBox* m_ignoreFolderOptionCheckbox = nullptr;
    QLabel* m_ignoreFolderTooltipLabel = nullptr;
    QCheckBox* m_replaceContentCheckbox = nullptr;
    QCheckBox* m_excludeTagsCheckbox = nullptr;
    QLabel* m_optionsSectionTitle = nullptr;
    ExternalURLHelpButton* m_helpButton = nullptr;
    QPushButton* m_importButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QWidget* m_fileButtons = nullptr;
    QPointer<QFileDialog> m_openPanel;
    QYGitHubImportViewController* m_githubImportController = nullptr;
};
