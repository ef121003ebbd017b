/*
 * Builds a small window on first use and keeps it for later previews, changing only its colours,
 * texts and place. showPreviewForSnippet() fills and places it, announces it and shows it;
 * closeStandardPopover() announces the end, hides it and lets go of the snippet. Whether a preview
 * is shown is read from the window's visibility, so there is no separate flag to keep in step.
 */
#include "quickaccess/SnippetPreviewPopoverManager.h"

#include "themes/Theme.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 420;
constexpr int kHeight = 320;
constexpr int kGap = 6;
} // namespace

SnippetPreviewPopoverManager::SnippetPreviewPopoverManager(QObject* parent) : QObject(parent) {}

SnippetPreviewPopoverManager::~SnippetPreviewPopoverManager() {
    // The window has no parent to delete it. The pointer is null if it was never made, and
    // deleting null does nothing.
    delete m_popover.data();
}

void SnippetPreviewPopoverManager::makePopover() {
    // The label and the text field are children of the window, so their plain pointers are valid
    // just as long as m_popover is not null.
    if (m_popover)
        return;
    // A tool tip window: above the panel, never activated, no mouse grab.
    m_popover = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_popover->setAttribute(Qt::WA_ShowWithoutActivating);
    m_popover->setFrameShape(QFrame::StyledPanel);
    m_popover->setObjectName(QStringLiteral("SnippetPreviewPopover"));
    auto* layout = new QVBoxLayout(m_popover);
    layout->setContentsMargins(10, 8, 10, 10);
    m_title = new QLabel(m_popover);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_text = new QPlainTextEdit(m_popover);
    m_text->setReadOnly(true);
    // A read-only text field would still take the focus on a click.
    m_text->setFocusPolicy(Qt::NoFocus);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    m_text->setFont(mono);
    layout->addWidget(m_title);
    layout->addWidget(m_text, 1);
    m_popover->resize(kWidth, kHeight);
}

void SnippetPreviewPopoverManager::showPreviewForSnippet(const QYSnippet::Ptr& snippet, const QRect& rect,
                                                         QWidget* view) {
    // Without a snippet or a view, a preview already shown stays as it is.
    if (!snippet || !view)
        return;
    makePopover();
    m_snippet = snippet;
    const std::shared_ptr<Theme> theme = Theme::current();
    // Set for each preview, so a changed theme takes effect at the next one. Window colours the
    // frame, Base the text field.
    QPalette palette = m_popover->palette();
    palette.setColor(QPalette::Window, theme->assistantBackgroundColor().toQColor());
    palette.setColor(QPalette::Base, theme->assistantBackgroundColor().toQColor());
    palette.setColor(QPalette::WindowText, theme->foregroundColor().toQColor());
    palette.setColor(QPalette::Text, theme->foregroundColor().toQColor());
    m_popover->setPalette(palette);
    m_popover->setAutoFillBackground(true);
    m_title->setText(snippet->title());
    // A snippet without fragments shows its title over an empty text.
    const QYSnippetPart::Ptr first = snippet->parts().isEmpty() ? nullptr : snippet->parts().constFirst();
    m_text->setPlainText(first ? first->content() : QString());

    const QRect anchor(view->mapToGlobal(rect.topLeft()), rect.size());
    const QRect window = view->window()->frameGeometry();
    QScreen* screen = view->screen() ? view->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    const int roomLeft = window.left() - available.left();
    const int roomRight = available.right() - window.right();
    // On a screen 1920 wide, a window 800 wide at x = 100 ends at 899: the room is 100 on the left
    // and 1020 on the right, so x = 899 + 6 = 905. Equal room goes to the left.
    int x = roomLeft >= roomRight ? window.left() - kGap - kWidth : window.right() + kGap;
    // std::clamp needs a lower bound no greater than the upper; the inner max sees to that when
    // the screen is smaller than the popover.
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() - kWidth));
    int y = anchor.center().y() - kHeight / 2;
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() - kHeight));
    // Also sent when a visible preview is replaced, with no closing signal before it, so the two
    // signals need not come in pairs.
    emit QYStandardPopoverWillShowNotification();
    m_popover->move(x, y);
    m_popover->show();
}

bool SnippetPreviewPopoverManager::isStandardPopoverShown() const {
    return m_popover && m_popover->isVisible();
}

void SnippetPreviewPopoverManager::closeStandardPopover() {
    if (!isStandardPopoverShown())
        return;
    // Sent before hiding, so receivers can still read shownSnippet().
    emit QYStandardPopoverWillCloseOrDetachNotification();
    m_popover->hide();
    m_snippet.reset();
}
