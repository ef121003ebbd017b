#pragma once

#include "editor/TextView/QYTextView.h"
#include "platform/foundation/Range.h"
#include "themes/ThemeTextAttributes.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

// The text view of a fragment's notes. Tab and Backtab move the keyboard focus instead of
// inserting anything, and leaving the view drops its selection highlight.
//
// Web and mail addresses in the notes are links: they are found when a fragment's notes are shown
// (checkTextInDocument) and again as the user types, drawn in the theme's link colours, and a
// plain click on one opens it.
class QYSnippetNotesView : public QYTextView {
    Q_OBJECT
public:
    explicit QYSnippetNotesView(QWidget* parent = nullptr);

    // The height the text needs at the view's current width.
    double usedHeight() const;

    // Finds the links of the whole text again.
    void checkTextInDocument();
    QList<std::pair<platform::Range, QUrl>> links() const { return m_linkRanges; }
    void setLinkTextAttributes(const ThemeTextAttributes& attributes);

signals:
    // The view's frame changed (its width decides how the notes wrap, so how tall they are).
    void frameDidChange();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent* event) override;
    Qt::CursorShape linkCursorShape() const override;

private:
    void updateLinkSelections();

    ThemeTextAttributes m_linkAttributes;
};
