/*
 * Shows one snippet at a time, or a message page when there is none to show. loadSnippet fills the
 * title, tags and tabs, then selectSnippetPartAtIndex fills the notes, editor and preview of one
 * fragment. Edits go into the snippet object at once; they are then announced on the multicast bus
 * with this view as the sender and handed over for saving. Typed text waits in a debouncer and is
 * flushed when the application quits or the view is destroyed. Changes made elsewhere arrive
 * through the bus, and a window that is not active may postpone them until it is.
 */
#include "snippetview/QYSnippetViewController.h"

#include "QuilleryKit/AppShell/FeatureService.h"
#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Concurrency/Debouncer.h"
#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/SuppressibleAlertDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/MainWindowProvider.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "QuilleryKit/UI/Views/ToolbarDelayedPulldownButton.h"
#include "QuilleryKit/UI/Views/ToolbarPulldownButton.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "editor/TextView/QYThemeCompliantScrollView.h"
#include "library/QYCategoryNode.h"
#include "library/QYDataCenter.h"
#include "markdown/UI/QYMarkdownView.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/MenuCommandRouter.h"
#include "platform/foundation/DispatchQueue.h"
#include "services/AnalyticsManager.h"
#include "services/RemoteDefaults.h"
#include "snippetview/ComboMenu/ComboMenu.h"
#include "snippetview/Controls/QYDraggableBox.h"
#include "snippetview/Controls/QYSnippetEditorSplitView.h"
#include "snippetview/Controls/QYSnippetTitleField.h"
#include "snippetview/EditorAlertView.h"
#include "snippetview/Preview/QYPreviewFindController.h"
#include "snippetview/QYPartSelectorView.h"
#include "snippetview/QYSnippetNotesView.h"
#include "snippetview/QYTagView.h"
#include "themes/Theme.h"
#include "themes/ThemeManager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// The left indent of a standalone window's title.
constexpr int standaloneTitleLeftSpace = 18;

// A plain child widget does not paint its Window colour by itself; without the automatic fill the
// new palette would not be seen.
void fill(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QWidget* makeDivider(QWidget* parent) {
    auto* divider = new QWidget(parent);
    divider->setFixedHeight(1);
    return divider;
}

QString formatted(qint64 number) {
    // Digits are grouped as the user's locale does it, so 1234 reads 1,234 in US English.
    return QLocale().toString(number);
}

} // namespace

QYSnippetViewController::QYSnippetViewController(QWidget* parent, bool standalone)
    : QWidget(parent), m_standalone(standalone) {
    setObjectName(QStringLiteral("QYSnippetViewController"));
    setMinimumWidth(300);
    m_alertRunner = [](QMessageBox* alert) {
        // exec runs an event loop of its own, so other events can reach this view before the
        // answer is read.
        alert->exec();
        return AlertQuillery::alertResponse(alert);
    };

    // 1. The bus; the main window's delegate learns of the view from the window that makes it.
    QYMulticastDelegateHandler::globalHandler().addDelegate(this);
    // Set before buildViews, which reads it for the header's left margin.
    m_snippetTitleLeftSpace = m_standalone ? standaloneTitleLeftSpace : 12;
    buildViews();
    buildMenus();
    buildPreview();
    buildPreviewModeMenu();
    setUpAttachments();
    // 7. Typing is coalesced per snippet.
    m_snippetChangeDebouncer =
        std::make_unique<Debouncer>(QStringLiteral("snippet"), 0.5, DispatchTarget::mainQueue());
    // 11. The language picker.
    m_comboLanguageMenu = std::make_unique<ComboMenu>(this);
    m_comboLanguageMenu->setPlaceholderString(QYLocalizedString("All languages…"));
    m_comboLanguageMenu->setForceStateColumn(true);
    // 9. The title's indent follows the standalone window into and out of full screen.
    updateFullscreenLayout(false);
    // window() is resolved here, so the filter lands on the top-level ancestor the view has at
    // construction. A view without a parent is its own window and has no other widget to watch.
    if (m_standalone && parentWidget())
        window()->installEventFilter(this);
    // 12.
    m_tagView->setClientDelegate(this);
    m_editorView->prepareEditor(this, QYTextViewRoleSnippetEditor);
    // Fonts come before heights: the notes font is set here, and updateNotesArea measures the
    // notes text with it.
    setupUserInterface();
    updateNotesArea();
    updatePartSelector();
    updateLanguageSelector();
    // 18. Empty at start.
    showEmptyEditorWithMessage(QYLocalizedString("No Snippet Selected"));

    connect(&Theme::themeManager(), &ThemeManager::ApplicationThemeDidChangeNotification, this,
            &QYSnippetViewController::setupUserInterface);
    platform::UserDefaults& defaults = QYUserDefaults::standardUserDefaults().userDefaults();
    connect(&defaults, &platform::UserDefaults::valueChanged, this,
            &QYSnippetViewController::observeSettings);
    // A quit asked for within half a second of the last keystroke must still save it.
    connect(&platform::Application::shared(), &platform::Application::terminationRequested, this,
            &QYSnippetViewController::flushPendingContentUpdateEvents);
}

QYSnippetViewController::~QYSnippetViewController() {
    // The debounced announcements hold the snippet, not the view: what was typed just before the
    // view went away is still announced and saved.
    flushPendingContentUpdateEvents();
    QYMulticastDelegateHandler::globalHandler().removeDelegate(this);
    // The views below outlive this part of the object while they are taken down: a title being
    // edited or notes losing their frame must not call back into it.
    qApp->removeEventFilter(this);
    disconnect(m_snippetTitle, nullptr, this, nullptr);
    disconnect(m_notesView, nullptr, this, nullptr);
}

// ===== Building =====

