/*
 * Shows one snippet at a time: a tab strip for its fragments, the chosen fragment's code, and a
 * row of buttons. The snippet is held weakly, so the methods that need it lock it first and treat
 * an expired one as no snippet. Tab clicks and fragment keys both end in showFragmentAtIndex,
 * which stores the current index and loads that fragment; the tab strip reads the same index back
 * for its highlight. The widget closes nothing itself: it emits closeRequested or
 * standardPopoverCloseRequested and leaves the window to whoever listens. setSnippet only stores
 * the snippet, so snippetDidChange must follow it before anything new appears.
 */
#include "snippetview/Preview/SnippetPreviewViewController.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "editor/TextView/QYThemeCompliantScrollView.h"
#include "services/AnalyticsManager.h"
#include "services/AssistantAnalyticsHelper.h"
#include "snippetview/QYPartSelectorView.h"
#include "snippetview/QYStandaloneSnippetWindow.h"
#include "themes/Theme.h"
#include "themes/ThemeManager.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The source number of the preview's own buttons in the "Assistant Action" event.
constexpr int popoverActionButtonSource = 5;

// One opener shared by every controller, made on the first call and empty until one is installed.
// It is returned by reference so that setMainWindowOpener can assign to it.
std::function<void(const QString&, const QString&)>& mainWindowOpener() {
    static std::function<void(const QString&, const QString&)> opener;
    return opener;
}

// A plain child widget lets its parent show through, so the Window colour appears only once
// autoFillBackground is on.
void fill(QWidget* box, const QColor& colour) {
    QPalette colours = box->palette();
    colours.setColor(QPalette::Window, colour);
    box->setPalette(colours);
    box->setAutoFillBackground(true);
}

} // namespace

void SnippetPreviewViewController::setMainWindowOpener(
    std::function<void(const QString& snippetUUID, const QString& fragmentUUID)> opener) {
    mainWindowOpener() = std::move(opener);
}

