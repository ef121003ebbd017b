/*
 * Runs find and replace over a QPlainTextEdit: a bar for input, overlays for the marks, and a
 * finder that searches in slices so typing stays fluid. Bar signals and keys reach performAction
 * or barSearchChanged; startSearch finds the nearby matches at once, searchStep works through the
 * rest on a zero timer, and finishSearch publishes the sorted list. While m_complete is false,
 * m_partial holds the matches before m_progress and m_early stands in after it; afterwards
 * m_matches alone counts, with m_current an index into it or -1. Edits shift the lists until a
 * delayed search replaces them.
 */
#include "platform/appkit/TextFinder.h"

#include "platform/appkit/KeyViewLoop.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace platform {

namespace {

// The chunk sizes count UTF-16 units of the text, the same unit as document positions, not bytes.
constexpr qsizetype EarlyChunk = 64 * 1024;  // searched at once after the caret
constexpr qsizetype StepChunk = 32 * 1024;   // one piece of a search step
// 6 ms. The clock is read between chunks, so a step can overrun by the time one StepChunk takes.
constexpr qint64 StepBudgetNs = 6'000'000;   // a search step yields to the event loop after this
constexpr int ResearchDelayMs = 150;         // after an edit of the text

QString finderText(const char* text) {
    return QCoreApplication::translate("TextFinder", text);
}

QToolButton* makeButton(QWidget* parent, const QString& text, const QString& name) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setObjectName(name);
    // Tab reaches every button, so the bar works without a mouse; a click leaves the focus where
    // it is (in the field being typed in).
    button->setFocusPolicy(Qt::TabFocus);
    button->setAutoRaise(true);
    return button;
}

// Key_Return is the main key, Key_Enter the one on the keypad.
bool isEnter(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

// ===== The bar =====

TextFinderBar::TextFinderBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TextFinderBar"));
    // The standard background: the banner view holding the effect view, beneath the controls.
    m_bannerView = new QWidget(this);
    m_bannerView->setObjectName(QStringLiteral("bannerView"));
    // The background takes no clicks of its own, so it cannot get in the way of the controls
    // stacked above it.
    m_bannerView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_effectView = new QWidget(m_bannerView);
    m_effectView->setObjectName(QStringLiteral("effectView"));
    m_effectView->setAutoFillBackground(true);
    m_effectView->setBackgroundRole(QPalette::Window);

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 4, 6, 4);
    rows->setSpacing(4);
    m_rows = rows;
    m_findRow = new QHBoxLayout;
    m_findRow->setSpacing(4);
    rows->addLayout(m_findRow);

    m_optionsButton = makeButton(this, finderText("Options"), QStringLiteral("findOptions"));
    m_optionsButton->setPopupMode(QToolButton::InstantPopup);
    m_optionsButton->setToolTip(finderText("Find Options"));
    auto* menu = new QMenu(m_optionsButton);
    m_ignoreCase = menu->addAction(finderText("Ignore Case"));
    m_ignoreCase->setCheckable(true);
    m_ignoreCase->setChecked(true);
    menu->addSeparator();
    // An action group is exclusive unless told otherwise, so checking one match type unchecks the
    // other two. options() and setOptions() rely on this.
    auto* group = new QActionGroup(menu);
    m_contains = menu->addAction(finderText("Contains"));
    m_startsWith = menu->addAction(finderText("Starts With"));
    m_fullWord = menu->addAction(finderText("Full Word"));
    for (QAction* action : {m_contains, m_startsWith, m_fullWord}) {
        action->setCheckable(true);
        group->addAction(action);
    }
    m_contains->setChecked(true);
    m_optionsButton->setMenu(menu);
    // triggered comes from the user choosing an entry, not from setChecked(). That is why
    // setOptions() has to emit optionsChanged itself.
    connect(menu, &QMenu::triggered, this, [this] { emit optionsChanged(); });
    m_findRow->addWidget(m_optionsButton);

    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(QStringLiteral("findField"));
    m_searchField->setPlaceholderText(finderText("Find"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->installEventFilter(this);
    // textChanged also fires for setText(), so a search string set by the program takes the same
    // path as one typed in.
    connect(m_searchField, &QLineEdit::textChanged, this, [this] { emit searchStringChanged(); });
    m_findRow->addWidget(m_searchField, 1);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("findStatus"));
    m_statusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_findRow->addWidget(m_statusLabel);

    // The buttons after the count move to a row of their own when the bar is too narrow for
    // one row (an editor beside the preview); they never lie over the field or the count.
    m_controls = new QWidget(this);
    m_controls->setObjectName(QStringLiteral("findControls"));
    auto* controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(4);
    m_previousButton = makeButton(m_controls, QStringLiteral("‹"), QStringLiteral("findPrevious"));
    m_previousButton->setToolTip(finderText("Previous"));
    m_nextButton = makeButton(m_controls, QStringLiteral("›"), QStringLiteral("findNext"));
    m_nextButton->setToolTip(finderText("Next"));
    connect(m_previousButton, &QToolButton::clicked, this, &TextFinderBar::previousRequested);
    connect(m_nextButton, &QToolButton::clicked, this, &TextFinderBar::nextRequested);
    controls->addWidget(m_previousButton);
    controls->addWidget(m_nextButton);

    m_replaceToggle = makeButton(m_controls, finderText("Replace"), QStringLiteral("replaceToggle"));
    m_replaceToggle->setCheckable(true);
    connect(m_replaceToggle, &QToolButton::toggled, this, [this](bool on) { setReplaceVisible(on); });
    controls->addWidget(m_replaceToggle);

    m_doneButton = makeButton(m_controls, finderText("Done"), QStringLiteral("findDone"));
    connect(m_doneButton, &QToolButton::clicked, this, &TextFinderBar::doneRequested);
    controls->addWidget(m_doneButton);
    m_findRow->addWidget(m_controls);

    m_replaceRow = new QWidget(this);
    auto* replaceRow = new QHBoxLayout(m_replaceRow);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    replaceRow->setSpacing(4);
    m_replaceField = new QLineEdit(m_replaceRow);
    m_replaceField->setObjectName(QStringLiteral("replaceField"));
    m_replaceField->setPlaceholderText(finderText("Replace"));
    m_replaceField->installEventFilter(this);
    // Indents the replace field by the options button and the 4 pixel gap after it, so that it
    // starts beneath the find field.
    replaceRow->addSpacing(m_optionsButton->sizeHint().width() + 4);
    replaceRow->addWidget(m_replaceField, 1);
    m_replaceButton = makeButton(m_replaceRow, finderText("Replace"), QStringLiteral("replaceOne"));
    m_replaceAllButton = makeButton(m_replaceRow, finderText("All"), QStringLiteral("replaceAll"));
    m_replaceAllButton->setToolTip(finderText("Replace All"));
    connect(m_replaceButton, &QToolButton::clicked, this, &TextFinderBar::replaceRequested);
    connect(m_replaceAllButton, &QToolButton::clicked, this, &TextFinderBar::replaceAllRequested);
    replaceRow->addWidget(m_replaceButton);
    replaceRow->addWidget(m_replaceAllButton);
    rows->addWidget(m_replaceRow);
    m_replaceRow->hide();
    m_bannerView->lower();
    // The bar handles Return and Escape for its buttons in eventFilter, which checks against this
    // same list. A button added to the bar but not to buttons() would get neither key.
    for (QToolButton* button : buttons())
        button->installEventFilter(this);
}