void QYSnippetViewController::buildViews() {
    // loadSnippet and showEmptyEditorWithMessage cast layout() back to this type to switch pages,
    // so the view's own layout has to remain a stacked one.
    auto* stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    m_messageLayer = new QWidget(this);
    m_messageLayerMessage = new QLabel(m_messageLayer);
    m_messageLayerMessage->setObjectName(QStringLiteral("messageLayerMessage"));
    m_messageLayerMessage->setAlignment(Qt::AlignCenter);
    m_messageLayerMessage->setEnabled(false);
    auto* messageLayout = new QVBoxLayout(m_messageLayer);
    messageLayout->addWidget(m_messageLayerMessage);

    m_editorLayer = new QWidget(this);
    auto* layout = new QVBoxLayout(m_editorLayer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header: title and toolbar buttons.
    m_header = new QWidget(m_editorLayer);
    m_header->setObjectName(QStringLiteral("snippetHeader"));
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(m_snippetTitleLeftSpace, m_standalone ? 10 : 12, 8, m_standalone ? 5 : 4);
    m_snippetTitle = new QYSnippetTitleField(m_header);
    header->addWidget(m_snippetTitle, 1);
    // The toolbar buttons: flat until the pointer is over them (the pin toggle keeps the style's look).
    auto setUpButton = [header](QToolButton* button, const QString& name, const QString& text,
                                const QString& tip) {
        // The helper also appends the button to the header, so the order of the calls is the order
        // of the buttons.
        button->setObjectName(name);
        button->setText(text);
        button->setToolTip(tip);
        button->setAutoRaise(true);
        header->addWidget(button);
    };
    m_pinToggleButton = new QToolButton(m_header);
    setUpButton(m_pinToggleButton, QStringLiteral("pinToggleButton"), QStringLiteral("📌"),
                QYLocalizedString("Keep on Top"));
    m_pinToggleButton->setCheckable(true);
    m_pinToggleButton->setVisible(m_standalone);
    // The pin character set as text stays as the fallback; with a symbol at hand the button shows
    // the icon alone.
    if (SymbolImage::hasSymbol(QStringLiteral("pin.fill"))) {
        m_pinToggleButton->setIcon(SymbolImage::icon(QStringLiteral("pin.fill"), palette().color(QPalette::ButtonText)));
        m_pinToggleButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    m_addButton = new ToolbarDelayedPulldownButton(m_header);
    setUpButton(m_addButton, QStringLiteral("addButton"), QStringLiteral("+"), QYLocalizedString("Add"));
    connect(m_addButton, &QToolButton::clicked, this, [this] { addSnippetPart(m_addButton); });
    m_copyButton = new ToolbarButton(m_header);
    setUpButton(m_copyButton, QStringLiteral("copyButton"), QYLocalizedString("Copy"),
                QYLocalizedString("Copy"));
    m_shareButton = new ToolbarButton(m_header);
    setUpButton(m_shareButton, QStringLiteral("shareButton"), QYLocalizedString("Share"),
                QYLocalizedString("Share"));
    m_moreButton = new ToolbarPulldownButton(m_header);
    setUpButton(m_moreButton, QStringLiteral("moreButton"), QStringLiteral("⋯"), QYLocalizedString("More"));
    // Room for the arrow beside the image; a standalone window's smaller header pulls it closer.
    m_moreButton->setMinimumWidth(36);
    m_moreButton->setPullDownImageOffset(1.0);
    m_moreButton->setPullDownIndicatorOffset(m_standalone ? -3 : 0);
    connect(m_copyButton, &QToolButton::clicked, this, [this] { copySnippet(m_copyButton); });
    connect(m_shareButton, &QToolButton::clicked, this, [this] { shareSnippet(m_shareButton); });
    connect(m_pinToggleButton, &QToolButton::clicked, this,
            [this] { togglePinWindowToTop(m_pinToggleButton); });
    connect(m_snippetTitle, &QYSnippetTitleField::didEndEditing, this,
            &QYSnippetViewController::titleDidEndEditing);
    layout->addWidget(m_header);

    // Tags.
    m_tagContainer = new QWidget(m_editorLayer);
    auto* tagLayout = new QHBoxLayout(m_tagContainer);
    tagLayout->setContentsMargins(12, 0, 8, 0);
    m_tagView = new QYTagView(m_tagContainer);
    tagLayout->addWidget(m_tagView);
    layout->addWidget(m_tagContainer);

    // Notes and the attachments strip.
    m_notesViewContainer = new QWidget(m_editorLayer);
    auto* notesLayout = new QVBoxLayout(m_notesViewContainer);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    notesLayout->setSpacing(0);
    // The dividers lie over the area's edges (placed in eventFilter) instead of taking room from
    // the text: the notes view keeps the extra line of the area's height, which its scroller needs
    // to see that all the text fits.
    m_notesView = new QYSnippetNotesView(m_notesViewContainer);
    m_attachmentBarContainer = new QWidget(m_notesViewContainer);
    m_attachmentBarContainer->setFixedHeight(34);
    m_attachmentBarContainer->hide();
    m_notesViewTopDivider = makeDivider(m_notesViewContainer);
    m_notesViewBottomDivider = makeDivider(m_notesViewContainer);
    notesLayout->addWidget(m_notesView, 1);
    notesLayout->addWidget(m_attachmentBarContainer);
    m_notesViewContainer->installEventFilter(this);
    connect(m_notesView, &QPlainTextEdit::textChanged, this, &QYSnippetViewController::notesTextDidChange);
    connect(m_notesView, &QYSnippetNotesView::frameDidChange, this,
            &QYSnippetViewController::viewFrameDidChange);
    layout->addWidget(m_notesViewContainer);

    // Fragment tabs.
    m_partSelectorContainer = new QWidget(m_editorLayer);
    auto* selectorLayout = new QVBoxLayout(m_partSelectorContainer);
    selectorLayout->setContentsMargins(0, 0, 0, 0);
    selectorLayout->setSpacing(0);
    m_partSelectorTopDivider = makeDivider(m_partSelectorContainer);
    auto* selectorScroll = new QScrollArea(m_partSelectorContainer);
    selectorScroll->setFrameShape(QFrame::NoFrame);
    // Resizable means the strip fills the viewport but does not shrink below the minimum width it
    // derives from its columns. With both scroll bars off, scrollColumnToVisible is what brings a
    // far tab into view.
    selectorScroll->setWidgetResizable(true);
    selectorScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    selectorScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The frame around the tabs is no Tab stop: it would take the focus without showing it, and
    // with one fragment the area is folded away altogether.
    selectorScroll->setFocusPolicy(Qt::NoFocus);
    // Made without a parent because setWidget below takes ownership of it.
    m_partSelectorView = new QYPartSelectorView();
    m_partSelectorView->setPartSelectorDelegate(this);
    selectorScroll->setWidget(m_partSelectorView);
    m_partSelectorBottomDivider = makeDivider(m_partSelectorContainer);
    selectorLayout->addWidget(m_partSelectorTopDivider);
    selectorLayout->addWidget(selectorScroll, 1);
    selectorLayout->addWidget(m_partSelectorBottomDivider);
    layout->addWidget(m_partSelectorContainer);

    // Editor and (empty) preview.
    m_splitView = new QYSnippetEditorSplitView(m_editorLayer);
    m_editViewContainer = new QWidget(m_splitView);
    auto* editLayout = new QVBoxLayout(m_editViewContainer);
    editLayout->setContentsMargins(0, 0, 0, 0);
    m_editViewScrollView = new QYThemeCompliantScrollView(m_editViewContainer);
    m_editorView = new QYSyntaxHighlightedTextView(m_editViewScrollView);
    m_editorView->setObjectName(QStringLiteral("SnippetEditor"));
    m_editViewScrollView->setDocumentView(m_editorView);
    // 8. The find bar follows the theme.
    m_editViewScrollView->setAutomaticallyThemeFindBar(true);
    editLayout->addWidget(m_editViewScrollView);
    // Left out of editLayout on purpose: it floats over the editor, and the filter installed on
    // the container places it again at each resize.
    m_alertView = new EditorAlertView(m_editViewContainer);
    m_editViewContainer->installEventFilter(this);
    m_previewContainer = new QWidget(m_splitView);
    m_previewContainer->setObjectName(QStringLiteral("previewContainer"));
    m_previewContainer->hide();
    m_splitView->addWidget(m_editViewContainer);
    m_splitView->addWidget(m_previewContainer);
    layout->addWidget(m_splitView, 1);

    // Status bar.
    m_statusBarDivider = makeDivider(m_editorLayer);
    layout->addWidget(m_statusBarDivider);
    m_statusBar = new QYDraggableBox(m_editorLayer);
    m_statusBar->setFixedHeight(m_standalone ? 24 : 28);
    auto* status = new QHBoxLayout(m_statusBar);
    status->setContentsMargins(12, 0, 8, 0);
    m_lineAndColumn = new QLabel(m_statusBar);
    m_lineAndColumn->setObjectName(QStringLiteral("lineAndColumn"));
    status->addWidget(m_lineAndColumn);
    status->addStretch(1);
    m_languageProgressIndicator = new QProgressBar(m_statusBar);
    // An empty range makes the bar show a busy animation instead of a share of work done.
    m_languageProgressIndicator->setRange(0, 0);
    m_languageProgressIndicator->setFixedWidth(40);
    m_languageProgressIndicator->setTextVisible(false);
    m_languageProgressIndicator->hide();
    status->addWidget(m_languageProgressIndicator);
    m_comboLanguageMenuButton = new QPushButton(m_statusBar);
    m_comboLanguageMenuButton->setObjectName(QStringLiteral("comboLanguageMenuButton"));
    m_comboLanguageMenuButton->setFlat(true);
    m_comboLanguageMenuButton->setFocusPolicy(Qt::NoFocus);
    connect(m_comboLanguageMenuButton, &QPushButton::clicked, this,
            [this] { activateComboLanguageMenu(m_comboLanguageMenuButton); });
    status->addWidget(m_comboLanguageMenuButton);
    layout->addWidget(m_statusBar);

    // A stacked layout shows the first page added to it, so the view starts on the message page.
    stack->addWidget(m_messageLayer);
    stack->addWidget(m_editorLayer);
}

// Centres the message box 16 pixels below the top of the editor area. The maximum width is the
// area's width less 40, kept between 120 and 360: an area of 300 gives 260, one of 100 gives 120
// and one of 800 gives 360. The height stops at 200.
void QYSnippetViewController::layoutAlertView() {
    if (!m_alertView)
        return;
    const int maximum = std::min(360, std::max(120, m_editViewContainer->width() - 40));
    m_alertView->setMaximumWidth(maximum);
    m_alertView->adjustSize();
    const QSize size = m_alertView->sizeHint().boundedTo(QSize(maximum, 200));
    m_alertView->setGeometry((m_editViewContainer->width() - size.width()) / 2, 16, size.width(),
                             size.height());
}

// Serves several watched objects at once: the application while the preview help is open, the
// editor and notes containers, and the window of a standalone view. No event is swallowed here, so
// the click that closes the help still reaches the widget under the pointer.
bool QYSnippetViewController::eventFilter(QObject* object, QEvent* event) {
    // The help about the preview goes away at the next click or key press anywhere.
    if (object != this && m_previewHelpPopover && m_previewHelpPopover->isVisible() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress ||
         event->type() == QEvent::ApplicationDeactivate)) {
        m_previewHelpPopover->hide();
        // This takes the filter off the application; the filters on the containers and the window
        // are separate and stay.
        qApp->removeEventFilter(this);
    }
    // While shown, the help follows the preview button: a move or resize of the button or of
    // anything holding it (its window above all) may have moved the button on the screen.
    if (m_previewHelpPopover && m_previewHelpPopover->isVisible() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize) && object->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(object);
        if (widget == m_previewButton || widget->isAncestorOf(m_previewButton))
            placePreviewHelpPopover();
    }
    // The message box is in no layout, so nothing else moves it when the editor area changes size.
    if (object == m_editViewContainer && event->type() == QEvent::Resize)
        layoutAlertView();
    if (m_standalone && object == window() && object != this && event->type() == QEvent::WindowStateChange)
        updateFullscreenLayout(true);
    if (object == m_notesViewContainer && event->type() == QEvent::Resize) {
        const int width = m_notesViewContainer->width();
        m_notesViewTopDivider->setGeometry(0, 0, width, 1);
        m_notesViewBottomDivider->setGeometry(0, m_notesViewContainer->height() - 1, width, 1);
        // The dividers overlap the notes view and the attachment strip, their siblings, and have
        // to lie on top to be seen.
        m_notesViewTopDivider->raise();
        m_notesViewBottomDivider->raise();
    }
    return QWidget::eventFilter(object, event);
}

