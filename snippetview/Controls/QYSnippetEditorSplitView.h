#pragma once

#include <QSplitter>

// The split between the editor and the Markdown preview: a 2-point divider in the theme's
// subsection divider colour.
class QYSnippetEditorSplitView : public QSplitter {
    Q_OBJECT
public:
    static constexpr int dividerThickness = 2;
    explicit QYSnippetEditorSplitView(QWidget* parent = nullptr);
    static QColor dividerColor();

protected:
    QSplitterHandle* createHandle() override;
};