SnippetPreviewViewController::SnippetPreviewViewController(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SnippetPreviewViewController"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_backgroundBox = new QWidget(this);
    m_backgroundBox->setObjectName(QStringLiteral("backgroundBox"));
    outer->addWidget(m_backgroundBox);
    auto* layout = new QVBoxLayout(m_backgroundBox);
    // The margin of 1 leaves a thin rim of m_backgroundBox uncovered. Since setupUserInterface
    // fills that box with the outline colour, the rim becomes the outline.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    // The header shows only in a detached window; it is transparent until then.
    m_headerBox = new QWidget(m_backgroundBox);
    m_headerBox->setObjectName(QStringLiteral("headerBox"));
    auto* header = new QHBoxLayout(m_headerBox);
    header->setContentsMargins(8, 2, 4, 2);
    m_headerTitle = new QLabel(m_headerBox);
    m_headerTitle->setObjectName(QStringLiteral("headerTitle"));
    m_closeButton = new QToolButton(m_headerBox);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setText(QStringLiteral("✕"));
    m_closeButton->setToolTip(QYLocalizedString("Close"));
    m_closeButton->setAutoRaise(true);
    header->addWidget(m_closeButton);
    header->addWidget(m_headerTitle, 1);
    m_headerBox->setVisible(false);
    m_topSpacer = new QWidget(m_backgroundBox);
    // Fixing the height sets minimum and maximum together. showEvent later has to move both to
    // open this space.
    m_topSpacer->setFixedHeight(0);
    layout->addWidget(m_topSpacer);
    layout->addWidget(m_headerBox);

    m_fragmentsBox = new QWidget(m_backgroundBox);
    m_fragmentsBox->setObjectName(QStringLiteral("fragmentsBox"));
    auto* fragments = new QVBoxLayout(m_fragmentsBox);
    fragments->setContentsMargins(0, 0, 0, 0);
    fragments->setSpacing(0);
    m_fragmentsTab = new QYPartSelectorView(m_fragmentsBox);
    m_fragmentsTab->setObjectName(QStringLiteral("fragmentsTab"));
    m_fragmentsTab->setPartSelectorDelegate(this);
    m_fragmentsDivider = new QWidget(m_fragmentsBox);
    m_fragmentsDivider->setFixedHeight(1);
    fragments->addWidget(m_fragmentsTab, 1);
    fragments->addWidget(m_fragmentsDivider);
    // The tabs start collapsed; updateFragmentsTab opens them once a snippet with more than one
    // fragment is loaded.
    m_fragmentsBox->setFixedHeight(0);
    layout->addWidget(m_fragmentsBox);

    // The code, inset 5 points wide and 8 high on the editor's background.
    m_textBox = new QWidget(m_backgroundBox);
    auto* textLayout = new QVBoxLayout(m_textBox);
    textLayout->setContentsMargins(5, 8, 5, 8);
    m_textScrollView = new QYThemeCompliantScrollView(m_textBox);
    m_textView = new QYSyntaxHighlightedTextView(m_textScrollView);
    m_textView->setObjectName(QStringLiteral("textView"));
    m_textScrollView->setDocumentView(m_textView);
    m_textScrollView->setAutomaticallyThemeFindBar(true);
    m_textView->prepareEditor(this, QYTextViewRolePreview);
    m_textView->setReadOnly(true);
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setWrap(m_wrapLines);
    // The text view receives the keys while it has the focus. The filter sees them first, so that
    // the fragment shortcuts and the closing keys work from inside the code.
    m_textView->installEventFilter(this);
    textLayout->addWidget(m_textScrollView);
    layout->addWidget(m_textBox, 1);

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(8, 4, 8, 6);
    m_wrapLinesToggle = new QCheckBox(QYLocalizedString("Wrap Lines"), m_backgroundBox);
    m_wrapLinesToggle->setObjectName(QStringLiteral("wrapLinesToggle"));
    // Set before toggled is connected below, so the initial state does not call setWrapLines.
    m_wrapLinesToggle->setChecked(m_wrapLines);
    auto makeButton = [this](const QString& name, const QString& title) {
        auto* button = new QPushButton(title, m_backgroundBox);
        button->setObjectName(name);
        button->setFixedWidth(button->sizeHint().width() + 12);
        // Without focus on click, the keyboard stays with the code and its keys keep passing
        // through eventFilter.
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    m_showButton = makeButton(QStringLiteral("showButton"), QYLocalizedString("Show"));
    m_openButton = makeButton(QStringLiteral("openButton"), QYLocalizedString("Edit"));
    m_copyButton = makeButton(QStringLiteral("copyButton"), QYLocalizedString("Copy"));
    bar->addWidget(m_wrapLinesToggle);
    bar->addStretch(1);
    bar->addWidget(m_showButton);
    bar->addWidget(m_openButton);
    bar->addWidget(m_copyButton);
    layout->addLayout(bar);

    connect(m_wrapLinesToggle, &QCheckBox::toggled, this, &SnippetPreviewViewController::setWrapLines);
    connect(m_showButton, &QPushButton::clicked, this, [this] { showInMainWindow(m_showButton); });
    connect(m_openButton, &QPushButton::clicked, this, [this] { openInNewWindow(m_openButton); });
    connect(m_copyButton, &QPushButton::clicked, this, [this] { copyToClipboard(m_copyButton); });
    connect(m_closeButton, &QToolButton::clicked, this, [this] { closeButtonPushed(m_closeButton); });
    // With this object as the receiver, the connection ends when the preview is destroyed, so a
    // later theme change cannot reach a dead widget.
    connect(&Theme::themeManager(), &ThemeManager::ApplicationThemeDidChangeNotification, this,
            &SnippetPreviewViewController::setupUserInterface);
    // Comes last because it touches nearly every widget made above, from the boxes to the checkbox
    // and the header title.
    setupUserInterface();
}

SnippetPreviewViewController::~SnippetPreviewViewController() = default;

// Applies the current theme's colours; runs once at construction and again on each theme change,
// so it may only set state, not create widgets.
void SnippetPreviewViewController::setupUserInterface() {
    const std::shared_ptr<Theme> theme = Theme::current();
    fill(m_backgroundBox, theme->assistantPopoverOutlineColor().toQColor());
    const QColor editorBackground = theme->editorBackgroundColor().toQColor();
    fill(m_fragmentsBox, editorBackground);
    fill(m_textBox, editorBackground);
    fill(m_fragmentsDivider, theme->assistantPopoverDividerColor().toQColor());
    m_textView->reloadTheme();
    // The palette is read after reloadTheme, so the editor background is the last word on Base
    // while the other colours stay as the view has them.
    QPalette colours = m_textView->palette();
    colours.setColor(QPalette::Base, editorBackground);
    m_textView->setPalette(colours);
    // The viewport is a widget of its own inside the scroll area and paints the area behind the
    // text, so it gets the same palette.
    m_textView->viewport()->setPalette(colours);
    m_textScrollView->themeDidUpdate();
    m_fragmentsTab->setInactiveSegmentBackgroundColor(theme->inactiveSegmentBackgroundColor().toQColor());
    m_fragmentsTab->setActiveSegmentBackgroundColor(theme->activeSegmentBackgroundColor().toQColor());
    m_fragmentsTab->setMouseOverInactiveSegmentBackgroundColor(
        theme->mouseOverInactiveSegmentBackgroundColor().toQColor());
    m_fragmentsTab->setActiveSegmentTextColor(theme->activeSegmentTextColor().toQColor());
    m_fragmentsTab->setInactiveSegmentTextColor(theme->inactiveSegmentTextColor().toQColor());
    QPalette secondary = m_wrapLinesToggle->palette();
    secondary.setColor(QPalette::WindowText, theme->foregroundColor().toQColor());
    m_wrapLinesToggle->setPalette(secondary);
    m_headerTitle->setPalette(secondary);
    // Follows the colour setters so that the restyling works with the new colours.
    m_fragmentsTab->updateStyles();
}

// An unchanged title returns early, so titleChanged fires only on a real change. The label, the
// window title and the signal otherwise move together.
void SnippetPreviewViewController::setTitle(const QString& title) {
    if (m_title == title)
        return;
    m_title = title;
    m_headerTitle->setText(title);
    setWindowTitle(title);
    emit titleChanged(title);
}

void SnippetPreviewViewController::snippetDidChange() {
    const QYSnippet::Ptr snippet = m_snippet.lock();
    // Reset before loadCurrentFragment runs, because that reads the index; an index kept from the
    // previous snippet could point past the end of this one.
    m_currentFragmentIndex = 0;
    if (!snippet) {
        setTitle(QString());
        // With no snippet the preview is emptied and the tabs collapse, so nothing of the previous
        // snippet stays on screen.
        m_textView->loadContent(QString(), QYLanguage::plainTextLanguage(), std::nullopt);
        m_fragmentsBox->setFixedHeight(0);
        return;
    }
    setTitle(snippet->title());
    loadCurrentFragment();
    m_fragmentsTab->noteNumberOfPartsChanged();
    updateFragmentsTab();
}

// Leaves the text as it is when the snippet has expired or the index yields no fragment.
void SnippetPreviewViewController::loadCurrentFragment() {
    const QYSnippet::Ptr snippet = m_snippet.lock();
    const QYSnippetPart::Ptr fragment = snippet ? snippet->fragmentAtIndex(m_currentFragmentIndex) : nullptr;
    if (!fragment)
        return;
    m_textView->loadContent(fragment->content(), fragment->language(), fragment->UUID());
}

void SnippetPreviewViewController::updateFragmentsTab() {
    const QYSnippet::Ptr snippet = m_snippet.lock();
    // A single fragment needs no tabs, so the height is 0. Two or more give 23 + 1 = 24, the extra
    // point being the divider under the strip.
    m_fragmentsBox->setFixedHeight(snippet && snippet->parts().size() > 1 ? kFragmentsTabHeight + 1 : 0);
    m_fragmentsTab->update();
}

int SnippetPreviewViewController::fragmentsTabHeight() const {
    // setFixedHeight stores the value as the maximum too, so this answers the chosen height even
    // before the layout has run.
    return m_fragmentsBox->maximumHeight();
}

int SnippetPreviewViewController::topSpace() const {
    return m_topSpacer->maximumHeight();
}

// Serves both the checkbox and outside callers. Setting the checkbox emits toggled, which calls
// back here with the same value; by then isChecked matches and the recursion ends.
void SnippetPreviewViewController::setWrapLines(bool wrap) {
    m_wrapLines = wrap;
    m_textView->setWrap(wrap);
    if (m_wrapLinesToggle->isChecked() != wrap)
        m_wrapLinesToggle->setChecked(wrap);
}

// Normally set before the window is shown, and showEvent then reveals the header. If the preview
// is already visible no show event is due, so the reveal is run by hand with a null event. Passing
// false afterwards does not hide the header again.
void SnippetPreviewViewController::setWillDetach(bool will) {
    m_willDetach = will;
    if (will && isVisible() && !m_didDetach)
        showEvent(nullptr);
}

void SnippetPreviewViewController::showEvent(QShowEvent* event) {
    if (event)
        QWidget::showEvent(event);
    if (!m_willDetach || m_didDetach)
        return;
    // The header of a detached window: the space above opens, then the header fades in.
    m_didDetach = true;
    m_headerBox->setVisible(true);
    auto* group = new QSequentialAnimationGroup(this);
    auto* space = new QPropertyAnimation(m_topSpacer, "maximumHeight", group);
    space->setDuration(150);
    space->setStartValue(0);
    space->setEndValue(20);
    // The animation drives only the maximum height. The minimum follows it, for example both at 10
    // halfway through, because an empty widget has no size hint that would make the layout give it
    // the space.
    connect(space, &QPropertyAnimation::valueChanged, m_topSpacer,
            [this](const QVariant& value) { m_topSpacer->setMinimumHeight(value.toInt()); });
    group->addAnimation(space);
    group->addPause(150); // the header's fade: a widget inside a window has no opacity of its own here
    // The group frees itself when it stops, and its child animation goes with it.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

qint64 SnippetPreviewViewController::numberOfParts() {
    const QYSnippet::Ptr snippet = m_snippet.lock();
    return snippet ? snippet->parts().size() : 0;
}

QString SnippetPreviewViewController::titleOfPartAtIndex(qint64 index) {
    const QYSnippet::Ptr snippet = m_snippet.lock();
    const QYSnippetPart::Ptr fragment = snippet ? snippet->fragmentAtIndex(index) : nullptr;
    return fragment ? fragment->title() : QString();
}

void SnippetPreviewViewController::userDidClickPartAtIndex(qint64 index) {
    showFragmentAtIndex(index);
}

void SnippetPreviewViewController::showFragmentAtIndex(qint64 index) {
    // Stored first, since the tab strip's highlight and loadCurrentFragment both depend on it.
    m_currentFragmentIndex = index;
    m_fragmentsTab->updateStyles();
    loadCurrentFragment();
}

void SnippetPreviewViewController::showInMainWindow(QObject*) {
    const QYSnippet::Ptr snippet = m_snippet.lock();
    const QYSnippetPart::Ptr fragment = snippet ? snippet->fragmentAtIndex(m_currentFragmentIndex) : nullptr;
    // Without an installed opener the button does nothing, and no event is tracked either.
    if (!fragment || !mainWindowOpener())
        return;
    mainWindowOpener()(snippet->UUID(), fragment->UUID());
    AssistantAnalyticsHelper::track(QStringLiteral("OpenInMainWindow"), popoverActionButtonSource,
                                    AnalyticsManager::shared());
}

// Hands over the whole snippet, not just the fragment on show, and then asks for this preview to
// be closed.
void SnippetPreviewViewController::openInNewWindow(QObject* sender) {
    const QYSnippet::Ptr snippet = m_snippet.lock();
    if (!snippet)
        return;
    QYStandaloneSnippetWindow::openNewWindowForSnippet(snippet, QPoint(), sender);
    // The local shared pointer keeps the snippet alive here, and the lines after the signal use no
    // members, so they do not depend on what a listener does with this preview.
    emit closeRequested();
    AnalyticsManager::shared().track(QStringLiteral("Open In New Window"),
                                     QStringLiteral("Snippet Preview Popover Edit Button"));
    AssistantAnalyticsHelper::track(QStringLiteral("EditInNewWindow"), popoverActionButtonSource,
                                    AnalyticsManager::shared());
}

void SnippetPreviewViewController::copyToClipboard(QObject*) {
    const QYSnippet::Ptr snippet = m_snippet.lock();
    const QYSnippetPart::Ptr fragment = snippet ? snippet->fragmentAtIndex(m_currentFragmentIndex) : nullptr;
    if (!fragment)
        return;
    // Copies only the fragment currently shown, not the whole snippet.
    fragment->copyToClipboardWithAlert(true);
    AnalyticsManager::shared().track(QStringLiteral("Copy To Clipboard"), QStringLiteral("Assistant PreviewPopover"));
    AssistantAnalyticsHelper::track(QStringLiteral("CopyToClipboard"), popoverActionButtonSource,
                                    AnalyticsManager::shared());
}

void SnippetPreviewViewController::closeButtonPushed(QObject*) {
    emit closeRequested();
}

// Answers false for a key it does not use, and for a snippet with one fragment or none, so that
// the caller can pass the key on.
bool SnippetPreviewViewController::handleFragmentKey(const QKeyEvent* event) {
    const QYSnippet::Ptr snippet = m_snippet.lock();
    if (!event || !snippet || snippet->parts().size() <= 1)
        return false;
    const qint64 count = snippet->parts().size();
    // Keeps only the four modifiers that matter. The keypad flag is dropped, so Ctrl with a keypad
    // digit also matches.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    qint64 index = -1;
    if (modifiers == Qt::ControlModifier && key >= Qt::Key_1 && key <= Qt::Key_9) {
        // Ctrl+3 gives digit 3 and index 2. With only two fragments 3 exceeds the count, and the
        // key is left to others.
        const qint64 digit = key - Qt::Key_0;
        if (digit > count)
            return false;
        index = digit - 1;
    } else if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) &&
               (key == Qt::Key_BracketRight || key == Qt::Key_BraceRight)) {
        // Wraps at the end: with three fragments, index 2 goes to (2 + 1) % 3 = 0. Shift can turn
        // the bracket into a brace, so both key codes are accepted.
        index = (m_currentFragmentIndex + 1) % count;
    } else if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) &&
               (key == Qt::Key_BracketLeft || key == Qt::Key_BraceLeft)) {
        // Adding the count first keeps the value from going negative: from index 0 of three, (0 +
        // 3 - 1) % 3 = 2, whereas -1 % 3 would be -1.
        index = (m_currentFragmentIndex + count - 1) % count;
    } else {
        return false;
    }
    showFragmentAtIndex(index);
    return true;
}

