#pragma once

#include <QLineEdit>

// The editing look of the snippet title: while the title is edited, its selection shows in the
// current theme's selected-text colours, like the editor's.
class QYSnippetTitleFieldCell : public QLineEdit {
    Q_OBJECT
public:
    explicit QYSnippetTitleFieldCell(QWidget* parent = nullptr);

    // Sets the field up for editing: the selection colours of the current theme.
    void setUpFieldEditorAttributes();
};
