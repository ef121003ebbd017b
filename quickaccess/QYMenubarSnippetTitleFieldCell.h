#pragma once

#include <QLineEdit>

// The title field of the assistant's new-snippet pane. Its selection takes the colours of the
// current theme's selected text, like the editor below it.
class QYMenubarSnippetTitleFieldCell : public QLineEdit {
    Q_OBJECT
public:
    explicit QYMenubarSnippetTitleFieldCell(QWidget* parent = nullptr);

    // Applies the theme's selected-text attributes on top of the field's palette.
    void setUpFieldEditorAttributes();
};