// Applies the current theme to the existing widgets. It runs once from the constructor and again
// at each theme change, so it has to stay repeatable: it sets colours, fonts and placeholders and
// leaves the snippet's content alone.
void QYSnippetViewController::setupUserInterface() {
    const std::shared_ptr<Theme> theme = Theme::current();
    // A standalone window draws no toolbar divider; the transparent colour keeps the one-pixel
    // row, so the layout does not shift.
    const QColor divider = m_standalone ? QColor(Qt::transparent) : theme->toolbarDividerColor().toQColor();
    fill(m_statusBarDivider, divider);
    for (QWidget* widget : {m_notesViewTopDivider, m_notesViewBottomDivider, m_partSelectorTopDivider,
                            m_partSelectorBottomDivider})
        fill(widget, theme->subsectionDividerColor().toQColor());
    const QColor background = theme->editorBackgroundColor().toQColor();
    fill(this, background);
    fill(m_editorLayer, background);
    fill(m_messageLayer, background);
    fill(m_editViewContainer, background);
    for (QWidget* widget : {static_cast<QWidget*>(m_editorView), static_cast<QWidget*>(m_notesView),
                            static_cast<QWidget*>(m_tagView)}) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Base, background);
        palette.setColor(QPalette::Text, theme->foregroundColor().toQColor());
        if (const auto selection = theme->selectedTextAttributes().backgroundColor)
            palette.setColor(QPalette::Highlight, selection->toQColor());
        widget->setPalette(palette);
    }
    m_statusBar->setFillColor(m_standalone ? theme->toolbarStandaloneBackgroundColor().toQColor()
                                           : theme->toolbarBackgroundColor().toQColor());
    m_partSelectorView->setInactiveSegmentBackgroundColor(theme->inactiveSegmentBackgroundColor().toQColor());
    m_partSelectorView->setActiveSegmentBackgroundColor(theme->activeSegmentBackgroundColor().toQColor());
    m_partSelectorView->setMouseOverInactiveSegmentBackgroundColor(
        theme->mouseOverInactiveSegmentBackgroundColor().toQColor());
    m_partSelectorView->setActiveSegmentTextColor(theme->activeSegmentTextColor().toQColor());
    m_partSelectorView->setInactiveSegmentTextColor(theme->inactiveSegmentTextColor().toQColor());
    m_splitView->update();
    // The preview's view may not exist yet when the theme is applied.
    if (m_markdownView)
        m_markdownView->setEditorTheme(theme);

    QPalette titlePalette = m_snippetTitle->palette();
    titlePalette.setColor(QPalette::Text, theme->snippetTitleColor().toQColor());
    titlePalette.setColor(QPalette::Base, background);
    m_snippetTitle->setPalette(titlePalette);
    QFont titleFont = m_snippetTitle->font();
    titleFont.setPointSizeF(m_standalone ? 14 : 16);
    titleFont.setWeight(QFont::Medium);
    m_snippetTitle->setFont(titleFont);
    // The header's height is the layout's, unless the font's line (and the pixel the field keeps
    // above and below it) needs more: descenders are never cut off.
    m_snippetTitle->setFixedHeight(std::max(m_standalone ? 18 : 24, m_snippetTitle->fontMetrics().height() + 2));
    m_snippetTitle->setPlaceholderText(QYLocalizedString("untitled snippet"));
    m_tagView->setPlaceholderString(QYLocalizedString("add tags…"));
    m_notesView->setPlaceholderString(QYLocalizedString("add notes…"));
    m_notesView->setLinkTextAttributes(theme->linkTextAttributes());
    QFont small = QApplication::font();
    small.setPointSizeF(12);
    m_notesView->setFont(small);
    QPalette statusPalette = m_lineAndColumn->palette();
    statusPalette.setColor(QPalette::WindowText, theme->foregroundColor().toQColor());
    m_lineAndColumn->setPalette(statusPalette);
    m_messageLayerMessage->setPalette(statusPalette);
    m_editorView->update();
    m_editViewScrollView->themeDidUpdate();
    update();
}

void QYSnippetViewController::updateFullscreenLayout(bool animated) {
    Q_UNUSED(animated);
    // In the main window the indent of 12 given by the constructor stays as it is.
    if (!m_standalone)
        return;
    // The window manager draws the title bar above the window's content: nothing covers the
    // header's left end, in full screen or not, so the title keeps the one indent.
    m_snippetTitleLeftSpace = standaloneTitleLeftSpace;
    QMargins margins = m_header->layout()->contentsMargins();
    margins.setLeft(m_snippetTitleLeftSpace);
    m_header->layout()->setContentsMargins(margins);
}

// ===== Areas =====

bool QYSnippetViewController::isPartSelectorVisible() const {
    // Areas are folded with a fixed height of 0, and setFixedHeight sets the maximum height as
    // well. The maximum therefore tells the state at once, before a layout pass and even while the
    // window is not shown: 27 counts as visible, 0 does not. The notes and tag areas are tested
    // the same way.
    return m_partSelectorContainer->maximumHeight() > 1;
}

bool QYSnippetViewController::isNotesViewVisible() const {
    return m_notesViewContainer->maximumHeight() > 1;
}

bool QYSnippetViewController::isTagViewVisible() const {
    return m_tagContainer->maximumHeight() > 1;
}

int QYSnippetViewController::partSelectorHeight() const {
    return m_partSelectorContainer->maximumHeight();
}

int QYSnippetViewController::notesContainerHeight() const {
    return m_notesViewContainer->maximumHeight();
}

int QYSnippetViewController::tagViewHeight() const {
    return m_tagContainer->maximumHeight();
}

int QYSnippetViewController::tagViewLeadingSpace() const {
    return m_tagContainer->layout()->contentsMargins().left();
}

bool QYSnippetViewController::isEditorVisible() const {
    // isHidden reports whether the container itself was hidden; isVisible would also answer false
    // while the whole window is not on the screen.
    return !m_editViewContainer->isHidden();
}

bool QYSnippetViewController::isPreviewerVisible() const {
    return !m_previewContainer->isHidden();
}

// The first responder of the window, as the commands see it: not the menu bar while a menu of it
// is used from the keyboard.
bool QYSnippetViewController::hasFocusOnEditor() const {
    return platform::MenuCommandRouter::chainStart(window()) == m_editorView;
}

bool QYSnippetViewController::hasFocusOnPreviewer() const {
    // The keyboard focus may sit on a widget deep inside the preview, so the search climbs the
    // parents until it meets the container.
    for (QWidget* widget = platform::MenuCommandRouter::chainStart(window()); widget;
         widget = widget->parentWidget())
        if (widget == m_previewContainer)
            return true;
    return false;
}

