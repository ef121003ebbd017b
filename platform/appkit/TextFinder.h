#pragma once

#include "platform/appkit/TextFindEngine.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QActionGroup;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QTextDocument;
class QToolButton;
class QVBoxLayout;

namespace platform {

class TextFinder;

// The find bar shown over a text view: the search field with the match count in it, previous and
// next, the options menu (ignore case; contains, starts with, full word), Done, and a second row
// for replacing. Its standard background is the effect view inside the banner view; an owner may
// put its own background beneath both (see ScrollView::didAddSubview).
class TextFinderBar : public QWidget {
    Q_OBJECT
public:
    explicit TextFinderBar(QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_searchField; }
    QLineEdit* replaceField() const { return m_replaceField; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QToolButton* optionsButton() const { return m_optionsButton; }
    QToolButton* previousButton() const { return m_previousButton; }
    QToolButton* nextButton() const { return m_nextButton; }
    QToolButton* doneButton() const { return m_doneButton; }
    QToolButton* replaceToggle() const { return m_replaceToggle; }
    QToolButton* replaceButton() const { return m_replaceButton; }
    QToolButton* replaceAllButton() const { return m_replaceAllButton; }
    QAction* ignoreCaseAction() const { return m_ignoreCase; }
    QAction* matchTypeAction(TextFindOptions::MatchType type) const;
    // The bar's first subview, and in it the standard background.
    QWidget* bannerView() const { return m_bannerView; }
    QWidget* effectView() const { return m_effectView; }

    TextFindOptions options() const;
    void setOptions(TextFindOptions options);
    bool isReplaceVisible() const;
    void setReplaceVisible(bool visible);
    // Read-only text offers no replacing: the toggle and the row are gone.
    void setReplaceAllowed(bool allowed);
    bool isReplaceAllowed() const { return m_replaceAllowed; }
    void setStatusText(const QString& text);
    // Whether previous, next, Replace and Done sit on a row below the field (a narrow bar).
    bool areControlsOnTheirOwnRow() const;
    // The controls in the order Tab visits them, round; the hidden ones are passed over.
    QList<QWidget*> keyViewOrder() const;

signals:
    void searchStringChanged();
    void optionsChanged();
    void nextRequested();
    void previousRequested();
    void doneRequested();
    void replaceRequested();
    void replaceAllRequested();
    void replaceVisibilityChanged(bool visible);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void updateRows();
    QList<QToolButton*> buttons() const;

    QVBoxLayout* m_rows = nullptr;
    QHBoxLayout* m_findRow = nullptr;
    QWidget* m_controls = nullptr;
    QWidget* m_bannerView = nullptr;
    QWidget* m_effectView = nullptr;
    QLineEdit* m_searchField = nullptr;
    QLineEdit* m_replaceField = nullptr;
    QLabel* m_statusLabel = nullptr;
    QToolButton* m_optionsButton = nullptr;
    QToolButton* m_previousButton = nullptr;
    QToolButton* m_nextButton = nullptr;
    QToolButton* m_doneButton = nullptr;
    QToolButton* m_replaceToggle = nullptr;
    QToolButton* m_replaceButton = nullptr;
    QToolButton* m_replaceAllButton = nullptr;
    QWidget* m_replaceRow = nullptr;
    QAction* m_ignoreCase = nullptr;
    QAction* m_contains = nullptr;
    QAction* m_startsWith = nullptr;
    QAction* m_fullWord = nullptr;
    bool m_replaceAllowed = true;
};

// A scroll view's frame around a text view (its document view), with room above it for the
// find bar. Subclasses learn of every view the bar machinery adds (didAddSubview).
class ScrollView : public QWidget {
    Q_OBJECT
public:
    explicit ScrollView(QWidget* parent = nullptr);

    QAbstractScrollArea* documentView() const { return m_documentView; }
    virtual void setDocumentView(QAbstractScrollArea* view);
    // The find bar placed in this scroll view, if any.
    TextFinderBar* findBar() const { return m_findBar; }
    void setFindBar(TextFinderBar* bar);
    bool isFindBarVisible() const;
    void setFindBarVisible(bool visible);

protected:
    virtual void didAddSubview(QWidget* subview);

private:
    QVBoxLayout* m_layout = nullptr;
    QPointer<QAbstractScrollArea> m_documentView;
    QPointer<TextFinderBar> m_findBar;
};

// The find machinery of one plain-text view: opens the bar in the view's ScrollView, searches as
// the user types, marks every match in the text and on the vertical scroller, steps through them,
// replaces, and answers which find commands can act now.
//
// Searching stays interactive on large texts: each keystroke searches the visible text and the
// text after the caret at once; the whole text is then searched in slices of a few milliseconds
// on the event loop, and the count shows when the last slice is done. Edits of the text move the
// marks along and search again a moment later. Main thread only.
class TextFinder : public QObject {
    Q_OBJECT
public:
    // The find commands, numbered as the menu items' tags.
    enum Action {
        ShowFindInterface = 1,
        NextMatch = 2,
        PreviousMatch = 3,
        ReplaceAll = 4,
        Replace = 5,
        ReplaceAndFind = 6,
        SetSearchString = 7,
        HideFindInterface = 11,
        ShowReplaceInterface = 12,
    };
    // Replaces the ranges of the text by the strings as one undoable step with that name; false
    // when refused. The standard handler edits the document in one edit block.
    using ReplaceHandler = std::function<bool(const std::vector<Range>& ranges, const QString& replacement,
                                              const QString& actionName)>;

