#include "snippetview/QYStandaloneSnippetWindow.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

QYStandaloneSnippetWindow::QYStandaloneSnippetWindow(const QYSnippet::Ptr& snippet, QWidget* parent)
    : QWidget(parent, Qt::Window), m_snippet(snippet) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("StandaloneSnippetWindow"));
    setWindowTitle(snippet ? snippet->title() : QString());
    auto* text = new QPlainTextEdit(this);
    text->setReadOnly(true);
    if (snippet)
        if (const QYSnippetPart::Ptr part = snippet->fragmentAtIndex(0))
            text->setPlainText(part->content());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text);
    resize(600, 400);
}

QPoint QYStandaloneSnippetWindow::openNewWindowForSnippet(const QYSnippet::Ptr& snippet,
                                                          const QPoint& cascadePoint, QObject*) {
    auto* window = new QYStandaloneSnippetWindow(snippet);
    const QPoint origin = cascadePoint.isNull() ? QPoint(120, 120) : cascadePoint;
    window->move(origin);
    window->show();
    return origin + QPoint(22, 22);
}
