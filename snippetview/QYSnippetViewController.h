#pragma once

#include "platform/appkit/CommandResponder.h"

#include "QuilleryKit/Bus/QYMulticastDelegate.h"
#include "editor/LanguageDetection/LanguageDetector.h"
#include "editor/TextView/QYSyntaxHighlightedTextViewDelegate.h"
#include "library/QYDataCenter.h"
#include "library/QYSnippet.h"
#include "snippetview/Attachments/QYAttachmentsCollectionControllerDelegate.h"
#include "snippetview/ComboMenu/ComboMenuItemProviding.h"
#include "snippetview/Controls/QYNonPressableButton.h"
#include "snippetview/QYPartSelectorDelegate.h"
#include "snippetview/QYTagViewDelegate.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <memory>

class AttachmentsCollectionController;
class ComboMenu;
class Debouncer;
class EditorAlertView;
class QAction;
class QLabel;
class QMenu;
class QMessageBox;
class QPrintDialog;
class QProgressBar;
class QPushButton;
class QToolButton;
class QYDraggableBox;
class QYMarkdownView;
class QYScrollCoordinator;
class QTimer;
class QYPartSelectorView;
class QYPreviewFindController;
class QYSnippetEditorSplitView;
class QYSnippetNotesView;
class QYSnippetTitleField;
class QYSyntaxHighlightedTextView;
class QYThemeCompliantScrollView;
class QYTagView;
class ToolbarButton;
class ToolbarDelayedPulldownButton;
class ToolbarPulldownButton;

