/*
 * Ties a find bar to the web view inside a Markdown preview. The bar hands its text to
 * findbarViewFind, the page searches asynchronously, and showResult writes the count into the bar
 * if the field still holds that text. The find key arrives through an event filter, which
 * focusChanged installs on the preview and its descendants as they receive the focus.
 */
#include "snippetview/Preview/QYPreviewFindController.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "markdown/UI/QYMarkdownView.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {
// QKeySequence::Find is the platform's own binding, such as Command+F on macOS.
bool isFindKey(const QKeyEvent* event) {
    return event->matches(QKeySequence::Find);
}
} // namespace

QYPreviewFindController::QYPreviewFindController(QYMarkdownView* preview, QBoxLayout* previewLayout, QObject* parent)
    : QObject(parent), m_preview(preview) {
    m_findbar = new QYMarkdownFindbarView(preview ? preview->parentWidget() : nullptr);
    m_findbar->setDelegate(this);
    m_findbar->hide();
    if (previewLayout)
        previewLayout->insertWidget(0, m_findbar);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });
}

QYPreviewFindController::~QYPreviewFindController() = default;

bool QYPreviewFindController::isFindbarVisible() const {
    // isHidden() tells only whether the bar itself was hidden, so an open bar in a window that is
    // not showing still counts as open and closeFindbar still clears its highlights.
    return m_findbar && !m_findbar->isHidden();
}

void QYPreviewFindController::showFindbar() {
    m_findbar->show();
    m_findbar->searchField()->setFocus(Qt::ShortcutFocusReason);
    m_findbar->searchField()->selectAll();
}

void QYPreviewFindController::findbarViewFind(QYMarkdownFindbarView*, const QString& text, bool backwards) {
    // Recorded before the web view is looked up, so a request counts even when there is no page to
    // search.
    m_lastSearch = text;
    m_lastBackwards = backwards;
    ++m_searchCount;
    auto* web = m_preview ? qobject_cast<QWebEngineView*>(m_preview->documentView()) : nullptr;
    if (!web)
        return;
    // The answer comes later, when the controller may already be gone.
    QPointer<QYPreviewFindController> self(this);
    web->page()->findText(text, backwards ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
                          [self, text](const QWebEngineFindTextResult& result) {
                              if (self)
                                  self->showResult(text, result.activeMatch(), result.numberOfMatches());
                          });
}

void QYPreviewFindController::showResult(const QString& text, int activeMatch, int numberOfMatches) {
    // An answer to an older search says nothing about the text in the field now.
    if (text != m_findbar->searchField()->text())
        return;
    if (text.isEmpty())
        m_findbar->setStatusText(QString());
    else if (numberOfMatches <= 0)
        m_findbar->setStatusText(QYLocalizedString("Not found"));
    else
        m_findbar->setStatusText(
            QYLocalizedString("%1 of %2")
                .arg(QLocale().toString(std::max(activeMatch, 1)), QLocale().toString(numberOfMatches)));
}

void QYPreviewFindController::findbarViewDidFinish(QYMarkdownFindbarView*) {
    // Hiding the bar can send the focus elsewhere, so the preview gets it afterwards.
    closeFindbar();
    if (m_preview)
        m_preview->setFocus(Qt::OtherFocusReason);
}

void QYPreviewFindController::closeFindbar() {
    if (!isFindbarVisible())
        return;
    // An empty search takes the highlights away.
    if (auto* web = m_preview ? qobject_cast<QWebEngineView*>(m_preview->documentView()) : nullptr)
        web->page()->findText(QString());
    m_findbar->setStatusText(QString());
    m_findbar->hide();
}

void QYPreviewFindController::focusChanged(QWidget* now) {
    // The key is taken inside the preview only; elsewhere Ctrl+F keeps its other meanings.
    if (!now || !m_preview || (now != m_preview && !m_preview->isAncestorOf(now)))
        return;
    // The property marks a widget that already has the filter, so a returning focus does not
    // install it again.
    if (!now->property("QYPreviewFindFilter").toBool()) {
        now->setProperty("QYPreviewFindFilter", true);
        now->installEventFilter(this);
    }
}

bool QYPreviewFindController::eventFilter(QObject* object, QEvent* event) {
    // Qt offers a key as ShortcutOverride before it looks for shortcuts. Accepting it makes the
    // key arrive as the KeyPress handled below, instead of triggering a shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride && isFindKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress && isFindKey(static_cast<QKeyEvent*>(event))) {
        showFindbar();
        return true;
    }
    return QObject::eventFilter(object, event);
}
