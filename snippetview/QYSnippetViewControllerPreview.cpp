// The Markdown preview of the snippet view: the split between the editor and the preview, the
// preview button, the display-mode commands and the divider rules.

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/SuppressibleAlertDefaults.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "library/QYLanguage.h"
#include "markdown/UI/FormatSubmenuProvider.h"
#include "markdown/UI/QYMarkdownView.h"
#include "markdown/UI/QYScrollCoordinator.h"
#include "snippetview/Controls/QYDraggableBox.h"
#include "snippetview/Controls/QYNonPressableButton.h"
#include "snippetview/Controls/QYSnippetEditorSplitView.h"
#include "snippetview/Controls/QYSnippetTitleField.h"
#include "snippetview/Preview/QYPreviewFindController.h"
#include "snippetview/QYSnippetViewController.h"

#include "platform/appkit/Command.h"
#include "themes/Theme.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Two of these, 400, are also the least total width that splitViewSetEditorVisible shares out
// between the panes.
constexpr int minimumPaneWidth = 200;
constexpr int statusBarShownHeight = 28;
} // namespace

// Prepares the state, the button and the timer, but no web view. Until ensureMarkdownView runs,
// the code that may come first has to test the Markdown view and the scroll coordinator for null.
void QYSnippetViewController::buildPreview() {
    QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    m_previewerEnabled = defaults.enablesPreviewer();
    m_previewerMode = defaults.previewerMode();
    m_syncScrollEnabled = defaults.enablesScrollSync();
    m_twoWaySyncScrollEnabled = defaults.enablesTwoWayScrollSync();

    m_editViewContainer->setMinimumWidth(minimumPaneWidth);
    m_previewContainer->setMinimumWidth(minimumPaneWidth);
    // A collapsible pane can be dragged below its minimum width and then snaps to size 0, which
    // splitViewDidResizeSubviews reads as a closed pane.
    m_splitView->setChildrenCollapsible(true);
    m_splitView->setCollapsible(0, true);
    m_splitView->setCollapsible(1, true);
    connect(m_splitView, &QSplitter::splitterMoved, this, [this] { splitViewDidResizeSubviews(); });

    m_previewButton = new QToolButton(m_statusBar);
    m_previewButton->setObjectName(QStringLiteral("previewButton"));
    m_previewButton->setText(QYLocalizedString("Preview"));
    m_previewButton->setToolTip(QYLocalizedString("Show or hide the Markdown preview"));
    m_previewButton->setCheckable(true);
    m_previewButton->setAutoRaise(true);
    m_previewButton->setFocusPolicy(Qt::NoFocus);
    connect(m_previewButton, &QToolButton::clicked, this, [this] { togglePreview(m_previewButton); });
    // The button goes in before the layout's last item: with four items it takes index 3, and the
    // former last item moves to 4.
    if (auto* status = qobject_cast<QBoxLayout*>(m_statusBar->layout()))
        status->insertWidget(status->count() - 1, m_previewButton);

    // The anchor of the help about the preview: a sliver beside the preview button that only the
    // program clicks. Once the help was shown it is not made again.
    if (!SuppressibleAlertDefaults::shared().previewHelp()) {
        m_previewTooltipAnchorButton = new QYNonPressableButton(m_statusBar);
        m_previewTooltipAnchorButton->setObjectName(QStringLiteral("previewTooltipAnchorButton"));
        m_previewTooltipAnchorButton->setFlat(true);
        m_previewTooltipAnchorButton->setFixedWidth(1);
        m_previewTooltipAnchorButton->hide();
        connect(m_previewTooltipAnchorButton, &QPushButton::clicked, this,
                &QYSnippetViewController::showPreviewHelpPopover);
        if (auto* status = qobject_cast<QBoxLayout*>(m_statusBar->layout()))
            status->insertWidget(status->indexOf(m_previewButton), m_previewTooltipAnchorButton);
    }

    // Typing reaches the preview at once, then at most every 0.1 s while it goes on.
    m_previewThrottle = new QTimer(this);
    m_previewThrottle->setSingleShot(true);
    m_previewThrottle->setInterval(100);
    // The timer is started by a send. If text changed during the interval, the timeout sends once
    // more and so starts it again; otherwise it stays stopped and the next change goes out at
    // once. Changes at 0, 30 and 60 ms give sends at 0 and 100 ms, the second with the text as it
    // is by then.
    connect(m_previewThrottle, &QTimer::timeout, this, [this] {
        if (m_previewPending)
            sendTypedTextToPreview();
    });
    // A source that was set earlier is kept. The default one makes the web view when an export is
    // asked for, even if no preview was ever opened.
    if (!m_htmlExportSource)
        m_htmlExportSource = [this](const QString& markdown, const QString& title) {
            return ensureMarkdownView()->exportedHTMLFromMarkdownMarkup(
                markdown, title.isEmpty() ? std::nullopt : std::optional(title));
        };
    m_previewContainer->hide();
}