QList<QToolButton*> TextFinderBar::buttons() const {
    return {m_optionsButton, m_previousButton, m_nextButton, m_replaceToggle,
            m_doneButton,    m_replaceButton,   m_replaceAllButton};
}

// TextFinder also walks this list to install its own key filter, so a control left out of it would
// miss the find keys as well as its place in the Tab order.
QList<QWidget*> TextFinderBar::keyViewOrder() const {
    // The two fields first, as they are filled in, then the buttons of the replace row that act
    // on them, then those of the find row; the options come last, just before the find field,
    // as they stand on the screen.
    return {m_searchField,    m_replaceField, m_replaceButton, m_replaceAllButton, m_previousButton,
            m_nextButton,     m_replaceToggle, m_doneButton,   m_optionsButton};
}

bool TextFinderBar::focusNextPrevChild(bool next) {
    // Tab goes round the bar's own controls; it never falls into the text, where a key meant for
    // a button would replace the selected match. Escape or Done leaves the bar.
    if (KeyViewLoop::selectNextKeyView(keyViewOrder(), QApplication::focusWidget(), next))
        return true;
    // Reached when the loop moved no focus; then Qt's ordinary Tab order decides.
    return QWidget::focusNextPrevChild(next);
}

QAction* TextFinderBar::matchTypeAction(TextFindOptions::MatchType type) const {
    switch (type) {
    case TextFindOptions::MatchType::Contains:
        return m_contains;
    case TextFindOptions::MatchType::StartsWith:
        return m_startsWith;
    case TextFindOptions::MatchType::FullWord:
        return m_fullWord;
    }
    return m_contains;
}

// Contains is the default of TextFindOptions, so it stands when neither of the other two actions
// is checked.
TextFindOptions TextFinderBar::options() const {
    TextFindOptions options;
    options.ignoreCase = m_ignoreCase->isChecked();
    if (m_startsWith->isChecked())
        options.matchType = TextFindOptions::MatchType::StartsWith;
    else if (m_fullWord->isChecked())
        options.matchType = TextFindOptions::MatchType::FullWord;
    return options;
}

void TextFinderBar::setOptions(TextFindOptions options) {
    // Without this check, setting the same options again would restart a visible search. Past it,
    // one signal goes out even when both the case and the match type change.
    if (options == this->options())
        return;
    m_ignoreCase->setChecked(options.ignoreCase);
    matchTypeAction(options.matchType)->setChecked(true);
    emit optionsChanged();
}

bool TextFinderBar::isReplaceVisible() const {
    // isHidden() tells whether the row itself was hidden, whatever its parents do. isVisible()
    // would be false for as long as the whole bar is closed, and showBar() sets the row up before
    // it shows the bar.
    return !m_replaceRow->isHidden();
}

void TextFinderBar::setReplaceVisible(bool visible) {
    visible = visible && m_replaceAllowed;
    // This method also runs from the toggle's own toggled signal; blocking it avoids a second
    // call. The check mark is set before the early return below, so a request refused because
    // replacing is not allowed also puts the toggle back.
    const QSignalBlocker blocker(m_replaceToggle);
    m_replaceToggle->setChecked(visible);
    if (visible == isReplaceVisible())
        return;
    m_replaceRow->setVisible(visible);
    emit replaceVisibilityChanged(visible);
}

// The flag is stored first because setReplaceVisible() consults it. Allowing replacement again
// brings back the toggle but does not reopen the row.
void TextFinderBar::setReplaceAllowed(bool allowed) {
    m_replaceAllowed = allowed;
    m_replaceToggle->setVisible(allowed);
    if (!allowed)
        setReplaceVisible(false);
}

void TextFinderBar::setStatusText(const QString& text) {
    m_statusLabel->setText(text);
    // A longer count can push the controls out of the first row, and a shorter one can let them
    // back in, without any resize.
    updateRows();
}

bool TextFinderBar::areControlsOnTheirOwnRow() const {
    // indexOf() gives -1 when the find row does not hold the controls. The layout itself is the
    // record of where they are, so there is no separate flag to keep in step.
    return m_findRow->indexOf(m_controls) < 0;
}

void TextFinderBar::updateRows() {
    // The field keeps room for a dozen characters beside the count.
    const int field = m_searchField->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 12 +
                      m_searchField->minimumSizeHint().width();
    const int status = m_statusLabel->text().isEmpty()
                           ? 0
                           : m_statusLabel->fontMetrics().horizontalAdvance(m_statusLabel->text()) + 4 +
                                 m_findRow->spacing();
    const QMargins margins = m_rows->contentsMargins();
    // Sums the width that one row needs. With margins of 6, options 60, spacing 4, field 130,
    // status 70 and controls 200 it is 6+60+4+130+70+4+200+6 = 480: at 479 the controls move down,
    // at 480 they stay. The sum uses size hints and not the current arrangement, so moving the
    // controls cannot change the answer and set the bar flipping between the two.
    const int oneRow = margins.left() + m_optionsButton->sizeHint().width() + m_findRow->spacing() + field +
                       status + m_findRow->spacing() + m_controls->sizeHint().width() + margins.right();
    const bool ownRow = width() < oneRow;
    if (ownRow == areControlsOnTheirOwnRow())
        return;
    if (ownRow) {
        m_findRow->removeWidget(m_controls);
        // Index 0 is the find row, so 1 puts the controls between it and the replace row.
        m_rows->insertWidget(1, m_controls, 0, Qt::AlignRight);
    } else {
        m_rows->removeWidget(m_controls);
        m_findRow->addWidget(m_controls);
    }
}

void TextFinderBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the two background views, so they are stretched over the bar by hand at
    // each resize.
    m_bannerView->setGeometry(rect());
    m_effectView->setGeometry(m_bannerView->rect());
    updateRows();
}