// Only an unmodified Left Arrow or Backspace asks to close. Any other key is marked ignored, which
// keyReleaseEvent reads to decide whether the base class gets it.
void SnippetPreviewViewController::keyUp(QKeyEvent* event) {
    if (event && event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Left || event->key() == Qt::Key_Backspace)) {
        emit standardPopoverCloseRequested();
        return;
    }
    if (event)
        event->ignore();
}

bool SnippetPreviewViewController::eventFilter(QObject* object, QEvent* event) {
    if (object == m_textView) {
        if (event->type() == QEvent::KeyPress && handleFragmentKey(static_cast<QKeyEvent*>(event)))
            return true;
        if (event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Holding a key down can produce repeated releases. They are skipped, so the popover
            // is asked to close only when the key is really let go.
            if (!key->isAutoRepeat() && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Backspace)) {
                keyUp(key);
                return true;
            }
        }
    }
    return QWidget::eventFilter(object, event);
}

void SnippetPreviewViewController::keyPressEvent(QKeyEvent* event) {
    if (!handleFragmentKey(event))
        QWidget::keyPressEvent(event);
}

void SnippetPreviewViewController::keyReleaseEvent(QKeyEvent* event) {
    keyUp(event);
    if (!event->isAccepted())
        QWidget::keyReleaseEvent(event);
}