// The web view starts its own processes: it is made the first time a preview is needed.
QYMarkdownView* QYSnippetViewController::ensureMarkdownView() {
    if (m_markdownView)
        return m_markdownView;
    auto* previewLayout = new QVBoxLayout(m_previewContainer);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    m_markdownView = new QYMarkdownView(QString(), m_previewContainer);
    m_markdownView->setObjectName(QStringLiteral("markdownView"));
    m_markdownView->setEditorTheme(Theme::current());
    previewLayout->addWidget(m_markdownView);
    // The find controller and the coordinator are made together with the view, so callers that
    // have ensured or tested the view use these two without a test of their own.
    m_previewFind = new QYPreviewFindController(m_markdownView, previewLayout, this);
    m_scrollCoordinator = new QYScrollCoordinator(m_editorView, m_markdownView, this);
    // Two-way scrolling may have been toggled while there was no coordinator; then only the flag
    // was stored, and it takes effect here.
    m_scrollCoordinator->setTwoWay(m_twoWaySyncScrollEnabled);
    return m_markdownView;
}

void QYSnippetViewController::setScrollCoordinatorEnabled(bool enabled) {
    if (m_scrollCoordinator)
        m_scrollCoordinator->setEnabled(enabled);
}

bool QYSnippetViewController::displaysMarkdown() const {
    const QYSnippetPart::Ptr part = displayedPart();
    return part && part->language() && part->language()->isMarkdown();
}

void QYSnippetViewController::previewTextDidChange() {
    if (!m_previewerEnabled || !displaysMarkdown())
        return;
    // Only a note is left while the timer runs. The text itself is not kept, because
    // sendTypedTextToPreview reads the editor when its turn comes.
    if (m_previewThrottle->isActive())
        m_previewPending = true;
    else
        sendTypedTextToPreview();
}

void QYSnippetViewController::sendTypedTextToPreview() {
    // Cleared ahead of the checks, so that a pending send is dropped, not repeated, when the
    // displayed part is no longer Markdown or the preview was switched off.
    m_previewPending = false;
    const QYSnippetPart::Ptr part = displayedPart();
    if (!part || !displaysMarkdown() || !m_previewerEnabled || !m_markdownView)
        return;
    // Started only for a real send, so the interval is measured between sends and a call that
    // returned above delays nothing.
    m_previewThrottle->start();
    const QString text = m_editorView->string();
    // The callback can run after this controller and its coordinator are gone, so it holds a
    // guarded pointer and does not capture this.
    QPointer<QYScrollCoordinator> coordinator(m_scrollCoordinator);
    m_markdownView->setMarkdown(text, true, part->UUID(), [coordinator] {
        if (coordinator)
            coordinator->noteWebViewDidLoadNewContent();
    });
    m_scrollCoordinator->noteTextViewDidLoadNewContent(text, true);
}

bool QYSnippetViewController::isStatusBarHidden() const {
    // Unlike isVisible(), isHidden() does not turn true merely because the window around a shown
    // bar is hidden.
    return m_statusBar->isHidden();
}

int QYSnippetViewController::statusBarHeight() const {
    return m_statusBar->isHidden() ? 0 : m_statusBar->height();
}

void QYSnippetViewController::setStatusBarHidden(bool hidden) {
    // The height is set only when the state changes. Hiding sets it to 0; showing sets it to 24 in
    // a standalone window and 28 elsewhere.
    if (m_statusBar->isHidden() == hidden)
        return;
    m_statusBar->setHidden(hidden);
    m_statusBarDivider->setHidden(hidden);
    m_statusBar->setFixedHeight(hidden ? 0 : (m_standalone ? 24 : statusBarShownHeight));
}