// Sees the key presses of the bar's buttons and its two fields before they do. Returning true
// consumes the key; everything else goes on to the widget it was meant for.
bool TextFinderBar::eventFilter(QObject* object, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(object, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (auto* button = qobject_cast<QToolButton*>(object); button && buttons().contains(button)) {
        // A focused button: Return presses it as Space does; Escape closes the bar.
        const bool plain = !(key->modifiers() & ~Qt::KeypadModifier);
        if (plain && isEnter(key)) {
            // Return is consumed even when the button is disabled, so the key does not travel on
            // to a parent widget.
            if (button->isEnabled())
                button->click();
            return true;
        }
        if (plain && key->key() == Qt::Key_Escape) {
            emit doneRequested();
            return true;
        }
        return QWidget::eventFilter(object, event);
    }
    if (object != m_searchField && object != m_replaceField)
        return QWidget::eventFilter(object, event);
    if (isEnter(key)) {
        // Return in the replace field replaces and moves on, since the finder answers
        // replaceRequested with ReplaceAndFind. In the find field Shift turns the direction round.
        if (object == m_replaceField)
            emit replaceRequested();
        else if (key->modifiers() & Qt::ShiftModifier)
            emit previousRequested();
        else
            emit nextRequested();
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        emit doneRequested();
        return true;
    }
    return QWidget::eventFilter(object, event);
}

// ===== The scroll view =====

ScrollView::ScrollView(QWidget* parent) : QWidget(parent) {
    // No margins and no spacing: the bar, when shown, sits flush on top of the text, and a hidden
    // bar takes no room in the layout.
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void ScrollView::setDocumentView(QAbstractScrollArea* view) {
    // The former view only leaves the layout; it is neither deleted nor given another parent here,
    // so that stays with whoever swaps the views.
    if (m_documentView)
        m_layout->removeWidget(m_documentView);
    m_documentView = view;
    if (view)
        m_layout->addWidget(view, 1);
}

void ScrollView::setFindBar(TextFinderBar* bar) {
    // Setting the same bar again must not insert it twice or call didAddSubview() a second time.
    if (m_findBar == bar)
        return;
    m_findBar = bar;
    if (!bar)
        return;
    bar->setParent(this);
    // Position 0 keeps the bar above the document view, whichever of the two was set first.
    m_layout->insertWidget(0, bar);
    didAddSubview(bar);
}

bool ScrollView::isFindBarVisible() const {
    return m_findBar && !m_findBar->isHidden();
}

void ScrollView::setFindBarVisible(bool visible) {
    if (m_findBar)
        m_findBar->setVisible(visible);
}

// Does nothing here. setFindBar() calls it when the new bar already has its parent and its place
// in the layout.
void ScrollView::didAddSubview(QWidget*) {}

// ===== Marks =====

// Paints the marks of the matches over the text: every match in a light fill, the current one
// stronger. Only the matches on screen are looked at.
class TextFinderMatchOverlay : public QWidget {
public:
    TextFinderMatchOverlay(TextFinder* finder, QWidget* viewport) : QWidget(viewport), m_finder(finder) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // Only the starting size; TextFinder::eventFilter follows the viewport's later resizes.
        setGeometry(viewport->rect());
    }

protected:
    // Scrolling the text scrolls the viewport's pixels and moves its children along; the marks
    // are placed anew for what is on screen, so the overlay stays over the whole viewport.
    void moveEvent(QMoveEvent*) override {
        // move() brings another move event, which finds the overlay at the origin and ends there.
        if (pos() != QPoint(0, 0)) {
            move(0, 0);
            update();
        }
    }
    void paintEvent(QPaintEvent*) override {
        // The rectangles are worked out afresh for each paint and stored nowhere, so scrolling,
        // wrapping or an edit cannot leave old ones behind.
        const std::vector<TextFinder::Mark> marks = m_finder->visibleMarks();
        if (marks.empty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const TextFinder::Mark& mark : marks) {
            QPainterPath path;
            path.addRoundedRect(mark.rect.adjusted(-1, 0, 1, 0), 3, 3);
            painter.fillPath(path, mark.current ? QColor(255, 214, 0, 170) : QColor(255, 200, 0, 80));
            painter.setPen(QPen(mark.current ? QColor(200, 150, 0) : QColor(200, 150, 0, 140), 1));
            painter.drawPath(path);
        }
    }

public:
    // The rectangles a range covers on screen, one per laid-out line it touches.
    static QList<QRectF> rectsForRange(QPlainTextEdit* view, Range range) {
        QList<QRectF> rects;
        QTextDocument* document = view->document();
        QTextBlock block = document->findBlock(int(range.location));
        // Walks the paragraphs from the one holding the start of the range to the last one that
        // begins before its end. Paragraphs without laid-out lines add nothing.
        while (block.isValid() && block.position() < range.end()) {
            QTextLayout* layout = block.layout();
            const qsizetype blockStart = block.position();
            for (int i = 0; layout && i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const qsizetype lineStart = blockStart + line.textStart();
                const qsizetype lineEnd = lineStart + line.textLength();
                // Only the last line of a paragraph ends in a character of its own (the line
                // break); a wrapped line's end is where the next line starts.
                const bool endsParagraph = i + 1 == layout->lineCount();
                // Cuts the range down to this line. With paragraphs "abc" and "def" and the range
                // {2, 3}, the first line spans 0 to 3 and gives 2 to 4, its break included, and
                // the second starts at 4 and gives 4 to 5. Lines the range does not touch end up
                // with start >= end and are skipped.
                const qsizetype start = std::max(range.location, lineStart);
                const qsizetype end = std::min(range.end(), endsParagraph ? lineEnd + 1 : lineEnd);
                if (start >= end)
                    continue;
                QTextCursor at(document);
                at.setPosition(int(lineStart));
                // cursorRect() answers in viewport coordinates and cursorToX() in those of the
                // layout. Comparing both at the line's start gives the shift between them,
                // horizontal scrolling included, which then holds for the other x values on the
                // line.
                const QRect caret = view->cursorRect(at);
                const double offset = caret.left() - line.cursorToX(int(line.textStart()));
                const double x1 = line.cursorToX(int(start - blockStart)) + offset;
                double x2 = line.cursorToX(int(std::min(end, lineEnd) - blockStart)) + offset;
                if (end > lineEnd) // a match across the line end shows a little past it
                    x2 += QFontMetricsF(document->defaultFont()).horizontalAdvance(QLatin1Char(' ')) / 2;
                // At least 2 pixels wide, so that a match with hardly any width of its own can
                // still be seen.
                rects.append(QRectF(x1, caret.top(), std::max(x2 - x1, 2.0), caret.height()));
            }
            block = block.next();
        }
        return rects;
    }

private:
    TextFinder* m_finder;
};

// The marks on the vertical scroller: one short line per pixel row that holds matches.
class TextFinderScrollerMarks : public QWidget {
public:
    TextFinderScrollerMarks(TextFinder* finder, QWidget* scroller) : QWidget(scroller), m_finder(finder) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(scroller->rect());
    }

    void recompute() {
        m_rows.clear();
        QPlainTextEdit* view = m_finder->client();
        // The matches are positions in m_document. If the view already shows another document,
        // they would point at unrelated paragraphs, so no rows are made.
        if (view && view->document() == m_finder->m_document.data() && height() > 0) {
            QTextDocument* document = view->document();
            const double blocks = std::max(1, document->blockCount());
            int previous = -1;
            // Sorted matches give rising rows: one look-up per match, one entry per row.
            for (const Range& match : m_finder->m_matches) {
                // The row follows the paragraph's number, not its wrapped height: paragraph 500 of
                // 1000 on a scroller 402 pixels high gives 500 / 1000 * 400 = row 200. The 2
                // pixels taken off leave room for the lowest mark, which is 2 pixels high.
                const int row = int(document->findBlock(int(match.location)).blockNumber() / blocks * (height() - 2));
                if (row != previous)
                    m_rows.push_back(row);
                previous = row;
            }
        }
        update();
    }
    // Counts distinct pixel rows, so it can be well below the number of matches.
    int markCount() const { return int(m_rows.size()); }

protected:
    // The rows are scaled to the height, so a new size needs them computed again.
    void resizeEvent(QResizeEvent*) override { recompute(); }
    void paintEvent(QPaintEvent*) override {
        if (m_rows.empty())
            return;
        QPainter painter(this);
        const QColor colour(230, 170, 0);
        // On the outer part of the scroller, so the knob stays in sight.
        const int markWidth = std::max(3, width() / 3);
        for (const int row : m_rows)
            painter.fillRect(QRect(width() - markWidth - 1, row, markWidth, 2), colour);
    }

private:
    TextFinder* m_finder;
    std::vector<int> m_rows;
};

