/*
 * Hosts a preview controller in a frameless tool window and keeps it in step with one snippet,
 * which it recognises by UUID and not by pointer. The window joins the delegate bus at the end of
 * its constructor and leaves it in the destructor; the events in between update the title,
 * language or content, or end the window. A close request from the controller, the snippet's
 * removal and a library reload all go through fadeOutAndClose, which ends in close().
 */
#include "snippetview/Preview/SnippetPreviewDetachedWindow.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "snippetview/Preview/SnippetPreviewViewController.h"
#include "themes/SystemAppearance.h"
#include "themes/Theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QSizeGrip>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// One provider serves all the windows; returning a reference lets the setter and reducedMotion()
// share it.
std::function<bool()>& reducedMotionProvider() {
    static std::function<bool()> provider;
    return provider;
}
// An empty function counts as unset, so setting one brings back the system appearance's answer.
bool reducedMotion() {
    return reducedMotionProvider() ? reducedMotionProvider()() : SystemAppearance::shared().reduceMotion();
}
} // namespace

void SnippetPreviewDetachedWindow::setReducedMotionProvider(std::function<bool()> provider) {
    reducedMotionProvider() = std::move(provider);
}

// The view controller must not be null: it is used unchecked and becomes a child of the window,
// which then deletes it. A null snippet leaves the UUID and the window title empty.
SnippetPreviewDetachedWindow::SnippetPreviewDetachedWindow(SnippetPreviewViewController* viewController,
                                                           const QYSnippet::Ptr& snippet, int contentWidth,
                                                           int contentHeight)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_viewController(viewController), m_uuid(snippet ? snippet->UUID() : QString()) {
    setObjectName(QStringLiteral("SnippetPreviewDetachedWindow"));
    // close() also deletes the window, so a plain pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    viewController->setParent(this);
    layout->addWidget(viewController, 1);
    auto* grip = new QSizeGrip(this);
    layout->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);
    viewController->setSnippet(snippet);
    viewController->snippetDidChange();
    viewController->setWillDetach(true);
    setWindowTitle(snippet ? snippet->title() : QString());
    connect(viewController, &SnippetPreviewViewController::closeRequested, this,
            &SnippetPreviewDetachedWindow::fadeOutAndClose);
    connect(viewController, &SnippetPreviewViewController::titleChanged, this, &QWidget::setWindowTitle);
    // Adds the layout's margin of 6 on both sides: content of 400 by 400 makes a window of 412 by
    // 412. The size grip's row is taken out of that inner height.
    resize(contentWidth + 12, contentHeight + 12);
    QYMulticastDelegateHandler::globalHandler().addDelegate(this);
}

SnippetPreviewDetachedWindow::~SnippetPreviewDetachedWindow() {
    QYMulticastDelegateHandler::globalHandler().removeDelegate(this);
}

void SnippetPreviewDetachedWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = Theme::current()->assistantPopoverOutlineColor().toQColor();
    // Caps the alpha without raising it: 1.0 becomes 0.92, while 0.5 stays 0.5.
    background.setAlphaF(std::min(background.alphaF(), 0.92f));
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, background);
}

void SnippetPreviewDetachedWindow::mousePressEvent(QMouseEvent* event) {
    // The background moves the window.
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SnippetPreviewDetachedWindow::fadeOutAndClose() {
    // A second request during the fade must not start another one. The flag is not set back, since
    // the window is on its way out.
    if (m_closing)
        return;
    m_closing = true;
    if (reducedMotion() || !isVisible()) {
        close();
        return;
    }
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(fadeMilliseconds);
    fade->setEasingCurve(QEasingCurve::InQuad);
    fade->setStartValue(windowOpacity());
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, &QWidget::close);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void SnippetPreviewDetachedWindow::snippetTitleDidChange(const QYEventSender&, const std::shared_ptr<QYSnippet>& snippet) {
    if (!snippet || snippet->UUID() != m_uuid)
        return;
    setWindowTitle(snippet->title());
    m_viewController->setTitle(snippet->title());
}

void SnippetPreviewDetachedWindow::snippetsLanguageDidChange(const QYEventSender&, const QYSnippetList& snippets) {
    for (const QYSnippet::Ptr& snippet : snippets) {
        if (snippet && snippet->UUID() == m_uuid) {
            m_viewController->refreshLanguage();
            return;
        }
    }
}

void SnippetPreviewDetachedWindow::snippetContentDidChange(const QYEventSender&,
                                                           const std::shared_ptr<QYSnippet>& snippet) {
    if (!snippet || snippet->UUID() != m_uuid)
        return;
    // A window in the background is only marked, which puts off the refresh until its controller
    // acts on the mark.
    if (isActiveWindow())
        m_viewController->refreshSnippetContent();
    else
        m_viewController->setSnippetNeedsUpdate(true);
}

void SnippetPreviewDetachedWindow::snippetsDidRemove(const QYEventSender&, const QYSnippetList& snippets) {
    for (const QYSnippet::Ptr& snippet : snippets) {
        if (snippet && snippet->UUID() == m_uuid) {
            fadeOutAndClose();
            return;
        }
    }
}

void SnippetPreviewDetachedWindow::applicationDidReloadLibrary(const QYEventSender&) {
    // No UUID is compared here: a reload closes the window whichever snippet it shows.
    fadeOutAndClose();
}