// Unfolds the tabs for a snippet with two or more fragments and folds them otherwise. The editor's
// inset depends on which areas are open, so it is worked out again at the end.
void QYSnippetViewController::updatePartSelector() {
    const bool multiple = m_displayedSnippet && m_displayedSnippet->partsCount() >= 2;
    if (multiple) {
        m_partSelectorView->noteNumberOfPartsChanged();
        m_partSelectorContainer->setFixedHeight(m_standalone ? 25 : 27);
        m_notesViewTopDivider->hide();
    } else {
        m_partSelectorContainer->setFixedHeight(0);
        m_notesViewTopDivider->show();
        QPointer<QYSnippetViewController> self(this);
        // The folded strip catches up with its column count later. The delegate is asked when the
        // timer fires, so a snippet loaded in the meantime is counted instead of the one shown
        // now.
        QTimer::singleShot(100, this, [self] {
            if (self)
                self->m_partSelectorView->noteNumberOfPartsChanged();
        });
    }
    m_partSelectorContainer->update();
    updateTextViewInset(isPartSelectorVisible(), isNotesViewVisible(), isTagViewVisible());
}

double QYSnippetViewController::heightOfPartSelector(QYPartSelectorView*) {
    // The container's 25 or 27 pixels less one pixel for each of the two dividers.
    return m_standalone ? 23 : 25;
}

void QYSnippetViewController::updateTextViewInset(bool partSelectorVisible, bool notesVisible, bool) {
    // Ten pixels above and below the editor as soon as the tabs or the notes are open. The state
    // of the tag area is passed in too but has no influence.
    m_editorInset = (partSelectorVisible || notesVisible) ? QMargins(0, 10, 0, 10) : QMargins();
    // The editor's own margins belong to its line-number ruler: the inset is the container's.
    m_editViewContainer->layout()->setContentsMargins(m_editorInset);
}

// Height of the text plus the 8-pixel margins of the notes view above and below, at most 120, then
// 34 for the attachment strip and one extra pixel. Text 40.3 high gives 41 + 16 + 1 = 58; text 200
// high is capped and gives 121, or 155 with attachments, and the notes then scroll.
int QYSnippetViewController::properHeightForNotesArea() const {
    const int text = int(std::ceil(m_notesView->usedHeight())) + 2 * 8;
    int height = std::min(text, 120);
    const QYSnippetPart::Ptr part = displayedPart();
    if (part && !part->attachments().isEmpty())
        height += 34;
    return height + 1;
}

// Decides whether the notes area is open, unlike updateNotesAreaWithoutHiding, which adjusts an
// open one. The text and the attachments of the fragment have to be in place before the call,
// because both decide the height.
void QYSnippetViewController::updateNotesArea() {
    const QYSnippetPart::Ptr part = displayedPart();
    const bool hasAttachments = part && !part->attachments().isEmpty();
    // Switching notes off in the settings folds an area that is empty; existing text or
    // attachments keep it open, so content is not hidden from the user.
    const bool hidden = !QYUserDefaults::standardUserDefaults().showNotes() && !hasAttachments &&
                        m_notesView->toPlainText().isEmpty();
    if (hidden) {
        m_notesView->hide();
        m_notesViewContainer->setFixedHeight(0);
    } else {
        const int height = properHeightForNotesArea();
        if (height != m_notesViewContainer->maximumHeight())
            m_notesViewContainer->setFixedHeight(height);
        m_notesView->show();
    }
    m_attachmentBarContainer->setVisible(hasAttachments);
    m_notesViewContainer->update();
    updateTextViewInset(isPartSelectorVisible(), isNotesViewVisible(), isTagViewVisible());
}

// A new width changes how notes and tags wrap, so both heights are measured again. An area whose
// animating flag is set is left alone.
void QYSnippetViewController::viewFrameDidChange() {
    if (!m_notesFieldAnimating)
        updateNotesAreaWithoutHiding();
    if (!m_tagsFieldAnimating)
        updateTagViewHeightWithoutHiding();
}

void QYSnippetViewController::updateNotesAreaWithoutHiding() {
    // A folded area stays folded here, and an open one stays open even when its text has just been
    // deleted, so it does not vanish under the cursor.
    if (!isNotesViewVisible())
        return;
    const int height = properHeightForNotesArea();
    // A new height resizes the notes view, whose frameDidChange leads back to this method; the
    // comparison lets that round end once the height fits.
    if (height != m_notesViewContainer->maximumHeight())
        m_notesViewContainer->setFixedHeight(height);
    m_notesViewContainer->update();
}

int QYSnippetViewController::properHeightForTagView() const {
    // At least 20 pixels plus one: an empty field takes 21, and tags 40.2 high take 42. The sum in
    // the standalone case below comes to 5, so an empty field takes 26 there.
    int height = std::max(20, int(std::ceil(m_tagView->usedHeight()))) + 1;
    if (m_standalone)
        height += std::max(0, 38 - 18 - 10 - 5);
    return height;
}

void QYSnippetViewController::updateTagViewHeight() {
    // Existing tags open the area whatever the setting says; the setting decides for a snippet
    // without tags.
    const bool shows = (m_displayedSnippet && m_displayedSnippet->tagsCount() > 0) ||
                       QYUserDefaults::standardUserDefaults().showTags();
    if (shows) {
        const int height = properHeightForTagView();
        if (height != m_tagContainer->maximumHeight())
            m_tagContainer->setFixedHeight(height);
        m_tagView->show();
    } else {
        m_tagView->hide();
        m_tagContainer->setFixedHeight(0);
    }
    m_tagView->update();
    updateTextViewInset(isPartSelectorVisible(), isNotesViewVisible(), isTagViewVisible());
}

void QYSnippetViewController::updateTagViewHeightWithoutHiding() {
    // Called while the user types and when widths change; a tag area folded by updateTagViewHeight
    // must not reopen from here.
    if (!isTagViewVisible())
        return;
    const int height = properHeightForTagView();
    if (height != m_tagContainer->maximumHeight())
        m_tagContainer->setFixedHeight(height);
    m_tagView->update();
}

void QYSnippetViewController::updateTagViewLeadingSpace() {
    // Gives a left margin of 10 with tags and 12 without, or 7 and 9 in a standalone window. It
    // depends on the number of tags, so it is worked out again after a load and after an edit of
    // the tags.
    int space = (m_displayedSnippet && m_displayedSnippet->tagsCount() > 0) ? 10 : 12;
    if (m_standalone)
        space -= 3;
    QMargins margins = m_tagContainer->layout()->contentsMargins();
    margins.setLeft(space);
    m_tagContainer->layout()->setContentsMargins(margins);
}

void QYSnippetViewController::observeSettings(const QString& key) {
    // The changed key picks the one area to refresh; other keys are ignored.
    if (key == UserDefaultsKey::activeLanguages)
        updateLanguageSelector();
    else if (key == UserDefaultsKey::showTags)
        updateTagViewHeight();
    else if (key == UserDefaultsKey::showNotes)
        updateNotesArea();
    else if (key == UserDefaultsKey::useSoftWrap)
        updateTextViewInset(isPartSelectorVisible(), isNotesViewVisible(), isTagViewVisible());
}

// ===== Status bar =====

QString QYSnippetViewController::statusTextForCursor(qint64 line, qint64 column) {
    QString text = QYLocalizedString("Line %ld, Column %ld");
    text.replace(text.indexOf(QStringLiteral("%ld")), 3, formatted(line));
    text.replace(text.indexOf(QStringLiteral("%ld")), 3, formatted(column));
    return text;
}

QString QYSnippetViewController::statusTextForSelection(qint64 lineCount, qint64 characterCount) {
    // The singular has a text of its own without a placeholder. It is tested first, so a single
    // selected line break also reads as one character, whatever the line count.
    if (characterCount == 1)
        return QYLocalizedString("1 character");
    QString text =
        lineCount > 1 ? QYLocalizedString("%ld lines, %ld characters") : QYLocalizedString("%ld characters");
    const qsizetype first = text.indexOf(QStringLiteral("%ld"));
    // A selection inside one line names the characters alone: 45 characters over 3 lines read "3
    // lines, 45 characters", on one line "45 characters".
    if (lineCount > 1) {
        text.replace(first, 3, formatted(lineCount));
        text.replace(text.indexOf(QStringLiteral("%ld")), 3, formatted(characterCount));
    } else {
        text.replace(first, 3, formatted(characterCount));
    }
    return text;
}

QString QYSnippetViewController::lineAndColumnText() const {
    return m_lineAndColumn->text();
}