void SnippetPreviewViewController::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        const bool active = window()->isActiveWindow();
        // Acts only on the step from inactive to active; m_wasActive filters out further events
        // while the window stays active.
        if (active && !m_wasActive)
            windowDidBecomeKey();
        m_wasActive = active;
    }
    QWidget::changeEvent(event);
}

// An update flagged through setSnippetNeedsUpdate waits until the window is activated, so the text
// is not reloaded each time while the user works elsewhere.
void SnippetPreviewViewController::windowDidBecomeKey() {
    if (m_snippetNeedsUpdate)
        refreshSnippetContent();
}

// Unlike snippetDidChange, this stays on the current fragment when it can. If none is found at
// that index it falls back to the first, and if that is missing too it asks to close.
void SnippetPreviewViewController::refreshSnippetContent() {
    const QYSnippet::Ptr snippet = m_snippet.lock();
    QYSnippetPart::Ptr fragment = snippet ? snippet->fragmentAtIndex(m_currentFragmentIndex) : nullptr;
    if (!fragment && snippet) {
        m_currentFragmentIndex = 0;
        fragment = snippet->fragmentAtIndex(0);
    }
    if (!fragment) {
        emit closeRequested();
        return;
    }
    m_textView->loadContent(fragment->content(), fragment->language(), fragment->UUID());
    m_fragmentsTab->noteNumberOfPartsChanged();
    updateFragmentsTab();
    // Cleared only after a successful reload; the path that asks to close leaves the flag set.
    m_snippetNeedsUpdate = false;
}

// Changes the highlighting without reloading the text. A fragment with no language keeps the
// present highlighting.
void SnippetPreviewViewController::refreshLanguage() {
    const QYSnippet::Ptr snippet = m_snippet.lock();
    const QYSnippetPart::Ptr fragment = snippet ? snippet->fragmentAtIndex(m_currentFragmentIndex) : nullptr;
    if (fragment && fragment->language())
        m_textView->setLanguage(fragment->language());
}
