#pragma once

#include "snippetview/Controls/QYSnippetTitleFieldCell.h"

// The snippet's title. It is read-only until a rename starts: a single click, reaching it with
// Tab, or the rename command makes it editable; the snippet view makes it read-only again when
// the edit ends. A title too long for the field shows its beginning, cut off with an ellipsis,
// until it is edited.
class QYSnippetTitleField : public QYSnippetTitleFieldCell {
    Q_OBJECT
public:
    explicit QYSnippetTitleField(QWidget* parent = nullptr);
    bool isEditable() const { return !isReadOnly(); }
    void setEditable(bool editable);
    // Makes the field editable and gives it the keyboard focus.
    void beginEditing();
    // Shows a title (not an edit): the field shows it from its first character.
    void setTitle(const QString& title);

signals:
    // The edit ended (Return, Escape or the focus left).
    void didEndEditing();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_ending = false;
};