void QYSnippetViewController::textViewCursorPositionDidChange(QYSyntaxHighlightedTextView*, qint64 line,
                                                              qint64 column) {
    m_lineAndColumn->setText(statusTextForCursor(line, column));
}

void QYSnippetViewController::textViewSelectionDidChange(QYSyntaxHighlightedTextView*, qint64 lineCount,
                                                         qint64 characterCount) {
    m_lineAndColumn->setText(statusTextForSelection(lineCount, characterCount));
}

void QYSnippetViewController::textViewShouldShowCodeFormatterMessage(QYSyntaxHighlightedTextView*,
                                                                     const QString& message) {
    // The first pass sets the width limit the message has to wrap within; the second one takes the
    // size the box wants with the new text.
    layoutAlertView();
    m_alertView->showWith(message);
    layoutAlertView();
}

QString QYSnippetViewController::languageButtonTitle() const {
    return m_comboLanguageMenuButton->text();
}

void QYSnippetViewController::updateLanguageSelector() {
    const QYSnippetPart::Ptr part = displayedPart();
    // Covers both a view without a snippet and a fragment without a language.
    m_comboLanguageMenuButton->setText(part && part->language() ? part->language()->displayName()
                                                                : QYLocalizedString("No Language"));
    QFont font = QApplication::font();
    font.setPointSizeF(12);
    m_comboLanguageMenuButton->setFont(font);
    // The secondary label colour: the text's colour at half strength.
    QPalette palette = m_comboLanguageMenuButton->palette();
    QColor secondary = Theme::current()->foregroundColor().toQColor();
    secondary.setAlphaF(0.55);
    palette.setColor(QPalette::ButtonText, secondary);
    m_comboLanguageMenuButton->setPalette(palette);
}

// ===== Showing =====

QYSnippetPart::Ptr QYSnippetViewController::displayedPart() const {
    // Looked up at each call instead of being cached, so it follows m_displayedSnippet when a
    // reload puts a new object in its place. Null while no snippet is shown.
    return m_displayedSnippet ? m_displayedSnippet->fragmentAtIndex(m_displayedPartIndex) : nullptr;
}

QString QYSnippetViewController::placeholderText() const {
    return m_displayedSnippet ? QString() : m_messageLayerMessage->text();
}

void QYSnippetViewController::showEmptyEditorWithMessage(const QString& message) {
    m_messageLayerMessage->setText(message);
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(m_messageLayer);
    if (m_previewFind)
        m_previewFind->closeFindbar();
    // From here on displayedPart answers null, so late signals from the editor or the notes find
    // nothing to change.
    m_displayedSnippet.reset();
    // A standalone window keeps its title, and a view that is itself the window has no surrounding
    // window to name.
    if (!m_standalone && window() != this)
        window()->setWindowTitle(QYLocalizedString("Quillery"));
}

// Remembers where the user was in the displayed fragment, by the fragment's UUID, so that
// selectSnippetPartAtIndex can return there. It has to run while the old fragment is still in the
// editor.
void QYSnippetViewController::saveScrollPositionAndSelections() {
    const QYSnippetPart::Ptr part = displayedPart();
    if (!part)
        return;
    const int offset = m_editorView->verticalScrollBar()->value();
    // The top is the default, so it is stored as no entry at all; a stale offset has to be removed
    // for that to hold.
    if (offset == 0)
        m_scrollHistory.remove(part->UUID());
    else
        m_scrollHistory.insert(part->UUID(), offset);
    // Stored as start and length: a selection from 10 to 14 becomes (10, 4), a bare cursor at 10
    // becomes (10, 0).
    const QTextCursor cursor = m_editorView->textCursor();
    m_selectedRangesHistory.insert(
        part->UUID(), {{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()}});
}

// Shows the displayed snippet again after a change made elsewhere. The object may have been
// replaced in the library, so it is looked up by UUID; when it is gone, or no library is open, the
// message page appears.
void QYSnippetViewController::updateCurrentSnippet() {
    m_snippetNeedsUpdate = false;
    if (!m_displayedSnippet)
        return;
    // Saved before the reload, which restores cursor and scroll offset from these records.
    saveScrollPositionAndSelections();
    QYDataCenter* store = QYDataCenter::existingDefaultCenter();
    QYSnippet::Ptr found;
    if (store)
        for (const QYSnippet::Ptr& snippet : store->snippets())
            if (snippet && snippet->UUID() == m_displayedSnippet->UUID())
                found = snippet;
    if (found)
        loadSnippet(found, m_displayedPartIndex);
    else
        showEmptyEditorWithMessage(QYLocalizedString("No Snippet Selected"));
}

// Shows the snippet, starting at the given fragment. Everything that belongs to the snippet as a
// whole is filled here; the rest is left to selectSnippetPartAtIndex. A null snippet leaves the
// view as it was.
void QYSnippetViewController::loadSnippet(const QYSnippet::Ptr& snippet, qint64 defaultPartIndex) {
    if (!snippet)
        return;
    // The preview's find bar searched the page of the snippet shown before.
    if (m_previewFind && (!m_displayedSnippet || m_displayedSnippet->UUID() != snippet->UUID()))
        m_previewFind->closeFindbar();
    // A rename still open when another snippet is shown (a new snippet made while its title is
    // typed: the field keeps the focus) ends as the focus leaving would, for the snippet it was
    // typed for. When the same snippet is shown again (the same object, or a new one read after a
    // change made elsewhere) the rename goes on undisturbed, and ends for the snippet as it is now.
    const bool renaming = m_snippetTitle->isEditable() && m_displayedSnippet;
    const bool sameSnippet = m_displayedSnippet && m_displayedSnippet->UUID() == snippet->UUID();
    if (renaming && !sameSnippet)
        titleDidEndEditing();
    // A rename had to end above, while this still named the old snippet; from here on edits go to
    // the new one.
    m_displayedSnippet = snippet;
    m_editorView->loadContent(QString(), QYLanguage::plainTextLanguage(), std::nullopt);
    // An index that no longer fits falls back to the first fragment: index 3 of a snippet with 2
    // fragments becomes 0.
    if (defaultPartIndex < 0 || defaultPartIndex >= snippet->partsCount())
        defaultPartIndex = 0;
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(m_editorLayer);
    // A rename of the same snippet still going on keeps the typed text, so neither the field nor
    // the window title is touched.
    if (!(renaming && sameSnippet)) {
        m_snippetTitle->setEditable(false);
        // An untitled snippet leaves the field empty, which lets the placeholder show instead of a
        // title that looks typed.
        m_snippetTitle->setTitle(snippet->isUntitled() ? QString() : snippet->title());
        if (!m_standalone && window() != this)
            window()->setWindowTitle(snippet->isUntitled() ? QYLocalizedString("untitled snippet")
                                                           : snippet->title());
    }
    m_tagView->setTags(snippet->tagNames());
    updateTagViewHeight();
    updateTagViewLeadingSpace();
    updatePartSelector();
    // Select even when the index is unchanged: another snippet's fragment is shown now.
    m_displayedPartIndex = -1;
    selectSnippetPartAtIndex(defaultPartIndex);
    schedulePreviewHelpIfNeeded();
}

