/*
 * Files names for the steps of a document's undo history and finds them again by depth. UndoGroup
 * opens an edit block and sets the pending name; the document's signal runs stepAdded(), which
 * files and clears it; undoName() and redoName() look it up from the current depth.
 */
#include "editor/TextView/UndoActionNames.h"

#include <QPlainTextEdit>
#include <QTextDocument>

UndoActionNames::UndoActionNames(QTextDocument* document) : QObject(document), m_document(document) {
    connect(document, &QTextDocument::undoCommandAdded, this, &UndoActionNames::stepAdded);
}

UndoActionNames* UndoActionNames::of(const QTextDocument* document) {
    return document ? document->findChild<UndoActionNames*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void UndoActionNames::stepAdded() {
    const int depth = m_document->availableUndoSteps();
    // After undoing from 8 to 3, a new step at 4 drops the names filed at 5 and 8.
    m_names.erase(m_names.lowerBound(depth), m_names.end());
    m_names.insert(depth, m_pending);
    m_pending.clear();
}

QString UndoActionNames::undoName() const {
    if (m_document->availableUndoSteps() == 0)
        return QString();
    return m_names.value(m_document->availableUndoSteps());
}

QString UndoActionNames::redoName() const {
    if (!m_document->isRedoAvailable())
        return QString();
    // Depths can have gaps, so the redo step is the next key above the current depth, not depth +
    // 1.
    const auto next = m_names.upperBound(m_document->availableUndoSteps());
    return next == m_names.end() ? QString() : next.value();
}

UndoGroup::UndoGroup(QPlainTextEdit* view, const QString& name) : m_cursor(view->textCursor()) {
    m_cursor.beginEditBlock();
    if (UndoActionNames* names = UndoActionNames::of(view->document()); names && !name.isEmpty())
        names->setPendingName(name);
}

UndoGroup::~UndoGroup() {
    m_cursor.endEditBlock();
    // A group that changed nothing leaves no step; its name must not reach the next one.
    if (UndoActionNames* names = UndoActionNames::of(m_cursor.document()))
        names->clearPendingName();
}