// ===== The finder =====

TextFinder::TextFinder(QPlainTextEdit* client) : QObject(client), m_client(client) {
    m_stepTimer.setSingleShot(true);
    // An interval of 0 fires once control is back in the event loop. searchStep() starts the timer
    // again while text remains, which lets key presses and painting in between the steps.
    m_stepTimer.setInterval(0);
    connect(&m_stepTimer, &QTimer::timeout, this, &TextFinder::searchStep);
    m_researchTimer.setSingleShot(true);
    m_researchTimer.setInterval(ResearchDelayMs);
    // The delayed search after an edit passes false: it renews the marks but must not pull the
    // caret away from where the user is typing.
    connect(&m_researchTimer, &QTimer::timeout, this, [this] { startSearch(false); });
    // Three objects are watched: the view for the find keys, the viewport for resizes and for a
    // changed document, and the scroll bar for resizes of its marks.
    client->installEventFilter(this);
    client->viewport()->installEventFilter(this);
    client->verticalScrollBar()->installEventFilter(this);
    // The standard replacing: one edit block, so one undo step, from the last range backwards.
    m_replaceHandler = [this](const std::vector<Range>& ranges, const QString& replacement, const QString&) {
        // False tells the caller that nothing was replaced, and it then leaves the caret and the
        // search as they are.
        if (!m_client || m_client->isReadOnly())
            return false;
        QTextCursor cursor(m_client->document());
        cursor.beginEditBlock();
        // Going backwards keeps the ranges still to come valid. Replacing {0, 1} and {4, 1} by
        // "xyz" from the front would move the second to 6; from the back, the first is still at 0.
        // This needs the ranges sorted and free of overlaps, as the engine delivers them.
        for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
            cursor.setPosition(int(it->location));
            cursor.setPosition(int(it->end()), QTextCursor::KeepAnchor);
            cursor.insertText(replacement);
        }
        cursor.endEditBlock();
        return true;
    };
}

TextFinder::~TextFinder() = default;

// Only the nearest ScrollView ancestor is considered. If it frames another document view the
// answer is null, even when a further ScrollView lies outside it. Null means that the bar has
// nowhere to go, so the show actions are refused.
ScrollView* TextFinder::scrollView() const {
    for (QWidget* parent = m_client ? m_client->parentWidget() : nullptr; parent; parent = parent->parentWidget())
        if (auto* scroll = qobject_cast<ScrollView*>(parent))
            return scroll->documentView() == m_client.data() ? scroll : nullptr;
    return nullptr;
}

bool TextFinder::isEditable() const {
    return m_client && !m_client->isReadOnly();
}

bool TextFinder::isFindBarVisible() const {
    return m_bar && !m_bar->isHidden();
}

QString TextFinder::searchString() const {
    // Until a bar exists, the pending string and options hold the values; ensureBar() hands them
    // over, and from then on the bar's controls are the only source.
    return m_bar ? m_bar->searchField()->text() : m_pendingSearchString;
}

void TextFinder::setSearchString(const QString& string) {
    if (m_bar)
        m_bar->searchField()->setText(string);
    else
        m_pendingSearchString = string;
}

TextFindOptions TextFinder::options() const {
    return m_bar ? m_bar->options() : m_pendingOptions;
}

void TextFinder::setOptions(TextFindOptions options) {
    if (m_bar)
        m_bar->setOptions(options);
    else
        m_pendingOptions = options;
}

bool TextFinder::hasSearchString() const {
    return !searchString().isEmpty();
}

// The gate in front of performAction(). The methods behind it lean on these answers:
// replaceCurrent() and replaceAll(), for example, use m_client and m_bar without testing them.
bool TextFinder::validateAction(int action) const {
    if (!m_client)
        return false;
    switch (action) {
    case ShowFindInterface:
        return scrollView() != nullptr;
    case ShowReplaceInterface:
        return scrollView() != nullptr && isEditable();
    case NextMatch:
    case PreviousMatch:
        // A visible bar is not required: step() also works with the bar closed, as long as there
        // is a search string.
        return hasSearchString();
    case Replace:
    case ReplaceAndFind:
    case ReplaceAll:
        // The order matters: isFindBarVisible() is false without a bar, so m_bar is not
        // dereferenced when it is null.
        return isEditable() && isFindBarVisible() && m_bar->isReplaceVisible() && hasSearchString();
    case SetSearchString:
        return m_client->textCursor().hasSelection();
    case HideFindInterface:
        return isFindBarVisible();
    default:
        return false;
    }
}

void TextFinder::beep() {
    if (m_beep)
        m_beep();
    else
        QApplication::beep();
}

