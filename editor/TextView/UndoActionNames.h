#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QTextCursor>

class QPlainTextEdit;
class QTextDocument;

// The names of a document's undo steps, for the Edit menu ("Undo Shift Left"). The document's
// own history knows no names: a command names the step it is about to make, and the name is
// filed under the history's depth once the document reports the new step. Undo and Redo move
// the depth, so the names follow them; a new step after some undos drops the names of the steps
// it replaced. (The depth counts the history's single edits, not its steps, and the redo count
// is not reliable for a step of one edit; the depth after a step is the same each time.)
class UndoActionNames : public QObject {
    Q_OBJECT
public:
    explicit UndoActionNames(QTextDocument* document);

    // The names kept for this document (made with it).
    static UndoActionNames* of(const QTextDocument* document);

    void setPendingName(const QString& name) { m_pending = name; }
    void clearPendingName() { m_pending.clear(); }
    QString undoName() const;
    QString redoName() const;

private:
    void stepAdded();

    QTextDocument* m_document;
    QMap<int, QString> m_names; // by the depth the step leaves the history at
    QString m_pending;
};

// Edits made while it lives are one undo step of the view's document, named when a name is given.
// Undo puts the caret back where it was when the step began.
class UndoGroup {
public:
    explicit UndoGroup(QPlainTextEdit* view, const QString& name = QString());
    ~UndoGroup();
    UndoGroup(const UndoGroup&) = delete;
    UndoGroup& operator=(const UndoGroup&) = delete;

private:
    QTextCursor m_cursor;
};
