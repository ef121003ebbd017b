#pragma once

#include <QFont>
#include <QPlainTextDocumentLayout>
#include <QPointer>

class QYTextContainer;

// The layout of every editor document: each line gets the same height (the editor font's line
// spacing times the line-height multiple), with the glyphs centred in it, and the continuation
// lines of a wrapped line are placed where the text container says.
//
// It builds on the plain-text layout of the editor widget, which keeps the line counts, the
// widest line and the scrolling in lines: that layout lays out a block first, then this one lays
// out the block's lines again with its own heights and indents. Lines laid out here start at the
// container's padding, never at 0, which is how a block the base layout laid out alone is told
// apart and laid out again before anyone measures it.
//
// With a line height of 0 (no multiple given) it stands aside and the base layout is used as is.
class QYLayoutManager : public QPlainTextDocumentLayout {
    Q_OBJECT
public:
    explicit QYLayoutManager(QTextDocument* document);

    void setTextContainer(QYTextContainer* container);
    QYTextContainer* textContainer() const;

    // The multiple of the view's paragraph style; 0 or less means none.
    void setLineHeightMultiple(double multiple) { m_lineHeightMultiple = multiple; }
    double lineHeightMultiple() const { return m_lineHeightMultiple; }
    // Recomputes the line height and baseline from the editor font and the multiple, and lays
    // the whole document out again.
    void recalculateLineHeight();
    double lineHeight() const { return m_lineHeight; }
    // From the top of a line to its baseline.
    double verticalBaselineOffset() const { return m_baselineOffset; }

    // Batches of changes of the token-type layers: display invalidations inside a batch are
    // dropped and the end of the outermost batch invalidates the whole text once.
    void beginEditingTemporaryAttributes();
    void endEditingTemporaryAttributes();
    int temporaryAttributesEditDepth() const { return m_temporaryAttributesEditDepth; }
    void invalidateDisplayForCharacterRange(int location, int length);

    // The width lines wrap at.
    double textWidth() const;
    // Lays the whole document out again (after a change of the font, the tab stops or the wrap
    // indent).
    void invalidateLayout();

    // While set, the document's text is being replaced whole (a load): every block after the
    // first is new, with no lines laid out, so a change covering the whole text only drops the
    // first and the last block's lines instead of visiting every block.
    void setReplacingWholeText(bool replacing) { m_replacingWholeText = replacing; }

    // QPlainTextDocumentLayout
    QRectF blockBoundingRect(const QTextBlock& block) const override;
    QSizeF documentSize() const override;

signals:
    // Emitted for each display invalidation that is not dropped (tests count them).
    void displayInvalidated();

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    bool isLaidOutHere(const QTextBlock& block) const;
    // Lays out again the one block an edit stayed inside, without the base layout; false when
    // the edit needs the base layout.
    bool relayoutEditedBlock(int from, int charsRemoved, int charsAdded);
    void documentChangedInBaseLayout(int from, int charsRemoved, int charsAdded);
    void layoutBlockLines(const QTextBlock& block);

    QPointer<QYTextContainer> m_textContainer;
    double m_lineHeightMultiple = 0;
    double m_lineHeight = 0;
    double m_baselineOffset = 0;
    int m_temporaryAttributesEditDepth = 0;
    bool m_replacingWholeText = false;
    // The block count the base layout last saw; none before it saw any change.
    int m_blockCount = -1;
};