// Brings the button, the panes, the scroll coordinator and the focus in line with the displayed
// part, m_previewerEnabled and m_previewerMode. The commands change those fields first and then
// call this. Pass true for refresh when the preview has to load the part's text again; false
// leaves its content alone.
void QYSnippetViewController::updateSplitViewAndPreviewButtonAndRefreshMarkdownIfNeeded(bool refresh) {
    // Read before the panes change, because Qt moves the focus away from a widget that is being
    // hidden.
    QWidget* focused = window() ? window()->focusWidget() : nullptr;
    bool editorVisible = true;
    bool previewVisible = false;
    const QYSnippetPart::Ptr part = displayedPart();
    if (m_previewTooltipAnchorButton)
        m_previewTooltipAnchorButton->setVisible(displaysMarkdown());
    if (displaysMarkdown()) {
        m_previewButton->setEnabled(true);
        m_previewButton->setVisible(true);
        if (m_previewerEnabled) {
            // setChecked() does not emit clicked(), so updating the mark here does not run
            // togglePreview again.
            m_previewButton->setChecked(true);
            ensureMarkdownView();
            m_scrollCoordinator->setEnabled(m_syncScrollEnabled);
            if (refresh) {
                m_markdownView->clearContentIfNeeded();
                m_scrollCoordinator->noteWebViewDidLoadNewContent();
                QPointer<QYScrollCoordinator> coordinator(m_scrollCoordinator);
                // A refresh loads the text stored in the part and passes false, where typing sends
                // the editor's current text and passes true. The coordinator is told about the web
                // side once before the load and again when the load reports back.
                m_markdownView->setMarkdown(part->content(), false, part->UUID(), [coordinator] {
                    if (coordinator)
                        coordinator->noteWebViewDidLoadNewContent();
                });
                m_scrollCoordinator->noteTextViewDidLoadNewContent(m_editorView->string(), false);
            }
            // Mode 1 shows the editor beside the preview; with another value the preview stands
            // alone. If the preview is off or the part is not Markdown, the initial values stand
            // and only the editor shows.
            editorVisible = m_previewerMode == 1;
            previewVisible = true;
        } else {
            m_previewButton->setChecked(false);
            setScrollCoordinatorEnabled(false);
        }
    } else {
        // Only the button is reset. m_previewerEnabled keeps its value, so the preview opens again
        // with the next Markdown part.
        m_previewButton->setEnabled(false);
        m_previewButton->setChecked(false);
        m_previewButton->setVisible(false);
        setScrollCoordinatorEnabled(false);
    }
    splitViewSetEditorVisible(editorVisible, previewVisible);
    // The keyboard follows the text into the panes shown, except from a title being typed.
    const bool renaming = focused == m_snippetTitle && m_snippetTitle->isEditable();
    // Focus that was outside this view, for example in another pane of the window, stays where it
    // was.
    if (focused && isAncestorOf(focused) && !renaming) {
        if (editorVisible)
            m_editorView->setFocus(Qt::OtherFocusReason);
        else if (m_markdownView)
            m_markdownView->documentView()->setFocus(Qt::OtherFocusReason);
    }
}

void QYSnippetViewController::splitViewSetEditorVisible(bool editorVisible, bool previewerVisible) {
    // While this is set, splitViewDidResizeSubviews returns at once, so sizes that are half
    // changed here are not taken for a drag by the user and written to the settings.
    m_isResizingSplitViewProgrammatically = true;
    const int total = std::max(m_splitView->width(), 2 * minimumPaneWidth);
    // The sizes and hidden states are read before the show() calls below; afterwards a pane that
    // had been closed would no longer count as hidden.
    const QList<int> sizes = m_splitView->sizes();
    const bool editorCollapsed = m_editViewContainer->isHidden() || sizes.value(0) == 0;
    const bool previewCollapsed = m_previewContainer->isHidden() || sizes.value(1) == 0;
    if (editorVisible)
        m_editViewContainer->show();
    if (previewerVisible)
        m_previewContainer->show();
    if (editorVisible && previewerVisible) {
        // The width is halved only when a pane was closed, so a divider the user has placed stays
        // put. A width of 801 gives 400 and 401; a width of 300 counts as 400 and gives 200 each.
        if (editorCollapsed || previewCollapsed)
            m_splitView->setSizes({total / 2, total - total / 2});
        setStatusBarHidden(false);
    } else if (editorVisible) {
        m_splitView->setSizes({total, 0});
        setStatusBarHidden(false);
    } else if (previewerVisible) {
        m_splitView->setSizes({0, total});
        // The preview button sits in the status bar and disappears with it, so leaving this layout
        // takes a command or a drag of the divider.
        setStatusBarHidden(true);
    }
    if (!editorVisible)
        m_editViewContainer->hide();
    if (!previewerVisible)
        m_previewContainer->hide();
    m_isResizingSplitViewProgrammatically = false;
}

