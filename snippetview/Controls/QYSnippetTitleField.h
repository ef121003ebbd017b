#pragma once

#include "snippetview/Controls/QYSnippetTitleFieldCell.h"

// The snippet's title. It is read-only until a rename starts: a single click, reaching it with
// Tab, or the rename command makes it editable; the snippet view makes it read-only again when
// the edit ends. Escape ends an edit with the title it began with. A title too long for the field shows its
// beginning, cut off with an ellipsis, until it is edited.
class QYSnippetTitleField : public QYSnippetTitleFieldCell {
    Q_OBJECT
public:
    explicit QYSnippetTitleField(QWidget* parent = nullptr);
    bool isEditable() const { return !isReadOnly(); }
    void setEditable(bool editable);
    // Makes the field editable and gives it the keyboard focus, with the whole title selected so
    // that typing replaces it.
    void beginEditing();
    // While didEndEditing is emitted: whether Escape ended the edit (the title stays as it was).
    bool editingWasCancelled() const { return m_cancelled; }
    // Shows a title (not an edit): the field shows it from its first character.
    void setTitle(const QString& title);

signals:
    // The edit ended (Return, Escape or the focus left); after Escape the field shows the title
    // the edit began with.
    void didEndEditing();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void endEditing();

    bool m_ending = false;
    bool m_cancelled = false;
    // The title when the edit began, put back by Escape.
    QString m_titleBeforeEditing;
};