void TextFinder::performAction(int action) {
    if (!validateAction(action)) {
        beep();
        return;
    }
    switch (action) {
    case ShowFindInterface:
        showBar(false);
        break;
    case ShowReplaceInterface:
        showBar(true);
        break;
    case NextMatch:
        step(true);
        break;
    case PreviousMatch:
        step(false);
        break;
    case Replace:
        replaceCurrent(false);
        break;
    case ReplaceAndFind:
        replaceCurrent(true);
        break;
    case ReplaceAll:
        replaceAll();
        break;
    case SetSearchString:
        useSelectionForFind();
        break;
    case HideFindInterface:
        hideBar();
        break;
    default:
        break;
    }
}

// Builds the bar on first need and returns the same one afterwards. Null means that the view is
// not framed by a ScrollView, and callers must allow for it.
TextFinderBar* TextFinder::ensureBar() {
    if (m_bar)
        return m_bar;
    ScrollView* scroll = scrollView();
    if (!scroll)
        return nullptr;
    m_bar = new TextFinderBar(scroll);
    // Hidden before it goes into the scroll view, because step() also creates a bar only to hold
    // the search string and must not make it appear.
    m_bar->hide();
    // The pending values go in before the signals are connected, so filling the bar does not set
    // off a search.
    m_bar->searchField()->setText(m_pendingSearchString);
    m_bar->setOptions(m_pendingOptions);
    connect(m_bar, &TextFinderBar::searchStringChanged, this, &TextFinder::barSearchChanged);
    connect(m_bar, &TextFinderBar::optionsChanged, this, &TextFinder::barSearchChanged);
    connect(m_bar, &TextFinderBar::nextRequested, this, [this] { performAction(NextMatch); });
    connect(m_bar, &TextFinderBar::previousRequested, this, [this] { performAction(PreviousMatch); });
    connect(m_bar, &TextFinderBar::doneRequested, this, &TextFinder::hideBar);
    connect(m_bar, &TextFinderBar::replaceRequested, this, [this] { performAction(ReplaceAndFind); });
    connect(m_bar, &TextFinderBar::replaceAllRequested, this, [this] { performAction(ReplaceAll); });
    // The bar installed its own filter on these controls in its constructor. Qt calls the filter
    // installed last first, so the finder sees the find keys before the bar handles Return and
    // Escape.
    for (QWidget* control : m_bar->keyViewOrder())
        control->installEventFilter(this);
    scroll->setFindBar(m_bar);
    return m_bar;
}

void TextFinder::showBar(bool replace) {
    TextFinderBar* bar = ensureBar();
    if (!bar)
        return;
    bar->setReplaceAllowed(isEditable());
    // The replace row opens on request and stays open if the bar is already showing it. A closed
    // bar that is reopened by plain Find comes back without the row.
    bar->setReplaceVisible(replace || (bar->isReplaceVisible() && isFindBarVisible()));
    // Read before show(), since afterwards the answer would be true in either case.
    const bool wasVisible = isFindBarVisible();
    bar->show();
    bar->searchField()->setFocus(Qt::ShortcutFocusReason);
    bar->searchField()->selectAll();
    if (!m_overlay) {
        m_overlay = new TextFinderMatchOverlay(this, m_client->viewport());
        m_scrollerMarks = new TextFinderScrollerMarks(this, m_client->verticalScrollBar());
    }
    // The overlay has to be visible before startSearch() runs below, which searches the text on
    // screen early only when it is.
    m_overlay->show();
    m_overlay->raise();
    m_scrollerMarks->show();
    m_scrollerMarks->raise();
    // A bar that was already open keeps its matches, and only the focus and the selected search
    // text change. On opening, the old index is dropped so that the search does not anchor on the
    // match that was current last time.
    if (!wasVisible) {
        m_current = -1;
        startSearch(true);
    }
}

void TextFinder::hideBar() {
    if (!m_bar)
        return;
    // Stopping in the middle leaves m_complete false, so a later step() with the bar closed knows
    // that it has to search for itself.
    m_stepTimer.stop();
    m_researchTimer.stop();
    m_bar->hide();
    if (m_overlay) {
        m_overlay->hide();
        m_scrollerMarks->hide();
    }
    if (m_client)
        m_client->setFocus(Qt::OtherFocusReason);
}

void TextFinder::barSearchChanged() {
    // With the bar closed only the text in the field changes. step() notices the difference, since
    // it compares the engine's pattern and options with the current ones.
    if (!isFindBarVisible())
        return;
    startSearch(true);
}

// The document's text as one string, copied again only when the document or its revision has
// changed, so asking at each search step is cheap. toPlainText() turns each paragraph break into
// one newline, which keeps offsets in the string equal to cursor positions. The reference shows
// new text after the next refresh, so it should not be kept across an edit.
const QString& TextFinder::snapshot() {
    QTextDocument* document = m_client->document();
    if (document != m_snapshotDocument || document->revision() != m_snapshotRevision) {
        m_snapshot = document->toPlainText();
        m_snapshotDocument = document;
        m_snapshotRevision = document->revision();
    }
    return m_snapshot;
}

// Ties the finder to the document the view shows now and returns true if that is a different one.
// Positions gathered so far then belong to another text.
bool TextFinder::watchDocument() {
    QTextDocument* document = m_client->document();
    if (m_document == document)
        return false;
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    connect(document, &QTextDocument::contentsChange, this, &TextFinder::documentContentsChanged);
    return true;
}