    explicit TextFinder(QPlainTextEdit* client);
    ~TextFinder() override;

    QPlainTextEdit* client() const { return m_client; }
    void setReplaceHandler(ReplaceHandler handler) { m_replaceHandler = std::move(handler); }

    bool validateAction(int action) const;
    // Carries out the command; a command that cannot act beeps.
    void performAction(int action);

    // The bar, made when first shown.
    TextFinderBar* findBar() const { return m_bar; }
    bool isFindBarVisible() const;
    QString searchString() const;
    void setSearchString(const QString& string);
    TextFindOptions options() const;
    void setOptions(TextFindOptions options);

    // The matches of the last complete search, in text order.
    const std::vector<Range>& matches() const { return m_matches; }
    bool isSearchComplete() const { return m_complete; }
    // Index of the current match in matches(), -1 when none.
    qsizetype currentMatchIndex() const { return m_current; }
    // How many matches are marked now (early ones before the search is complete).
    qsizetype markedMatchCount() const;
    // The marks painted over the text now, in the viewport's coordinates, one per line a match
    // covers on screen.
    struct Mark {
        QRectF rect;
        bool current = false;
    };
    std::vector<Mark> visibleMarks() const;
    // The number of marks on the scroller.
    int scrollerMarkCount() const;
    // The longest time one search step held the event loop since the last search started.
    qint64 longestStepNanoseconds() const { return m_longestStep; }
    void setBeepHandler(std::function<void()> beep) { m_beep = std::move(beep); }

signals:
    // Marks were placed: `complete` once the whole text has been searched.
    void marksChanged(bool complete);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    friend class TextFinderMatchOverlay;
    friend class TextFinderScrollerMarks;

    ScrollView* scrollView() const;
    TextFinderBar* ensureBar();
    void showBar(bool replace);
    void hideBar();
    void barSearchChanged();
    void startSearch(bool movesSelection);
    void searchStep();
    void finishSearch();
    void step(bool forward);
    void replaceCurrent(bool thenFind);
    void replaceAll();
    void useSelectionForFind();
    void selectMatch(qsizetype index);
    void updateStatus();
    void updateMarks();
    void documentContentsChanged(int position, int removed, int added);
    // Follows the view's document; true when it changed.
    bool watchDocument();
    const QString& snapshot();
    bool isEditable() const;
    bool hasSearchString() const;
    void beep();
    // Matches to paint in [from, to): the complete list, or the early and partial ones.
    void visibleMatches(qsizetype from, qsizetype to, std::vector<Range>& out) const;
    std::optional<int> actionForKey(const QKeyEvent* event, bool inBar) const;

    QPointer<QPlainTextEdit> m_client;
    QPointer<TextFinderBar> m_bar;
    QPointer<QTextDocument> m_document;
    QWidget* m_overlay = nullptr;
    QWidget* m_scrollerMarks = nullptr;
    ReplaceHandler m_replaceHandler;
    std::function<void()> m_beep;

    TextFindEngine m_engine;
    QString m_pendingSearchString; // for Use Selection for Find before the bar exists
    TextFindOptions m_pendingOptions;
    QString m_snapshot;
    int m_snapshotRevision = -1;
    const QTextDocument* m_snapshotDocument = nullptr;

    std::vector<Range> m_matches;  // the last complete search
    std::vector<Range> m_early;    // visible and after the caret, found at once
    std::vector<Range> m_partial;  // the running full search, in order
    qsizetype m_progress = 0;      // where the running search goes on
    bool m_complete = true;
    bool m_movesSelection = false;
    qsizetype m_anchor = 0;
    qsizetype m_current = -1;
    std::optional<Range> m_earlyCurrent;
    QTimer m_stepTimer;
    QTimer m_researchTimer;
    qint64 m_longestStep = 0;
};

} // namespace platform