// Works out what a finished divider position means for the preview settings, or returns nothing if
// they still fit. From {true, 1}, closing the preview gives {false, 1} and closing the editor
// gives {true, 0}. From {true, 0}, opening the editor gives {true, 1}. The tests use the state on
// entry, and a later match overrides an earlier one: from {true, 1} with both panes at 0 the
// result is {true, 0}.
std::optional<QYSnippetViewController::PreviewerState>
QYSnippetViewController::previewerStateAfterDividerMove(PreviewerState state, bool editorCollapsed, bool previewCollapsed) {
    const bool e = state.enabled;
    // With the preview off the editor counts as shown whatever mode is stored. Otherwise {false,
    // 0} with a visible editor would look like an editor just dragged open and would switch the
    // preview on.
    const bool w = e ? state.mode == 1 : true;
    bool applied = false;
    if (!e && !previewCollapsed) {
        state = {true, 1};
        applied = true;
    }
    if (e && previewCollapsed) {
        state.enabled = false;
        applied = true;
    }
    if (w && editorCollapsed) {
        state = {true, 0};
        applied = true;
    }
    if (!w && !editorCollapsed) {
        state = {true, 1};
        applied = true;
    }
    return applied ? std::optional(state) : std::nullopt;
}

void QYSnippetViewController::splitViewDidResizeSubviews() {
    if (m_isResizingSplitViewProgrammatically || !displaysMarkdown())
        return;
    const QList<int> sizes = m_splitView->sizes();
    const bool editorCollapsed = m_editViewContainer->isHidden() || sizes.value(0) == 0;
    const bool previewCollapsed = m_previewContainer->isHidden() || sizes.value(1) == 0;
    const std::optional<PreviewerState> next =
        previewerStateAfterDividerMove({m_previewerEnabled, m_previewerMode}, editorCollapsed, previewCollapsed);
    // A drag that closes or opens no pane ends here, so the divider simply stays where it was put.
    if (!next)
        return;
    const bool wasEnabled = m_previewerEnabled;
    m_previewerEnabled = next->enabled;
    m_previewerMode = next->mode;
    // A standalone window keeps the change to itself: the stored settings, which buildPreview
    // reads for a new view, are left as they are. The commands below follow the same rule.
    if (!m_standalone) {
        QYUserDefaults::standardUserDefaults().setEnablesPreviewer(m_previewerEnabled);
        QYUserDefaults::standardUserDefaults().setPreviewerMode(m_previewerMode);
    }
    // A preview dragged open shows the fragment.
    updateSplitViewAndPreviewButtonAndRefreshMarkdownIfNeeded(!wasEnabled && m_previewerEnabled);
}

void QYSnippetViewController::togglePreview(QObject*) {
    // The mode is not touched, so a preview switched off and on again returns in the layout it
    // had.
    m_previewerEnabled = !m_previewerEnabled;
    if (!m_standalone)
        QYUserDefaults::standardUserDefaults().setEnablesPreviewer(m_previewerEnabled);
    updateSplitViewAndPreviewButtonAndRefreshMarkdownIfNeeded(true);
}

// Reads the mode that validatePreviewItem stored on the menu item. A null sender, a missing
// property or a value that does not convert to a number gives no mode, and the callers then beep
// and change nothing.
static std::optional<qint64> representedMode(QObject* sender) {
    if (!sender)
        return std::nullopt;
    const QVariant value = sender->property("representedObject");
    bool ok = false;
    const qint64 mode = value.toLongLong(&ok);
    if (!value.isValid() || !ok)
        return std::nullopt;
    return mode;
}

void QYSnippetViewController::updateMarkdownPreviewMode(QObject* sender) {
    const std::optional<qint64> mode = representedMode(sender);
    if (!mode) {
        QApplication::beep();
        return;
    }
    // Only the mode changes: a preview that is off stays off and uses the new mode when it is next
    // opened.
    m_previewerMode = *mode;
    if (!m_standalone)
        QYUserDefaults::standardUserDefaults().setPreviewerMode(m_previewerMode);
    updateSplitViewAndPreviewButtonAndRefreshMarkdownIfNeeded(true);
}