// Starts over with the current string and options. With movesSelection the nearest match after the
// anchor is selected; without it, as after an edit, the selection stays and the former current
// match is carried over. The quick part runs here, and the complete list comes later from
// searchStep() and finishSearch().
void TextFinder::startSearch(bool movesSelection) {
    if (!m_client)
        return;
    m_stepTimer.stop();
    m_researchTimer.stop();
    m_longestStep = 0;
    QElapsedTimer timer;
    timer.start();
    const bool newDocument = watchDocument();
    // Typing more of the search string keeps the place: the search starts at the current match.
    const QTextCursor cursor = m_client->textCursor();
    if (movesSelection) {
        // The anchor is the current match of a finished search, or the provisional one if the last
        // search was still running, when m_matches is empty. Only without either does the caret
        // count.
        if (m_current >= 0 && size_t(m_current) < m_matches.size())
            m_anchor = m_matches.at(m_current).location;
        else if (m_earlyCurrent)
            m_anchor = m_earlyCurrent->location;
        else
            m_anchor = cursor.selectionStart();
    }
    m_movesSelection = movesSelection;
    std::optional<Range> previousCurrent;
    // Remembered only within the same document: in another one the same range would mark unrelated
    // text.
    if (!movesSelection && !newDocument && m_current >= 0 && size_t(m_current) < m_matches.size())
        previousCurrent = m_matches.at(m_current);
    m_engine = TextFindEngine(searchString(), options());
    m_matches.clear();
    m_early.clear();
    m_partial.clear();
    m_current = -1;
    m_earlyCurrent.reset();
    m_progress = 0;
    // An empty pattern is a finished search without matches. The step timer stays off, and the
    // status and marks are cleared.
    if (m_engine.isEmpty()) {
        m_complete = true;
        updateStatus();
        updateMarks();
        emit marksChanged(true);
        return;
    }
    m_complete = false;
    const QString& text = snapshot();
    // At once: the text on screen and the text after the caret, so the first marks and the
    // current match show before the whole text is searched.
    qsizetype visibleFrom = 0, visibleTo = 0;
    // Without a visible overlay both bounds stay 0 and the early search further down finds
    // nothing.
    if (m_overlay && m_overlay->isVisible()) {
        visibleFrom = m_client->cursorForPosition(QPoint(0, 0)).block().position();
        const QTextBlock last = m_client->cursorForPosition(QPoint(m_overlay->width(), m_overlay->height())).block();
        visibleTo = last.position() + last.length();
    }
    if (movesSelection) {
        const qsizetype anchor = std::clamp<qsizetype>(m_anchor, 0, text.size());
        std::vector<Range> after;
        // Looks no further than EarlyChunk past the anchor. If the next match is farther away, or
        // only before the anchor, finishSearch() picks it.
        m_engine.findInRange(text, anchor, anchor + EarlyChunk, after);
        if (!after.empty()) {
            m_earlyCurrent = after.front();
            // The current match goes on screen first, then the marks around it are found.
            selectMatch(-1);
            // Selecting the match may have scrolled the view, so the range on screen is read
            // again.
            const QTextBlock top = m_client->cursorForPosition(QPoint(0, 0)).block();
            const QTextBlock bottom =
                m_client->cursorForPosition(QPoint(m_client->viewport()->width(), m_client->viewport()->height()))
                    .block();
            visibleFrom = top.position();
            visibleTo = bottom.position() + bottom.length();
        }
    }
    // Starts one pattern length above the screen to catch a match that reaches into it: for a top
    // at 1000 and 5 characters, at 995. These marks are provisional. From a different start,
    // overlapping candidates can fall differently, as "aa" in "aaa" is found at 0 or at 1, and
    // finishSearch() drops them for the full result.
    m_engine.findInRange(text, std::max<qsizetype>(0, visibleFrom - m_engine.pattern().size()), visibleTo, m_early);
    if (!movesSelection && previousCurrent)
        m_earlyCurrent = previousCurrent;
    updateMarks();
    emit marksChanged(false);
    m_longestStep = timer.nsecsElapsed();
    m_stepTimer.start();
}

void TextFinder::searchStep() {
    if (!m_client || m_complete)
        return;
    QElapsedTimer timer;
    timer.start();
    // Taken before the document check below; after an edit it holds the new text.
    const QString& text = snapshot();
    // The text changed under the search: it starts again with the new text.
    if (m_document != m_client->document()) {
        startSearch(false);
        return;
    }
    // Each piece begins where the last one ended. A text of 100000 goes 0, 32768, 65536, 98304,
    // 100000 when no match crosses a chunk end; one that does moves the next start behind itself.
    // The engine clamps the last piece to the text.
    while (m_progress < text.size() && timer.nsecsElapsed() < StepBudgetNs)
        m_progress = m_engine.findInRange(text, m_progress, m_progress + StepChunk, m_partial);
    if (m_progress >= text.size())
        finishSearch();
    else
        m_stepTimer.start();
    m_longestStep = std::max(m_longestStep, timer.nsecsElapsed());
}

void TextFinder::finishSearch() {
    m_complete = true;
    // The pieces were searched in rising order, so the list is already sorted, as the binary
    // searches here and in visibleMatches() need.
    m_matches = std::move(m_partial);
    m_partial.clear();
    m_early.clear();
    m_current = -1;
    if (!m_matches.empty()) {
        if (m_earlyCurrent) {
            const auto found = std::lower_bound(
                m_matches.begin(), m_matches.end(), m_earlyCurrent->location,
                [](const Range& match, qsizetype location) { return match.location < location; });
            // Both start and length must agree. If the early match is in the full list it just
            // gets its index; the selection is not set again, so a view the user has scrolled
            // meanwhile stays put.
            if (found != m_matches.end() && *found == *m_earlyCurrent)
                m_current = found - m_matches.begin();
        }
        if (m_current < 0 && m_movesSelection) {
            // The first match after the caret, else the first one in the text.
            const auto found = std::lower_bound(
                m_matches.begin(), m_matches.end(), m_anchor,
                [](const Range& match, qsizetype location) { return match.location < location; });
            // Wraps to the start: with matches at 10 and 40 and the anchor at 50, match 0 becomes
            // current. Without m_movesSelection this is skipped, m_current can stay -1, and the
            // status then shows a plain count.
            m_current = found == m_matches.end() ? 0 : found - m_matches.begin();
            selectMatch(m_current);
        }
    }
    m_earlyCurrent.reset();
    updateStatus();
    updateMarks();
    emit marksChanged(true);
}

void TextFinder::visibleMatches(qsizetype from, qsizetype to, std::vector<Range>& out) const {
    const auto collect = [&](const std::vector<Range>& list, qsizetype low, qsizetype high) {
        // Searching by the end of the match includes one that starts before `low` and reaches past
        // it. This works because sorted matches without overlaps have rising ends too.
        auto it = std::lower_bound(list.begin(), list.end(), low,
                                   [](const Range& match, qsizetype location) { return match.end() <= location; });
        for (; it != list.end() && it->location < high; ++it)
            out.push_back(*it);
    };
    if (m_complete) {
        collect(m_matches, from, to);
        return;
    }
    // Before the end of the full search: its own matches up to where it has come, the early
    // matches after that.
    collect(m_partial, from, std::min(to, m_progress));
    // Taking early matches only from m_progress on keeps one that the full search has already
    // found from being listed twice.
    for (const Range& match : m_early)
        if (match.location >= m_progress && match.end() > from && match.location < to)
            out.push_back(match);
}