// Shows one fragment of the displayed snippet: notes and attachments first, then the text, then
// the remembered cursor and scroll position, and last the announcement. An index out of range
// changes nothing. The caller saves the position of the old fragment beforehand if it is to be
// kept.
void QYSnippetViewController::selectSnippetPartAtIndex(qint64 index) {
    if (!m_displayedSnippet || index < 0 || index >= m_displayedSnippet->partsCount())
        return;
    m_displayedPartIndex = index;
    const QYSnippetPart::Ptr part = displayedPart();
    m_partSelectorView->updateStyles();
    m_partSelectorView->scrollColumnToVisible(index);
    // Notes: emptied first so the old text never shows with the new fragment.
    {
        // With signals blocked, loading the text is not taken for an edit by notesTextDidChange.
        const QSignalBlocker blocker(m_notesView);
        m_notesView->setPlainText(part->note());
    }
    // An undo must not bring back the notes of the fragment shown before.
    m_notesView->document()->clearUndoRedoStacks();
    reloadAttachmentsStrip();
    // Comes after the note text and the attachments, as the height and the folding depend on both.
    updateNotesArea();
    // The notes' links; loading the text above did not announce it, so nothing found them yet.
    m_notesView->checkTextInDocument();
    // The preview keeps no page of a fragment it does not show.
    if (m_markdownView && !(displaysMarkdown() && m_previewerEnabled))
        m_markdownView->clearContentIfNeeded();
    // The UUID passed along is the one snippetContentDidChange uses later to invalidate this
    // fragment's undo manager.
    m_editorView->loadContent(part->content(), part->language(), part->UUID(), part->UUID());
    updateSplitViewAndPreviewButtonAndRefreshMarkdownIfNeeded(true);
    updateLanguageSelector();
    track(QStringLiteral("Open Snippet"), part->language() ? part->language()->identifier() : QString(),
          {{QStringLiteral("Fragment"), QString::asprintf("%ld", long(index))}});
    // Read back by snippetSelectionDidChange, so a snippet selected again opens at the fragment
    // last seen.
    m_fragmentHistory.insert(m_displayedSnippet->UUID(), part->UUID());

    if (m_selectedRangesHistory.contains(part->UUID())) {
        // Qt counts the closing paragraph separator too: a document holding "abc" has 4
        // characters, and 3 is the last valid cursor position.
        const qsizetype textLength = m_editorView->document()->characterCount() - 1;
        for (const auto& [location, rangeLength] : m_selectedRangesHistory.value(part->UUID())) {
            // The text may have become shorter since the range was saved. A remembered (10, 4)
            // selects 10 to 12 in a text of 12 characters and becomes a bare cursor at 5 in a text
            // of 5.
            const qsizetype start = std::clamp<qsizetype>(location, 0, textLength);
            const qsizetype end = std::clamp<qsizetype>(location + rangeLength, start, textLength);
            QTextCursor cursor(m_editorView->document());
            cursor.setPosition(int(start));
            cursor.setPosition(int(end), QTextCursor::KeepAnchor);
            m_editorView->setTextCursor(cursor);
        }
    }
    // Set after the selection, because placing the text cursor can itself scroll the editor.
    if (m_scrollHistory.contains(part->UUID()))
        m_editorView->verticalScrollBar()->setValue(m_scrollHistory.value(part->UUID()));
    // Announced last, so listeners that look back at this view find the fragment fully loaded.
    QYMulticastDelegateHandler::globalHandler().noteDisplayedFragmentChanged(part, m_displayedSnippet, this);
}

// ===== Deferred refresh =====

bool QYSnippetViewController::windowIsKey() const {
    return isVisible() && window()->isActiveWindow();
}

void QYSnippetViewController::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange)
        noteWindowActivation();
    QWidget::changeEvent(event);
}

bool QYSnippetViewController::event(QEvent* event) {
    // Only a window hears of its own activation as ActivationChange; a view inside it (the main
    // window's pane, a standalone window's content) hears WindowActivate and WindowDeactivate.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        noteWindowActivation();
    return QWidget::event(event);
}

// Reached from both changeEvent and event, which may report the same activation. Comparing with
// the previous state makes windowDidBecomeKey run at the change from inactive to active and not a
// second time.
void QYSnippetViewController::noteWindowActivation() {
    const bool active = window()->isActiveWindow();
    if (active && !m_wasActive)
        windowDidBecomeKey();
    m_wasActive = active;
}

void QYSnippetViewController::windowDidBecomeKey() {
    // Carries out the refresh that a bus call postponed while the window was in the background.
    if (m_snippetNeedsUpdate)
        updateCurrentSnippet();
}

// ===== Bus =====

void QYSnippetViewController::snippetSelectionDidChange(const QYEventSender&, const QYSnippetList& snippets,
                                                        const QString& designatedFragmentUUID) {
    // A standalone window does not follow the selection; it takes the call as a hint that its own
    // snippet may have changed.
    if (m_standalone) {
        if (windowIsKey())
            updateCurrentSnippet();
        else
            m_snippetNeedsUpdate = true;
        return;
    }
    // Every path below may replace the fragment in the editor, so its position is recorded first.
    saveScrollPositionAndSelections();
    QYMulticastDelegateHandler& bus = QYMulticastDelegateHandler::globalHandler();
    if (snippets.size() == 1 && snippets.first()) {
        const QYSnippet::Ptr& snippet = snippets.first();
        const QList<QYSnippetPart::Ptr> parts = snippet->parts();
        // A fragment named by the sender wins over the one remembered for the snippet; if the
        // snippet has no such fragment, the first one is shown.
        if (!designatedFragmentUUID.isEmpty()) {
            qint64 index = 0;
            for (qsizetype i = 0; i < parts.size(); ++i)
                if (parts[i]->UUID() == designatedFragmentUUID) {
                    index = i;
                    break;
                }
            m_alertView->reset();
            loadSnippet(snippet, index);
            return;
        }
        // The same snippet selected again is not reloaded unless its object or contents differ, so
        // a repeated selection does not disturb the editor.
        if (m_displayedSnippet && snippet->UUID() == m_displayedSnippet->UUID()) {
            if (!snippet->isIdentical(m_displayedSnippet.get()) || snippet != m_displayedSnippet)
                updateCurrentSnippet();
            return;
        }
        // Without a remembered fragment, or when it has since been removed, the first one is
        // shown.
        qint64 index = 0;
        const QString remembered = m_fragmentHistory.value(snippet->UUID());
        for (qsizetype i = 0; i < parts.size(); ++i)
            if (!remembered.isEmpty() && parts[i]->UUID() == remembered)
                index = i;
        m_alertView->reset();
        loadSnippet(snippet, index);
        return;
    }
    // None or several snippets selected: a message takes the editor's place, such as "3 Snippets
    // Selected".
    m_alertView->reset();
    if (snippets.isEmpty())
        showEmptyEditorWithMessage(QYLocalizedString("No Snippet Selected"));
    else
        showEmptyEditorWithMessage(QYLocalizedString("%ld Snippets Selected")
                                       .replace(QStringLiteral("%ld"), formatted(snippets.size())));
    // Null tells the other listeners that no fragment is on show any more.
    bus.noteDisplayedFragmentChanged(nullptr, nullptr, this);
}

void QYSnippetViewController::snippetDidAdd(const QYEventSender&, const std::shared_ptr<QYSnippet>& snippet) {
    // Works on a snippet this view already shows, so the selection of the new snippet has to
    // arrive before this call for its title to open for editing.
    if (!snippet || !m_displayedSnippet || snippet->UUID() != m_displayedSnippet->UUID())
        return;
    // A new Markdown snippet opens in the editor, not in a preview of its empty text; the
    // setting keeps what the user chose. Done before the title takes the keyboard, which the
    // split's update would otherwise hand to the editor.
    if (displaysMarkdown() && m_previewerEnabled && m_previewerMode == 0) {
        m_previewerEnabled = false;
        updateSplitViewAndPreviewButtonAndRefreshMarkdownIfNeeded(true);
    }
    m_snippetTitle->beginEditing();
}

void QYSnippetViewController::tagDidRename(const QYEventSender&, const std::shared_ptr<QYCategoryNode>&) {
    // The snippet refers to its tags by UUID, so after a rename its names have to be read again.
    if (m_displayedSnippet)
        m_tagView->setTags(m_displayedSnippet->tagNames());
}

void QYSnippetViewController::tagsDidRemove(const QYEventSender&, const QYCategoryNodeList&) {
    if (m_displayedSnippet)
        m_tagView->setTags(m_displayedSnippet->tagNames());
}

void QYSnippetViewController::snippetsTagsDidChange(const QYEventSender& sender,
                                                    const QYSnippetList& snippets) {
    // The view's own announcement comes from an edit in the tag field; setting the tags again
    // would rewrite the field the user is typing in.
    if (sender.is(this) || !m_displayedSnippet)
        return;
    for (const QYSnippet::Ptr& snippet : snippets)
        if (snippet && snippet->UUID() == m_displayedSnippet->UUID()) {
            m_tagView->setTags(m_displayedSnippet->tagNames());
            updateTagViewHeight();
            return;
        }
}

void QYSnippetViewController::snippetsLanguageDidChange(const QYEventSender&, const QYSnippetList& snippets) {
    // Unlike the tag and title handlers this one has no sender check: setSyntaxColoringMode
    // changes the fragment and leaves the editor, the language button and the preview to be
    // updated from here.
    if (!m_displayedSnippet)
        return;
    for (const QYSnippet::Ptr& snippet : snippets)
        if (snippet && snippet->UUID() == m_displayedSnippet->UUID()) {
            if (const QYSnippetPart::Ptr part = displayedPart())
                m_editorView->setLanguage(part->language());
            updateLanguageSelector();
            // A fragment that just became Markdown shows its code first, never a preview alone.
            if (displaysMarkdown() && m_previewerMode == 0)
                m_previewerEnabled = false;
            updateSplitViewAndPreviewButtonAndRefreshMarkdownIfNeeded(true);
            return;
        }
}