void QYSnippetViewController::updateMarkdownPreviewModeAndStartPreviewIfNecessary(QObject* sender) {
    const std::optional<qint64> mode = representedMode(sender);
    if (!mode) {
        QApplication::beep();
        return;
    }
    m_previewerMode = *mode;
    // Both fields are set before the one update call, so the panes go straight to the final
    // layout.
    m_previewerEnabled = true;
    if (!m_standalone) {
        QYUserDefaults::standardUserDefaults().setPreviewerMode(m_previewerMode);
        QYUserDefaults::standardUserDefaults().setEnablesPreviewer(true);
    }
    updateSplitViewAndPreviewButtonAndRefreshMarkdownIfNeeded(true);
}

void QYSnippetViewController::toggleSyncScroll(QObject*) {
    m_syncScrollEnabled = !m_syncScrollEnabled;
    // The coordinator runs only while a Markdown preview is visible. In other cases just the flag
    // changes, and the next layout update that shows the preview applies it.
    setScrollCoordinatorEnabled(m_syncScrollEnabled && isPreviewerVisible() && displaysMarkdown());
    // No reload takes place here, so a coordinator that has just been enabled is handed the
    // editor's current text directly.
    if (m_scrollCoordinator && m_scrollCoordinator->isEnabled())
        m_scrollCoordinator->noteTextViewDidLoadNewContent(m_editorView->string(), false);
    if (!m_standalone)
        QYUserDefaults::standardUserDefaults().setEnablesScrollSync(m_syncScrollEnabled);
}

void QYSnippetViewController::toggleTwoWaySyncScroll(QObject*) {
    m_twoWaySyncScrollEnabled = !m_twoWaySyncScrollEnabled;
    if (m_scrollCoordinator)
        m_scrollCoordinator->setTwoWay(m_twoWaySyncScrollEnabled);
    if (!m_standalone)
        QYUserDefaults::standardUserDefaults().setEnablesTwoWayScrollSync(m_twoWaySyncScrollEnabled);
}

void QYSnippetViewController::insertMermaidDiagram(QObject* sender) {
    if (!mermaiddiagram::insertMermaidDiagram(m_editorView, sender))
        QApplication::beep();
}

// Check marks and represented objects of the display-mode items.
void QYSnippetViewController::validatePreviewItem(QAction* item) {
    using platform::CommandId;
    const std::optional<CommandId> action = platform::commandOf(item);
    const int tag = item->property("tag").toInt();
    if (action == CommandId::TogglePreview) {
        item->setCheckable(true);
        item->setChecked(m_previewerEnabled);
    } else if (action == CommandId::UpdateMarkdownPreviewMode) {
        item->setCheckable(true);
        item->setChecked(tag == m_previewerMode);
        // representedMode reads this property when the command runs, so an item has to be
        // validated before it can set a mode.
        item->setProperty("representedObject", tag);
    } else if (action == CommandId::UpdateMarkdownPreviewModeAndStartPreviewIfNecessary) {
        item->setCheckable(true);
        // This item is marked only while the preview is visible, whereas the plain mode item above
        // shows the stored mode even when the preview is off.
        item->setChecked(isPreviewerVisible() && tag == m_previewerMode);
        item->setProperty("representedObject", tag);
    } else if (action == CommandId::ToggleSyncScroll) {
        item->setCheckable(true);
        item->setChecked(m_syncScrollEnabled);
    } else if (action == CommandId::ToggleTwoWaySyncScroll) {
        item->setCheckable(true);
        item->setChecked(m_twoWaySyncScrollEnabled);
    }
}

// Once per installation, the first Markdown fragment with some text explains the preview.
void QYSnippetViewController::schedulePreviewHelpIfNeeded() {
    if (SuppressibleAlertDefaults::shared().previewHelp() || !displaysMarkdown())
        return;
    QPointer<QYSnippetViewController> self(this);
    QTimer::singleShot(500, this, [self] {
        // All conditions are tested again after the half second: another part may be displayed by
        // now, or another view may have shown the help. A text of 10 characters is still too
        // short; 11 are enough.
        if (!self || SuppressibleAlertDefaults::shared().previewHelp() || !self->displaysMarkdown())
            return;
        const QYSnippetPart::Ptr part = self->displayedPart();
        if (!part || part->content().size() <= 10)
            return;
        // The help is shown once per installation: it is only spent when it can be seen. A view
        // whose window is hidden or minimised keeps it for the next Markdown fragment it shows.
        if (!self->previewHelpAnchorIsVisible())
            return;
        // Recorded before the click, so that the timer of another view that is still waiting finds
        // the help already spent.
        SuppressibleAlertDefaults::shared().setPreviewHelp(true);
        self->m_previewTooltipAnchorButton->click();
    });
}