std::vector<TextFinder::Mark> TextFinder::visibleMarks() const {
    std::vector<Mark> marks;
    QPlainTextEdit* view = m_client;
    // During a change of document the stored positions do not fit the text on screen, so no marks
    // are given until the new search.
    if (!view || !m_overlay || view->document() != m_document.data())
        return marks;
    const QWidget* viewport = view->viewport();
    const QTextCursor first = view->cursorForPosition(QPoint(0, 0));
    const QTextCursor last = view->cursorForPosition(QPoint(viewport->width(), viewport->height()));
    const QTextBlock lastBlock = last.block();
    // Widened to whole paragraphs, so a match in a partly scrolled paragraph is included; the
    // surplus is simply painted outside the viewport.
    const qsizetype from = first.block().position();
    const qsizetype to = lastBlock.position() + lastBlock.length();
    std::vector<Range> visible;
    visibleMatches(from, to, visible);
    const Range current = m_current >= 0   ? m_matches.at(m_current)
                          : m_earlyCurrent ? *m_earlyCurrent
                                           : Range{-1, 0};
    for (const Range& match : visible)
        for (const QRectF& rect : TextFinderMatchOverlay::rectsForRange(view, match))
            marks.push_back({rect, match == current});
    return marks;
}

qsizetype TextFinder::markedMatchCount() const {
    if (m_complete)
        return qsizetype(m_matches.size());
    qsizetype count = qsizetype(m_partial.size());
    // Uses the same dividing line as visibleMatches(), so the full search and the early one do not
    // count a match twice.
    for (const Range& match : m_early)
        if (match.location >= m_progress)
            ++count;
    return count;
}

int TextFinder::scrollerMarkCount() const {
    return m_scrollerMarks ? static_cast<TextFinderScrollerMarks*>(m_scrollerMarks)->markCount() : 0;
}

// Selects a match in the text and brings it on screen. An index outside m_matches, in practice -1,
// means the provisional match; without one, nothing happens. The selection matters beyond its
// looks: replaceCurrent() replaces only what is selected.
void TextFinder::selectMatch(qsizetype index) {
    Range match;
    if (index >= 0 && size_t(index) < m_matches.size())
        match = m_matches.at(index);
    else if (m_earlyCurrent)
        match = *m_earlyCurrent;
    else
        return;
    QTextCursor cursor(m_client->document());
    cursor.setPosition(int(match.location));
    cursor.setPosition(int(match.end()), QTextCursor::KeepAnchor);
    m_client->setTextCursor(cursor);
    m_client->ensureCursorVisible();
    // Keep the match away from the very edge: centre it when it is off screen.
    const QRect caret = m_client->cursorRect(cursor);
    // The rectangle is in viewport coordinates and read after the scrolling above, so a top below
    // 0 or a bottom beyond the height means that the line is still cut off.
    if (caret.top() < 0 || caret.bottom() > m_client->viewport()->height())
        m_client->centerCursor();
    if (m_overlay)
        m_overlay->update();
}

// Moves to the next or previous match and wraps at the ends. It works with the bar closed too, and
// does not wait for a running search.
void TextFinder::step(bool forward) {
    if (!m_bar || !isFindBarVisible()) {
        // From the menu or the keys with the bar closed: the last search string, searched now.
        ensureBar();
        if (!m_bar)
            return;
    }
    if (!m_complete || m_engine.pattern() != searchString() || !(m_engine.options() == options()) ||
        m_document != m_client->document()) {
        // Step from a complete, current list of matches.
        m_engine = TextFindEngine(searchString(), options());
        watchDocument();
        m_stepTimer.stop();
        // Searches the whole text in one go, without the time budget of searchStep(), because the
        // step needs the complete list now. The timer was stopped above so that the abandoned
        // search does not go on.
        m_matches = m_engine.findAll(snapshot());
        m_partial.clear();
        m_early.clear();
        m_complete = true;
        m_current = -1;
        m_earlyCurrent.reset();
    }
    if (m_matches.empty()) {
        updateStatus();
        updateMarks();
        beep();
        return;
    }
    const QTextCursor cursor = m_client->textCursor();
    const qsizetype count = qsizetype(m_matches.size());
    qsizetype next;
    if (m_current >= 0) {
        // Adding count before the remainder avoids a negative index: of 3 matches, going back from
        // 0 gives (0 - 1 + 3) % 3 = 2, and going forward from 2 gives 0.
        next = forward ? (m_current + 1) % count : (m_current - 1 + count) % count;
    } else if (forward) {
        // Without a current match the caret decides. With matches at 10, 20 and 30 and the caret
        // at 20, forward gives 20 and backward, below, gives 10. Forward starts from the end of
        // the selection, so a match that is already selected is not chosen again.
        const auto found =
            std::lower_bound(m_matches.begin(), m_matches.end(), qsizetype(cursor.selectionEnd()),
                             [](const Range& match, qsizetype location) { return match.location < location; });
        next = found == m_matches.end() ? 0 : found - m_matches.begin();
    } else {
        const auto found =
            std::lower_bound(m_matches.begin(), m_matches.end(), qsizetype(cursor.selectionStart()),
                             [](const Range& match, qsizetype location) { return match.location < location; });
        // lower_bound() gives the first match at or after the selection, so the one before it is
        // wanted; if there is none, the last match in the text is.
        next = found == m_matches.begin() ? count - 1 : (found - m_matches.begin()) - 1;
    }
    m_current = next;
    selectMatch(m_current);
    updateStatus();
    updateMarks();
}

