#pragma once

#include "editor/TextView/QYTextView.h"

// The text view of a fragment's notes. Tab and Backtab move the keyboard focus instead of
// inserting anything, and leaving the view drops its selection highlight.
class QYSnippetNotesView : public QYTextView {
    Q_OBJECT
public:
    explicit QYSnippetNotesView(QWidget* parent = nullptr);

    // The height the text needs at the view's current width.
    double usedHeight() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
};