bool QYSnippetViewController::previewHelpAnchorIsVisible() const {
    // The anchor is null if the help had been shown before this view was built. Minimising needs
    // its own test because isVisible() stays true for a minimised window.
    return m_previewTooltipAnchorButton && m_previewTooltipAnchorButton->isVisible() &&
           !m_previewTooltipAnchorButton->window()->isMinimized();
}

void QYSnippetViewController::showPreviewHelpPopover() {
    if (!previewHelpAnchorIsVisible())
        return;
    if (!m_previewHelpPopover) {
        // A tool-tip window: it never takes the keyboard from the editor, and any click or key
        // press closes it (the event filter below).
        auto* popover = new QFrame(this, Qt::ToolTip | Qt::FramelessWindowHint);
        popover->setObjectName(QStringLiteral("previewHelpPopover"));
        popover->setFrameShape(QFrame::StyledPanel);
        popover->setAttribute(Qt::WA_ShowWithoutActivating);
        auto* layout = new QVBoxLayout(popover);
        layout->setContentsMargins(14, 10, 14, 12);
        layout->setSpacing(4);
        auto* title = new QLabel(QYLocalizedString("Markdown Preview"), popover);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        auto* message = new QLabel(
            QYLocalizedString("This fragment is Markdown. Click Preview to see it rendered beside the code, "
                              "and click it again to hide the preview. The View menu also shows the preview "
                              "alone."),
            popover);
        message->setWordWrap(true);
        message->setFixedWidth(260);
        layout->addWidget(title);
        layout->addWidget(message);
        m_previewHelpPopover = popover;
    }
    // The popover is built once and then reused, so the colours are taken from the current theme
    // each time it is shown.
    const std::shared_ptr<Theme> theme = Theme::current();
    QPalette colours = m_previewHelpPopover->palette();
    colours.setColor(QPalette::Window, theme->editorBackgroundColor().toQColor());
    colours.setColor(QPalette::WindowText, theme->foregroundColor().toQColor());
    colours.setColor(QPalette::ToolTipBase, theme->editorBackgroundColor().toQColor());
    colours.setColor(QPalette::ToolTipText, theme->foregroundColor().toQColor());
    m_previewHelpPopover->setPalette(colours);
    m_previewHelpPopover->setAutoFillBackground(true);
    m_previewHelpPopover->adjustSize();
    placePreviewHelpPopover();
    m_previewHelpPopover->show();
    // If this filter is already installed on the application, Qt moves it to the front and does
    // not add it twice.
    qApp->installEventFilter(this);
}

// Above the preview button, its right edge at the button's right edge. The help is a window of
// its own: it is placed again whenever the button moves on the screen (its window moved or
// resized), so that it stays with the button.
void QYSnippetViewController::placePreviewHelpPopover() {
    if (!m_previewHelpPopover || !m_previewButton)
        return;
    const QSize size = m_previewHelpPopover->sizeHint();
    // With the button's top right corner at (900, 600) on the screen and a help of 290 by 120, the
    // help goes to (610, 476), which leaves a gap of 4 above the button.
    const QPoint corner = m_previewButton->mapToGlobal(QPoint(m_previewButton->width(), 0));
    m_previewHelpPopover->move(corner.x() - size.width(), corner.y() - size.height() - 4);
}

void QYSnippetViewController::performFindPanelAction(QObject* sender) {
    const QVariant tag = sender ? sender->property("tag") : QVariant();
    // A missing sender or one without a tag counts as a request for the find bar, as does tag 1.
    // Other tags beep, and so does a request made while no preview is visible.
    if (!isPreviewerVisible() || (tag.isValid() && tag.toInt() != 1)) {
        QApplication::beep();
        return;
    }
    ensureMarkdownView();
    m_previewFind->showFindbar();
}