void TextFinder::replaceCurrent(bool thenFind) {
    const QString& text = snapshot();
    const QTextCursor cursor = m_client->textCursor();
    const Range selection{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    const TextFindEngine engine(searchString(), options());
    // Tests the selection itself and not m_current, so it also works while a search is running and
    // for a match the user selected by hand. If it is not a match, the first press only moves to
    // one and the next press replaces it.
    if (!engine.matchesExactly(text, selection)) {
        // Nothing to replace yet: go to the next match first.
        step(true);
        return;
    }
    const QString replacement = m_bar->replaceField()->text();
    if (!m_replaceHandler({selection}, replacement, finderText("Replace")))
        return;
    QTextCursor after(m_client->document());
    // characterCount() includes the closing paragraph separator, so the last cursor position is
    // one less: 3 for "abc", whose count is 4. The limit matters because the replace handler
    // decides what the text becomes.
    after.setPosition(int(std::min<qsizetype>(selection.location + replacement.size(),
                                              m_client->document()->characterCount() - 1)));
    // The caret goes behind the new text so that it is not matched again: after "cat" at 10
    // becomes "cats", the search goes on from 14 and does not find the "cat" inside.
    m_client->setTextCursor(after);
    // The search runs again over the new text; the caret is after the replacement.
    m_current = -1;
    m_earlyCurrent.reset();
    // The edit has already passed through documentContentsChanged(), which leaves a shifted list
    // marked as complete while the bar is open. Clearing the flag makes step() search the new text
    // instead of walking that list.
    m_complete = false;
    if (thenFind)
        step(true);
    else
        startSearch(false);
}

void TextFinder::replaceAll() {
    const TextFindEngine engine(searchString(), options());
    // The ranges are all taken before the first change, so inserted text is not searched in the
    // same run. Replacing "a" by "aa" therefore ends after one pass.
    const std::vector<Range> all = engine.findAll(snapshot());
    if (all.empty()) {
        beep();
        return;
    }
    if (!m_replaceHandler(all, m_bar->replaceField()->text(), finderText("Replace All")))
        return;
    m_current = -1;
    m_earlyCurrent.reset();
    // False leaves the caret alone; the new search only renews the marks and the count.
    startSearch(false);
}

void TextFinder::useSelectionForFind() {
    // selectedText() separates paragraphs with U+2029 while the searched snapshot has newlines.
    // Without the exchange, a selection across paragraphs would not be found again.
    const QString selected = m_client->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    // With the bar open this starts a search through the field's textChanged signal; with it
    // closed the string is only kept for the next step or showing.
    setSearchString(selected);
    if (isFindBarVisible())
        m_bar->searchField()->selectAll();
}

void TextFinder::updateStatus() {
    if (!m_bar)
        return;
    QString status;
    // The text stays empty while a search is running, as the count is not yet known. Indexes start
    // at 0, so m_current 2 among 17 matches reads "3 of 17".
    if (!m_engine.isEmpty() && m_complete) {
        if (m_matches.empty())
            status = finderText("Not found");
        else if (m_current >= 0)
            status = finderText("%1 of %2").arg(QLocale().toString(m_current + 1), QLocale().toString(qsizetype(m_matches.size())));
        else
            status = m_matches.size() == 1 ? finderText("1 match")
                                           : finderText("%1 matches").arg(QLocale().toString(qsizetype(m_matches.size())));
    }
    m_bar->setStatusText(status);
}

// The overlay only needs a repaint, as it asks for its marks while painting. The scroller marks
// keep their rows and are computed from m_matches, so they stay empty until a search is complete.
void TextFinder::updateMarks() {
    if (m_overlay)
        m_overlay->update();
    if (m_scrollerMarks)
        static_cast<TextFinderScrollerMarks*>(m_scrollerMarks)->recompute();
}

// Keeps the marks in place between an edit and the next search. Inserting 5 characters at 10 moves
// a match at 20 to 25, leaves one that ends at or before 10 alone, and drops one that the edit
// cuts into.
void TextFinder::documentContentsChanged(int position, int removed, int added) {
    if (!isFindBarVisible())
        return;
    // The marks move with the text until the search runs again.
    const qsizetype delta = qsizetype(added) - removed;
    const auto shift = [&](std::vector<Range>& list) {
        std::vector<Range> kept;
        kept.reserve(list.size());
        for (Range match : list) {
            if (match.end() <= position) {
                kept.push_back(match);
            } else if (match.location >= position + removed) {
                match.location += delta;
                kept.push_back(match);
            }
        }
        list.swap(kept);
    };
    // Copied before the shift, because dropped matches change the indexes behind them. The current
    // match is then looked up again by its moved range.
    const std::optional<Range> current =
        m_current >= 0 && size_t(m_current) < m_matches.size() ? std::optional<Range>(m_matches.at(m_current)) : std::nullopt;
    shift(m_matches);
    shift(m_early);
    shift(m_partial);
    m_current = -1;
    if (current && (current->end() <= position || current->location >= position + removed)) {
        const Range moved{current->location >= position + removed ? current->location + delta : current->location,
                          current->length};
        const auto found = std::find(m_matches.begin(), m_matches.end(), moved);
        if (found != m_matches.end())
            m_current = found - m_matches.begin();
    }
    m_stepTimer.stop();
    // A running search was reading the old text and is given up. Its early matches, which cover
    // the screen, become the list for now, and the flag makes visibleMatches() read that list.
    if (!m_complete) {
        m_complete = true;
        m_matches = m_early;
    }
    updateMarks();
    // Starting the timer again resets it, so during steady typing the search waits for a pause of
    // ResearchDelayMs.
    m_researchTimer.start();
}

std::optional<int> TextFinder::actionForKey(const QKeyEvent* event, bool inBar) const {
    // Other modifier bits, such as the keypad flag, are masked out so that the exact comparisons
    // below do not fail because of them.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    if (mods == Qt::ControlModifier && key == Qt::Key_F)
        return ShowFindInterface;
    if (mods == Qt::ControlModifier && key == Qt::Key_H)
        return ShowReplaceInterface;
    if ((mods == Qt::ControlModifier && key == Qt::Key_G) || (mods == Qt::NoModifier && key == Qt::Key_F3))
        return NextMatch;
    if ((mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_G) ||
        (mods == Qt::ShiftModifier && key == Qt::Key_F3))
        return PreviousMatch;
    // Inside the bar Ctrl+E is not claimed, because the selection meant is the one in the text;
    // the key is left to the focused control.
    if (!inBar && mods == Qt::ControlModifier && key == Qt::Key_E)
        return SetSearchString;
    return std::nullopt;
}

bool TextFinder::eventFilter(QObject* object, QEvent* event) {
    if (!m_client)
        return QObject::eventFilter(object, event);
    // The controls of the bar count as well as the view, so the find keys work the same wherever
    // the focus is between the two.
    const bool inBar = m_bar && object->isWidgetType() && m_bar->isAncestorOf(static_cast<QWidget*>(object));
    if (object == m_client.data() || inBar) {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Only a view framed for the bar takes the find keys; elsewhere they keep their meaning.
            const std::optional<int> action = actionForKey(key, inBar);
            if (action && (inBar || scrollView())) {
                // The view's own keys win over the window's shortcuts.
                if (event->type() == QEvent::ShortcutOverride) {
                    // Accepting the override makes Qt deliver the key as an ordinary key press
                    // instead of triggering a shortcut. The action runs on that key press, so it
                    // happens once and not for both events.
                    event->accept();
                    return true;
                }
                performAction(*action);
                return true;
            }
        }
        return QObject::eventFilter(object, event);
    }
    // Another document in the view (another fragment shown): its text is searched afresh.
    if (event->type() == QEvent::Paint && object == m_client->viewport() && isFindBarVisible() &&
        m_document != m_client->document() && !m_researchTimer.isActive())
        m_researchTimer.start();
    // The marks are plain children outside any layout, so they have to be given the new size here.
    if (event->type() == QEvent::Resize) {
        if (m_overlay && object == m_client->viewport())
            m_overlay->setGeometry(m_client->viewport()->rect());
        else if (m_scrollerMarks && object == m_client->verticalScrollBar())
            m_scrollerMarks->setGeometry(m_client->verticalScrollBar()->rect());
    }
    return QObject::eventFilter(object, event);
}

} // namespace platform