// The snippet detail view: the pane right of the snippet list and the content of standalone
// snippet windows. It shows at most one snippet: the title, the tag field, the notes area, the
// fragment tabs, the code editor (beside an empty preview area), the notice over the editor and
// a status bar with the cursor position and the language button.
//
// It follows the selection announced on the library-event bus, remembers per snippet the fragment
// last shown and per fragment the scroll position and selection, turns every edit into model
// changes, bus announcements and hand-overs to the library store (typing coalesced for half a
// second per snippet), and carries the fragment and snippet commands of the menus.
class QYSnippetViewController : public QWidget,
                                public QYMulticastDelegate,
                                public QYSyntaxHighlightedTextViewDelegate,
                                public QYPartSelectorDelegate,
                                public QYTagViewDelegate,
                                public QYAttachmentsCollectionControllerDelegate,
                                public ComboMenuItemProviding,
                                public platform::CommandResponder {
    Q_OBJECT
public:
    // Tags of menu items (the "tag" property of a QAction) that one command tells apart.
    enum MenuTag {
        ZoomActualSize = 0,
        ZoomBigger = 3,
        ZoomSmaller = 4,
        ZoomFontPanel = 9,
        MoveRight = 1001,
        MoveLeft = 1002,
    };
    static constexpr int textDebounceMilliseconds = 500;

    explicit QYSnippetViewController(QWidget* parent = nullptr, bool standalone = false);
    ~QYSnippetViewController() override;

    // ---- State ----
    QYSnippet::Ptr displayedSnippet() const { return m_displayedSnippet; }
    qint64 displayedPartIndex() const { return m_displayedPartIndex; }
    QYSnippetPart::Ptr displayedPart() const;
    bool isStandalone() const { return m_standalone; }
    bool isEditorVisible() const;
    bool isPreviewerVisible() const;
    bool hasFocusOnEditor() const;
    bool hasFocusOnPreviewer() const;
    bool isPartSelectorVisible() const;
    bool isNotesViewVisible() const;
    bool isTagViewVisible() const;
    // The message of the empty state; empty while a snippet is shown.
    QString placeholderText() const;
    QString lineAndColumnText() const;
    QString languageButtonTitle() const;
    int partSelectorHeight() const;
    int notesContainerHeight() const;
    int tagViewHeight() const;
    int tagViewLeadingSpace() const;
    QMargins editorInset() const { return m_editorInset; }

    QYSyntaxHighlightedTextView* editor() const { return m_editorView; }
    QYSyntaxHighlightedTextView* editorView() const { return m_editorView; }
    QYThemeCompliantScrollView* editViewScrollView() const { return m_editViewScrollView; }
    QYSnippetTitleField* titleField() const { return m_snippetTitle; }
    QYTagView* tagView() const { return m_tagView; }
    QYSnippetNotesView* notesView() const { return m_notesView; }
    QYPartSelectorView* partSelectorView() const { return m_partSelectorView; }
    EditorAlertView* alertView() const { return m_alertView; }
    QPushButton* languageButton() const { return m_comboLanguageMenuButton; }
    ComboMenu* comboLanguageMenu() const { return m_comboLanguageMenu.get(); }
    QMenu* fragmentsContextualMenu() const { return m_fragmentsContextualMenu; }
    QMenu* addMenu() const { return m_addMenu; }
    QMenu* moreMenu() const { return m_moreMenu; }

    // The remembered fragment of a snippet and scroll offset / selections of a fragment.
    QString rememberedFragmentUUID(const QString& snippetUUID) const {
        return m_fragmentHistory.value(snippetUUID);
    }
    bool hasRememberedScroll(const QString& fragmentUUID) const {
        return m_scrollHistory.contains(fragmentUUID);
    }

    // ---- Showing ----
    void loadSnippet(const QYSnippet::Ptr& snippet, qint64 defaultPartIndex);
    void selectSnippetPartAtIndex(qint64 index);
    void showEmptyEditorWithMessage(const QString& message);
    void updateLanguageSelector();
    void saveScrollPositionAndSelections();
    void updateCurrentSnippet();
    bool snippetNeedsUpdate() const { return m_snippetNeedsUpdate; }
    void setupUserInterface();
    // The title's indent in a standalone window: 18 in full screen, 80 otherwise (the window's
    // buttons need the room); animated when the window just entered or left full screen. The main
    // window's title keeps its place.
    void updateFullscreenLayout(bool animated);
    int snippetTitleLeftSpace() const { return m_snippetTitleLeftSpace; }

    // ---- Areas ----
    void updatePartSelector();
    void updateNotesArea();
    void updateNotesAreaWithoutHiding();
    // The notes view's frame changed: the notes and tag areas take their new heights.
    void viewFrameDidChange();
    int properHeightForNotesArea() const;
    void updateTagViewHeight();
    void updateTagViewHeightWithoutHiding();
    int properHeightForTagView() const;
    void updateTagViewLeadingSpace();
    void updateTextViewInset(bool partSelectorVisible, bool notesVisible, bool tagViewVisible);

    // ---- Edits ----
    void sendSnippetContentUpdateEvents();
    // Runs now what the debouncer still holds of typed text (before a quit, and when the view
    // goes away).
    void flushPendingContentUpdateEvents();
    bool hasPendingContentUpdate(const QString& snippetUUID) const {
        return m_pendingContent.contains(snippetUUID);
    }
    void titleDidEndEditing();
    void notesTextDidChange();
    void setSyntaxColoringMode(const QYLanguage::Ptr& language);

    // ---- Fragments ----
    QString titleForAddedSnippetPartWithBaseName(const QString& base) const;
    static QString titleForAddedSnippetPart(const QString& base, const QStringList& existingTitles);
    void addSnippetPartWithTitle(const QString& title, const std::optional<QString>& content,
                                 const QString& analyticsAction, const QString& analyticsSource);
    void moveFragmentRight(const QYSnippetPart::Ptr& fragment);
    void moveFragmentLeft(const QYSnippetPart::Ptr& fragment);
    void switchToSnippetPart(const QYSnippetPart::Ptr& fragment);
    // Removes the fragment without asking (the confirmed step of deletePart).
    void performDeletePart(qint64 index);

    // ---- Status texts ----
    static QString statusTextForCursor(qint64 line, qint64 column);
    static QString statusTextForSelection(qint64 lineCount, qint64 characterCount);

    // ---- Tags ----
    static QStringList tagCompletions(const QString& partialWord, const QStringList& libraryTagNames,
                                      const QStringList& namesInField, qsizetype* indexOfSelectedItem);
    // Typed names mapped to the spelling of an equivalent existing name; names are trimmed of white
    // space and empty ones dropped, each name once.
    static QStringList normalizedTags(const QStringList& typedNames, const QStringList& libraryTagNames);

    // ---- Language picker ----
    static QList<ComboMenuItem::Ptr> languagePickerItems(const QString& text,
                                                         const QStringList& activeIdentifiers,
                                                         const QYLanguage::Ptr& current,
                                                         bool detectionAvailable, QYSnippetViewController* target);
    QList<ComboMenuItem::Ptr> itemsForTextInput(const QString& text) override;
    void detectLanguageAndApply(std::function<void()> completion);
    // The e-mail service of the share picker: a mail with the title as subject and the fragment as
    // body, handed to the desktop's mail program. Returns at once; a mail that reaches no mail
    // program is told in an alert.
    void shareByEmail();

    // ---- Seams for tests ----
    // Who receives snippets handed over for saving; the library store unless replaced.
    void setSnippetStoreHandler(std::function<void(const QYSnippetList&)> handler) {
        m_storeHandler = std::move(handler);
    }
    // Runs a modal alert and answers its response (1000 for the first button).
    void setAlertRunner(std::function<int(QMessageBox*)> runner) { m_alertRunner = std::move(runner); }
    void setURLOpener(std::function<bool(const QUrl&)> opener) { m_urlOpener = std::move(opener); }
    void setHTMLExportPathProvider(std::function<QString(const QString& proposedName)> provider) {
        m_htmlExportPath = std::move(provider);
    }
    void setHTMLExportSource(std::function<QString(const QString& markdown, const QString& title)> source) {
        m_htmlExportSource = std::move(source);
    }

    // ---- Commands ----
    // On the command chain the view performs the preview's commands, the diagram insertion and
    // the preview's find; the main menu's fragment commands reach it through the application
    // delegate. Its own menus (add, more, fragment tabs) call it directly.
    bool respondsToCommand(platform::CommandId command) const override;
    bool validateCommand(platform::CommandId command, QAction* item) override;
    void performCommand(platform::CommandId command, QAction* sender) override;
    // validateCommand for the item's command; an item without one is enabled.
    bool validateMenuItem(QAction* item);
    void addTagsField(QObject* sender = nullptr);
    void addNotesField(QObject* sender = nullptr);
    void addOrEditTags();
    void addOrEditNotes();
    void showMoreMenu(QObject* sender = nullptr);
    void openInNewWindow(QObject* sender = nullptr);
    void shareSnippet(QObject* sender = nullptr);
    void copySnippet(QObject* sender = nullptr);
    void copySnippetToClipboard();
    void copyFragmentLink(QObject* sender);
    void toggleWrap(QObject* sender);
    void detectLanguage(QObject* sender = nullptr);
    void setShowsLanguageProgressIndicator(bool shows);
    void togglePinWindowToTop(QObject* sender = nullptr);
    void zoomEditor(QObject* sender);
    void exportHTML();
    void renameCurrentSnippet();
    void switchFocusToEditor();
    bool moveFocusToTextView();
    void openLanguagesPreferences(QObject* sender = nullptr);
    void activateComboLanguageMenu(QObject* sender = nullptr);
    void languageSelectionDidChange(QObject* sender);
    void addSnippetPart(QObject* sender = nullptr);
    void addSnippetPartFromClipboard(QObject* sender = nullptr);
    void deletePart(QObject* sender);
    void deleteFragment();
    void renamePart(QObject* sender);
    void renameFragment();
    void movePart(QObject* sender);
    // The displayed fragment one place on or back (the main menu's commands).
    void moveFragmentRight(QObject* sender = nullptr);
    void moveFragmentLeft(QObject* sender = nullptr);
    void showNextFragment();
    void showPreviousFragment();

    // ---- Printing (QYSnippetViewControllerPrinting.cpp) ----
    // Prints the displayed fragment: the rendered preview when it is visible, else the code in
    // its colours. A window-modal print dialog asks first; a failed print is presented.
    void printSnippetContent();
    // Who opens the print dialog (window-modal open() unless replaced; tests accept it).
    void setPrintDialogPresenter(std::function<void(QPrintDialog*)> presenter) {
        m_printDialogPresenter = std::move(presenter);
    }

    // ---- Markdown preview (QYSnippetViewControllerPreview.cpp) ----
    // A Markdown fragment shows as code only, code beside its rendered preview, or preview only.
    // The preview is made the first time it is shown.
    QYMarkdownView* markdownView() const { return m_markdownView; }
    QYScrollCoordinator* scrollCoordinator() const { return m_scrollCoordinator; }
    QToolButton* previewButton() const { return m_previewButton; }
    // The preview button's context menu: the preview beside the editor or alone.
    QMenu* previewModeMenu() const { return m_previewModeMenu; }
    // The anchor of the one-time help about the preview; gone once that help was shown.
    QYNonPressableButton* previewTooltipAnchorButton() const { return m_previewTooltipAnchorButton; }
    // The help about the preview, once it was shown.
    QFrame* previewHelpPopover() const { return m_previewHelpPopover; }
    void showPreviewHelpPopover();
    bool previewerEnabled() const { return m_previewerEnabled; }
    qint64 previewerMode() const { return m_previewerMode; }
    bool syncScrollEnabled() const { return m_syncScrollEnabled; }
    bool twoWaySyncScrollEnabled() const { return m_twoWaySyncScrollEnabled; }
    bool isStatusBarHidden() const;
    int statusBarHeight() const;
    void setStatusBarHidden(bool hidden);
    void updateSplitViewAndPreviewButtonAndRefreshMarkdownIfNeeded(bool refresh);
    void splitViewSetEditorVisible(bool editorVisible, bool previewerVisible);
    // A divider moved by the user; `editorCollapsed` and `previewCollapsed` as the split shows now.
    void splitViewDidResizeSubviews();
    struct PreviewerState {
        bool enabled = false;
        qint64 mode = 1;
        bool operator==(const PreviewerState&) const = default;
    };
    // The divider rules: the mode a drag leaves, or nothing when no rule applies.
    static std::optional<PreviewerState> previewerStateAfterDividerMove(PreviewerState state, bool editorCollapsed,
                                                                        bool previewCollapsed);
    void togglePreview(QObject* sender = nullptr);
    void updateMarkdownPreviewMode(QObject* sender);
    void updateMarkdownPreviewModeAndStartPreviewIfNecessary(QObject* sender);
    void toggleSyncScroll(QObject* sender = nullptr);
    void toggleTwoWaySyncScroll(QObject* sender = nullptr);
    void insertMermaidDiagram(QObject* sender);
    // Find: opens the preview's find bar above the preview while the preview shows.
    void performFindPanelAction(QObject* sender = nullptr);
    QYPreviewFindController* previewFindController() const { return m_previewFind; }

    // ---- QYMulticastDelegate ----
    void snippetSelectionDidChange(const QYEventSender& sender, const QYSnippetList& snippets,
                                   const QString& designatedFragmentUUID) override;
    void snippetDidAdd(const QYEventSender& sender, const std::shared_ptr<QYSnippet>& snippet) override;
    void tagDidRename(const QYEventSender& sender, const std::shared_ptr<QYCategoryNode>& tag) override;
    void tagsDidRemove(const QYEventSender& sender, const QYCategoryNodeList& tags) override;
    void snippetsTagsDidChange(const QYEventSender& sender, const QYSnippetList& snippets) override;
    void snippetsLanguageDidChange(const QYEventSender& sender, const QYSnippetList& snippets) override;
    void snippetTitleDidChange(const QYEventSender& sender,
                               const std::shared_ptr<QYSnippet>& snippet) override;
    void snippetContentDidChange(const QYEventSender& sender,
                                 const std::shared_ptr<QYSnippet>& snippet) override;
    void snippetsDidRemove(const QYEventSender& sender, const QYSnippetList& snippets) override;
    void applicationDidReloadLibrary(const QYEventSender& sender) override;

    // ---- QYSyntaxHighlightedTextViewDelegate ----
    void textViewTextDidChange(QYSyntaxHighlightedTextView* textView) override;
    void textViewCursorPositionDidChange(QYSyntaxHighlightedTextView* textView, qint64 line,
                                         qint64 column) override;
    void textViewSelectionDidChange(QYSyntaxHighlightedTextView* textView, qint64 lineCount,
                                    qint64 characterCount) override;
    void textViewShouldShowCodeFormatterMessage(QYSyntaxHighlightedTextView* textView,
                                                const QString& message) override;
    void textViewDidPasteToEmptyTextViewPreservingFormatting(QYSyntaxHighlightedTextView* textView,
                                                             bool preservingFormatting) override;

    // ---- Attachments (QYSnippetViewControllerAttachments.cpp) ----
    static constexpr int maximumAttachmentsPerFragment = 100;
    AttachmentsCollectionController* attachmentsCollectionController() const { return m_attachmentsController; }
    void selectFileAttachments(QObject* sender = nullptr);
    void performAddAttachmentsWithURLs(const QList<QUrl>& urls, bool byPasting);
    void addAttachments(const QList<QUrl>& urls, const QYAttachmentFile::AnalyticsSource& source);
    // Whether the question about optimising images is due for these files.
    static bool shouldAskToOptimizeImages(const QList<QUrl>& urls);
    static bool isImageFile(const QUrl& url);
    // Pasted images as PNG files of their own in the private temporary folder; file URLs as they are.
    static QList<QUrl> fileURLsForPastedItems(const QVariantList& items);
    bool textViewDidPasteAttachmentItems(QYSyntaxHighlightedTextView* textView, const QVariantList& items) override;
    bool attachmentsCollectionControllerShouldRemoveAttachments(
        AttachmentsCollectionController* controller, const QList<QYUserAttachment::Ptr>& attachments) override;
    void attachmentsCollectionControllerDidRenameAttachment(AttachmentsCollectionController* controller,
                                                           const QYUserAttachment::Ptr& attachment,
                                                           const QString& name) override;
    void attachmentsCollectionControllerDidReorderAttachments(
        AttachmentsCollectionController* controller, const QList<QYUserAttachment::Ptr>& attachments) override;
    // Where detections go; the program's language detector unless replaced.
    void setLanguageDetection(std::function<void(const QString& source, LanguageDetector::Completion)> detection) {
        m_languageDetection = std::move(detection);
    }
    // The open panel (answers the chosen files; none when cancelled).
    void setOpenPanelRunner(std::function<QList<QUrl>(QWidget* window)> runner) {
        m_openPanelRunner = std::move(runner);
    }

    // ---- QYPartSelectorDelegate ----
    qint64 numberOfParts() override;
    QString titleOfPartAtIndex(qint64 index) override;
    qint64 indexOfPartForHighlight() override { return m_displayedPartIndex; }
    QMenu* contextualMenuForEachSegment() override { return m_fragmentsContextualMenu; }
    void setTitleForPartAtIndex(qint64 index, const QString& title) override;
    void userDidClickPartAtIndex(qint64 index) override;
    bool shouldBeginEditingPartAtIndex(qint64) override { return true; }
    double heightOfPartSelector(QYPartSelectorView* view) override;

    // ---- QYTagViewDelegate ----
    QStringList tagViewCompletions(QYTagView* tagView, qsizetype location, qsizetype length,
                                   qsizetype* indexOfSelectedItem) override;
    std::optional<QStringList> tagViewNormalizedTags(QYTagView* tagView, const QStringList& names) override;
    void tagViewTagsDidChange(QYTagView* tagView) override;
    void tagViewStringDidChange(QYTagView* tagView) override;

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void buildViews();
    void buildMenus();
    void buildPreviewModeMenu();
    void observeSettings(const QString& key);
    void windowDidBecomeKey();
    void noteWindowActivation();
    bool windowIsKey() const;
    bool mainWindowHasSheet() const;
    bool ownWindowHasSheet() const;
    void handOver(const QYSnippetList& snippets);
    void updateFragmentsMenuTitles();
    bool previewIsZoomTarget() const;
    void track(const QString& name, const QString& description,
               const QMap<QString, QString>& properties = {});
    QString commandSource(QObject* sender) const;
    void layoutAlertView();
    // Markdown preview.
    void buildPreview();
    void schedulePreviewHelpIfNeeded();
    bool previewHelpAnchorIsVisible() const;
    void placePreviewHelpPopover();
    QYMarkdownView* ensureMarkdownView();
    void setScrollCoordinatorEnabled(bool enabled);
    bool displaysMarkdown() const;
    void previewTextDidChange();
    void sendTypedTextToPreview();
    void validatePreviewItem(QAction* item);
    void setUpAttachments();
    void reloadAttachmentsStrip();

    bool m_standalone = false;
    QYSnippet::Ptr m_displayedSnippet;
    qint64 m_displayedPartIndex = 0;
    bool m_snippetNeedsUpdate = false;
    bool m_notesFieldAnimating = false;
    bool m_tagsFieldAnimating = false;
    QMargins m_editorInset;
    QHash<QString, QString> m_fragmentHistory;
    QHash<QString, int> m_scrollHistory;
    QHash<QString, QList<std::pair<int, int>>> m_selectedRangesHistory;
    std::unique_ptr<Debouncer> m_snippetChangeDebouncer;
    QHash<QString, QYSnippet::Ptr> m_pendingContent;
    std::unique_ptr<ComboMenu> m_comboLanguageMenu;
    std::function<void(const QYSnippetList&)> m_storeHandler;
    std::function<int(QMessageBox*)> m_alertRunner;
    std::function<bool(const QUrl&)> m_urlOpener;
    std::function<QString(const QString&)> m_htmlExportPath;
    std::function<QString(const QString&, const QString&)> m_htmlExportSource;

    QWidget* m_messageLayer = nullptr;
    QLabel* m_messageLayerMessage = nullptr;
    QWidget* m_editorLayer = nullptr;
    QWidget* m_header = nullptr;
    QYSnippetTitleField* m_snippetTitle = nullptr;
    ToolbarButton* m_copyButton = nullptr;
    ToolbarButton* m_shareButton = nullptr;
    // A click adds a fragment; held, it opens the add menu.
    ToolbarDelayedPulldownButton* m_addButton = nullptr;
    ToolbarPulldownButton* m_moreButton = nullptr;
    QToolButton* m_pinToggleButton = nullptr;
    QMenu* m_addMenu = nullptr;
    QMenu* m_moreMenu = nullptr;
    QMenu* m_fragmentsContextualMenu = nullptr;
    QMenu* m_previewModeMenu = nullptr;
    QWidget* m_tagContainer = nullptr;
    QYTagView* m_tagView = nullptr;
    QWidget* m_notesViewContainer = nullptr;
    QWidget* m_notesViewTopDivider = nullptr;
    QWidget* m_notesViewBottomDivider = nullptr;
    QYSnippetNotesView* m_notesView = nullptr;
    QWidget* m_attachmentBarContainer = nullptr;
    QWidget* m_partSelectorContainer = nullptr;
    QWidget* m_partSelectorTopDivider = nullptr;
    QWidget* m_partSelectorBottomDivider = nullptr;
    QYPartSelectorView* m_partSelectorView = nullptr;
    QYSnippetEditorSplitView* m_splitView = nullptr;
    QWidget* m_editViewContainer = nullptr;
    QYThemeCompliantScrollView* m_editViewScrollView = nullptr;
    QWidget* m_previewContainer = nullptr;
    QYSyntaxHighlightedTextView* m_editorView = nullptr;
    EditorAlertView* m_alertView = nullptr;
    QYDraggableBox* m_statusBar = nullptr;
    QWidget* m_statusBarDivider = nullptr;
    QLabel* m_lineAndColumn = nullptr;
    QProgressBar* m_languageProgressIndicator = nullptr;
    QPushButton* m_comboLanguageMenuButton = nullptr;
    QPointer<QWidget> m_trackedWindow;
    bool m_wasActive = false;
    int m_snippetTitleLeftSpace = 12;

    // Markdown preview.
    QYMarkdownView* m_markdownView = nullptr;
    QYScrollCoordinator* m_scrollCoordinator = nullptr;
    QYPreviewFindController* m_previewFind = nullptr;
    QToolButton* m_previewButton = nullptr;
    QPointer<QYNonPressableButton> m_previewTooltipAnchorButton;
    QPointer<QFrame> m_previewHelpPopover;
    QTimer* m_previewThrottle = nullptr;
    bool m_previewPending = false;
    bool m_previewerEnabled = false;
    qint64 m_previewerMode = 1;
    bool m_syncScrollEnabled = true;
    bool m_twoWaySyncScrollEnabled = true;
    bool m_isResizingSplitViewProgrammatically = false;
    AttachmentsCollectionController* m_attachmentsController = nullptr;
    std::function<QList<QUrl>(QWidget*)> m_openPanelRunner;
    std::function<void(const QString&, LanguageDetector::Completion)> m_languageDetection;
    std::function<void(QPrintDialog*)> m_printDialogPresenter;
};