void QYSnippetViewController::snippetTitleDidChange(const QYEventSender& sender,
                                                    const std::shared_ptr<QYSnippet>& snippet) {
    // The field and the window title already show a rename made in this view, so its own
    // announcement is skipped.
    if (sender.is(this) || !snippet || snippet != m_displayedSnippet)
        return;
    m_snippetTitle->setTitle(snippet->isUntitled() ? QString() : snippet->title());
    if (!m_standalone && window() != this)
        window()->setWindowTitle(snippet->isUntitled() ? QYLocalizedString("untitled snippet")
                                                       : snippet->title());
}

void QYSnippetViewController::snippetContentDidChange(const QYEventSender& sender,
                                                      const std::shared_ptr<QYSnippet>& snippet) {
    if (sender.is(this) || !snippet || snippet != m_displayedSnippet)
        return;
    // A window in the background is not reloaded now; the flag makes windowDidBecomeKey do it
    // once, however many changes arrive until then.
    if (windowIsKey())
        updateCurrentSnippet();
    else
        m_snippetNeedsUpdate = true;
    // Done at once even if the reload waits: the recorded undo steps belong to the text before the
    // change and would no longer fit.
    for (const QYSnippetPart::Ptr& part : snippet->parts())
        m_editorView->invalidateUndoManagerWithIdentifier(part->UUID());
}

// Drops what is still waiting for the removed snippets and closes a standalone window whose
// snippet is among them.
void QYSnippetViewController::snippetsDidRemove(const QYEventSender&, const QYSnippetList& snippets) {
    for (const QYSnippet::Ptr& snippet : snippets) {
        if (!snippet)
            continue;
        // Otherwise text typed just before the removal would still be announced and saved when the
        // delay runs out.
        m_snippetChangeDebouncer->cancelWithDebounceID(snippet->UUID());
        m_pendingContent.remove(snippet->UUID());
        if (m_standalone && m_displayedSnippet && snippet->UUID() == m_displayedSnippet->UUID())
            window()->close();
    }
}

void QYSnippetViewController::applicationDidReloadLibrary(const QYEventSender&) {
    // Snippet objects from before the reload may no longer belong to the library, and a standalone
    // window has no selection to move on to, so it closes.
    if (m_standalone) {
        window()->close();
        return;
    }
    if (QYDataCenter::hasValidLibrary())
        m_messageLayerMessage->clear();
    else
        showEmptyEditorWithMessage(QYLocalizedString("An error occurred."));
    // The texts may differ after the reload, so undo steps recorded before it are dropped for all
    // fragments.
    m_editorView->invalidateAllUndoManagers();
}

// ===== Edits =====

void QYSnippetViewController::handOver(const QYSnippetList& snippets) {
    // A handler set on the view takes the place of the library completely; without a handler and
    // without an open library nothing is stored.
    if (m_storeHandler) {
        m_storeHandler(snippets);
        return;
    }
    if (QYDataCenter* store = QYDataCenter::existingDefaultCenter())
        store->setSnippetsUpdated(snippets);
}

// Takes over what was typed. The fragment gets the text at once, so displayedPart is up to date,
// while the announcement and the saving wait for a pause: keystrokes at 0, 0.2 and 0.4 seconds
// lead to one announcement at about 0.9.
void QYSnippetViewController::textViewTextDidChange(QYSyntaxHighlightedTextView* textView) {
    const QYSnippetPart::Ptr part = displayedPart();
    if (textView != m_editorView || !part)
        return;
    const QString text = textView->string();
    // A plain comparison: the same answer as comparing lengths and digests, without hashing two
    // copies of a large fragment on every keystroke.
    if (text == part->content())
        return;
    part->setContent(text);
    previewTextDidChange();
    // The closure keeps this copy, because the view may show another snippet by the time the delay
    // ends.
    const QYSnippet::Ptr snippet = m_displayedSnippet;
    // The list of waiting snippets is what flushPendingContentUpdateEvents works through; the
    // debouncer's closures alone could not be listed there.
    m_pendingContent.insert(snippet->UUID(), snippet);
    QPointer<QYSnippetViewController> self(this);
    m_snippetChangeDebouncer->scheduleWithDebounceID(snippet->UUID(), [self, snippet] {
        // Null when the view is gone by then. The change is then announced without a sender and
        // goes straight to the library, so the typed text is not lost.
        QYSnippetViewController* controller = self.data();
        if (controller)
            controller->m_pendingContent.remove(snippet->UUID());
        QYMulticastDelegateHandler::globalHandler().noteSnippetContentChanged(snippet, controller);
        if (controller)
            controller->handOver({snippet});
        else if (QYDataCenter* store = QYDataCenter::existingDefaultCenter())
            store->setSnippetsUpdated({snippet});
    });
}

// Announces and stores waiting text without waiting for the delay. The constructor connects it to
// the application's termination, and the destructor calls it while the view is still registered on
// the bus.
void QYSnippetViewController::flushPendingContentUpdateEvents() {
    // Copied and cleared before the loop, so calls that come back into this view while it
    // announces do not alter the list being walked.
    const QList<QYSnippet::Ptr> pending = m_pendingContent.values();
    m_pendingContent.clear();
    for (const QYSnippet::Ptr& snippet : pending) {
        // Cancelled first, or the same change would be announced a second time when its delay
        // ends.
        m_snippetChangeDebouncer->cancelWithDebounceID(snippet->UUID());
        QYMulticastDelegateHandler::globalHandler().noteSnippetContentChanged(snippet, this);
        handOver({snippet});
    }
}

// The immediate counterpart of the delayed path in textViewTextDidChange, used for notes. Typed
// text of the same snippet that is still waiting goes out with it, since both live in the same
// object.
void QYSnippetViewController::sendSnippetContentUpdateEvents() {
    if (!m_displayedSnippet)
        return;
    m_snippetChangeDebouncer->cancelWithDebounceID(m_displayedSnippet->UUID());
    m_pendingContent.remove(m_displayedSnippet->UUID());
    QYMulticastDelegateHandler::globalHandler().noteSnippetContentChanged(m_displayedSnippet, this);
    handOver({m_displayedSnippet});
}

// Ends a rename: stores the typed title, or puts the old one back after Escape, then locks the
// field. loadSnippet calls it as well, before it switches to another snippet, so
// m_displayedSnippet must still be the one the title was typed for.
void QYSnippetViewController::titleDidEndEditing() {
    if (!m_displayedSnippet) {
        m_snippetTitle->setEditable(false);
        return;
    }
    // Escape: the field shows the title again and nothing changes.
    const bool cancelled = m_snippetTitle->editingWasCancelled();
    // Spaces and tabs at both ends are cut off: "  Sort list " becomes "Sort list". A title of
    // nothing but spaces ends up empty and is stored as the localized "untitled snippet".
    QString title = m_snippetTitle->text();
    // White space only, not line breaks (a one-line field has none).
    while (!title.isEmpty() && (title.front() == QLatin1Char(' ') || title.front() == QLatin1Char('\t')))
        title.remove(0, 1);
    while (!title.isEmpty() && (title.back() == QLatin1Char(' ') || title.back() == QLatin1Char('\t')))
        title.chop(1);
    if (title.isEmpty())
        title = QYLocalizedString("untitled snippet");
    // An unchanged title is neither announced nor saved.
    if (!cancelled && title != m_displayedSnippet->title()) {
        m_displayedSnippet->setTitle(title);
        if (!m_standalone && window() != this)
            window()->setWindowTitle(title);
        // Naming this view as the sender lets its own snippetTitleDidChange skip the call.
        QYMulticastDelegateHandler::globalHandler().noteSnippetTitleChanged(m_displayedSnippet, this);
        handOver({m_displayedSnippet});
    }
    // After Escape the field shows the snippet's title as it is now, which a change made
    // elsewhere during the rename may have altered.
    if (cancelled) {
        m_snippetTitle->setTitle(m_displayedSnippet->isUntitled() ? QString() : m_displayedSnippet->title());
        if (!m_standalone && window() != this)
            window()->setWindowTitle(m_displayedSnippet->isUntitled() ? QYLocalizedString("untitled snippet")
                                                                      : m_displayedSnippet->title());
    }
    m_snippetTitle->setEditable(false);
    // The editor takes over if the field still holds the keyboard; if the focus has already moved
    // elsewhere, it is left there.
    if (m_snippetTitle->hasFocus())
        m_editorView->setFocus(Qt::OtherFocusReason);
}

