#pragma once

#include "markdown/UI/QYMarkdownFindbarView.h"

#include <QObject>
#include <QPointer>

class QBoxLayout;
class QYMarkdownView;

// The find bar of the snippet view's Markdown preview: Ctrl+F with the focus in the preview (or
// the Find command) opens the bar above the preview, typing searches the page, Done or Escape in
// an empty field clears the highlights and closes the bar; so does showing another snippet. The
// bar counts the matches ("2 of 5") once the page has searched.
class QYPreviewFindController : public QObject, public QYMarkdownFindbarViewDelegate {
    Q_OBJECT
public:
    // The bar goes at the top of the layout that holds the preview.
    QYPreviewFindController(QYMarkdownView* preview, QBoxLayout* previewLayout, QObject* parent = nullptr);
    ~QYPreviewFindController() override;

    QYMarkdownFindbarView* findbar() const { return m_findbar; }
    bool isFindbarVisible() const;
    void showFindbar();
    // Clears the highlights and closes the bar (when it is open).
    void closeFindbar();
    // What the page was last asked to find, and how (tests read it).
    QString lastSearch() const { return m_lastSearch; }
    bool lastSearchBackwards() const { return m_lastBackwards; }
    int searchCount() const { return m_searchCount; }

    // QYMarkdownFindbarViewDelegate
    void findbarViewFind(QYMarkdownFindbarView* findbar, const QString& text, bool backwards) override;
    void findbarViewDidFinish(QYMarkdownFindbarView* findbar) override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void focusChanged(QWidget* now);
    void showResult(const QString& text, int activeMatch, int numberOfMatches);

    QPointer<QYMarkdownView> m_preview;
    QYMarkdownFindbarView* m_findbar = nullptr;
    QString m_lastSearch;
    bool m_lastBackwards = false;
    int m_searchCount = 0;
};