// Takes the edited notes into the fragment and sends them out at once, without the delay used for
// the editor's text.
void QYSnippetViewController::notesTextDidChange() {
    const QYSnippetPart::Ptr part = displayedPart();
    if (!part)
        return;
    const QString note = m_notesView->toPlainText();
    // Qt also emits textChanged when formatting alone changes, and such a signal must not count as
    // an edit.
    if (note == part->note())
        return;
    part->setNote(note);
    // The variant that does not fold the area, so deleting the last character leaves the notes
    // open for more typing.
    updateNotesAreaWithoutHiding();
    sendSnippetContentUpdateEvents();
}

// Changes the language of the displayed fragment, stores the snippet and announces it. The editor
// and the button are not touched here; snippetsLanguageDidChange updates them when the
// announcement comes round.
void QYSnippetViewController::setSyntaxColoringMode(const QYLanguage::Ptr& language) {
    const QYSnippetPart::Ptr part = displayedPart();
    if (!part || !language)
        return;
    part->setLanguage(language);
    handOver({m_displayedSnippet});
    QYMulticastDelegateHandler::globalHandler().noteSnippetsLanguageChanged({m_displayedSnippet}, this);
}

void QYSnippetViewController::textViewDidPasteToEmptyTextViewPreservingFormatting(
    QYSyntaxHighlightedTextView*, bool preservingFormatting) {
    // Detection is for plain pastes: text pasted with its formatting kept, or a paste that left
    // the editor empty, is not examined.
    if (m_editorView->string().isEmpty() || preservingFormatting || !m_displayedSnippet)
        return;
    // The maker can switch detection off remotely (for instance when the detector misbehaves);
    // the automatic run after a paste obeys that like the language picker does.
    if (!FeatureService::shared().supportsLanguageDetection() ||
        RemoteDefaults::shared().disableLanguageDetection())
        return;
    // Mode 0 switches detection off, mode 1 detects unless the snippet's folder has a default
    // language of its own, and other values detect in any folder.
    const qint64 mode = QYUserDefaults::standardUserDefaults().languageDetectMode();
    if (mode == 0)
        return;
    if (mode == 1) {
        QYDataCenter* store = QYDataCenter::existingDefaultCenter();
        if (store &&
            !store->defaultLanguageIdentifierForFolderUUID(m_displayedSnippet->folderUUID()).isEmpty())
            return;
    }
    detectLanguage(nullptr);
}

// ===== Tags =====

QStringList QYSnippetViewController::tagCompletions(const QString& partialWord,
                                                    const QStringList& libraryTagNames,
                                                    const QStringList& namesInField,
                                                    qsizetype* indexOfSelectedItem) {
    // Written before the early return, so the caller gets a defined answer, no selection, even
    // when there are no completions.
    if (indexOfSelectedItem)
        *indexOfSelectedItem = -1;
    const QString partial = partialWord.toLower();
    if (partial.trimmed().isEmpty())
        return {};
    // Only the names that can be offered are sorted: the order among them is the same as in the
    // sorted list of all candidates.
    const QSet<QString> inField(namesInField.begin(), namesInField.end());
    struct Candidate {
        QString name, lower;
    };
    // Pairs a name with its lower-case form, which serves the search, the sorting and the grouping
    // below. The original spelling is what gets offered.
    std::vector<Candidate> matches;
    for (const QString& name : libraryTagNames) {
        if (inField.contains(name))
            continue;
        QString lower = name.toLower();
        if (lower.contains(partial))
            matches.push_back({name, std::move(lower)});
    }
    // Case-insensitive order by the lower-case forms made once above.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const Candidate& a, const Candidate& b) { return a.lower < b.lower; });
    QStringList first, second;
    bool exact = false;
    // Exact matches go to the front, names starting with the typed text follow, and names
    // containing it elsewhere come last. For "py" the library names Numpy, Python, PY and pytest
    // give PY, pytest, Python, Numpy, with index 0 selected because PY matches exactly.
    for (const Candidate& candidate : matches) {
        if (candidate.lower == partial) {
            first.prepend(candidate.name);
            exact = true;
        } else if (candidate.lower.startsWith(partial)) {
            first.append(candidate.name);
        } else {
            second.append(candidate.name);
        }
    }
    if (indexOfSelectedItem && exact)
        *indexOfSelectedItem = 0;
    return first + second;
}

QStringList QYSnippetViewController::normalizedTags(const QStringList& typedNames,
                                                    const QStringList& libraryTagNames) {
    // A copy that grows with newly typed names, so that a later equivalent spelling in the same
    // input resolves to the first one instead of making a second tag.
    QStringList working = libraryTagNames;
    QStringList answer;
    for (const QString& typed : typedNames) {
        // Names are trimmed and empty ones dropped, so "python, swift" never makes a tag " swift".
        const QString name = typed.trimmed();
        if (name.isEmpty())
            continue;
        QString resolved;
        // The library's spelling wins over the typed one when the two are equivalent.
        for (const QString& existing : working)
            if (QYTag::isTagNameEquivalentToName(existing, name)) {
                resolved = existing;
                break;
            }
        if (resolved.isNull()) {
            resolved = name;
            working.append(name);
        }
        // Two typed names may resolve to the same tag; it is kept once, at its first place.
        if (!answer.contains(resolved))
            answer.append(resolved);
    }
    return answer;
}

QStringList QYSnippetViewController::tagViewCompletions(QYTagView* tagView, qsizetype location,
                                                        qsizetype length, qsizetype* indexOfSelectedItem) {
    QYDataCenter* store = QYDataCenter::existingDefaultCenter();
    // The word being completed is cut from the field's text at the given location and length.
    // Without an open library the list of names is empty and nothing is offered.
    const QString partial = tagView->toPlainText().mid(location, length);
    return tagCompletions(partial, store ? store->tagNames() : QStringList(), tagView->tags(),
                          indexOfSelectedItem);
}

std::optional<QStringList> QYSnippetViewController::tagViewNormalizedTags(QYTagView*,
                                                                          const QStringList& names) {
    QYDataCenter* store = QYDataCenter::existingDefaultCenter();
    return normalizedTags(names, store ? store->tagNames() : QStringList());
}

// Turns the names in the tag field into tag UUIDs, in the field's order, and makes a tag for a
// name the library lacks. The snippet stores the UUIDs, so a later rename of a tag does not touch
// it.
void QYSnippetViewController::tagViewTagsDidChange(QYTagView* tagView) {
    if (!m_displayedSnippet)
        return;
    QYDataCenter* store = QYDataCenter::existingDefaultCenter();
    QList<QYTag::Ptr> tags = store ? store->tags() : QList<QYTag::Ptr>();
    QList<QYTag::Ptr> created;
    QStringList UUIDs;
    for (const QString& name : tagView->tags()) {
        QString UUID;
        // Tags made earlier in this loop are searched too, so a repeated name does not create a
        // second tag.
        for (const QYTag::Ptr& tag : tags + created)
            if (tag && tag->title() == name) {
                UUID = tag->UUID();
                break;
            }
        if (UUID.isEmpty()) {
            auto tag = std::make_shared<QYTag>(name);
            created.append(tag);
            UUID = tag->UUID();
        }
        UUIDs.append(UUID);
    }
    // New tags reach the library before the snippet refers to them, so their UUIDs can be
    // resolved. The old tags are passed along with the new ones.
    if (!created.isEmpty() && store)
        store->setTags(tags + created);
    m_displayedSnippet->setTagUUIDs(UUIDs);
    // The first tag added or the last one removed changes the left margin of the row.
    updateTagViewLeadingSpace();
    handOver({m_displayedSnippet});
    QYMulticastDelegateHandler::globalHandler().noteSnippetsTagsChanged({m_displayedSnippet}, this);
}

void QYSnippetViewController::tagViewStringDidChange(QYTagView*) {
    // The typed text may wrap onto another row before it becomes a tag; the area then grows, but
    // is not folded in the middle of typing.
    updateTagViewHeightWithoutHiding();
}

// ===== Usage events =====

void QYSnippetViewController::track(const QString& name, const QString& description,
                                    const QMap<QString, QString>& properties) {
    AnalyticsManager::shared().track(name, description, properties);
}
