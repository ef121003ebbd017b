#pragma once

#include "editor/Highlighting/AttributeRuns.h"
#include "editor/Highlighting/SyntaxHighlightingTarget.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <map>
#include <unordered_map>

// The colouring of a QTextDocument: the highlighter's side of a code editor built on one.
//
// Colours are layout formats of the document's blocks (QTextLayout::setFormats), so painting them
// changes neither the document's contents, nor its undo stack, nor its modified state. They are
// kept per character beside the document and move with its edits: typed text takes the colour of
// the text before it, as it would in a styled document, until the next pass paints it.
//
// The token-type layers are kept the same way and are never drawn.
//
// Edits are read from the document's contentsChange signal; a change that leaves every character
// as it was (a format change) is reported as an attribute-only edit. A document reports changes
// only once it has a layout, so one is made here when it has none: a view that installs its own
// layout (the plain-text editor does) must do so before this object is made.
class TextDocumentHighlightingTarget : public QObject, public SyntaxHighlightingTarget {
    Q_OBJECT
public:
    explicit TextDocumentHighlightingTarget(QTextDocument* document, QObject* parent = nullptr);
    ~TextDocumentHighlightingTarget() override;

    QTextDocument* document() const { return m_document; }

    void setLanguageIdentifier(const QString& identifier) { m_languageIdentifier = identifier; }
    void setCacheIdentifier(const std::optional<QString>& identifier) { m_cacheIdentifier = identifier; }
    // Where the view that shows the document is looking; without it there is no visible range.
    void setVisibleCharacterRangeProvider(std::function<std::optional<platform::Range>()> provider) {
        m_visibleRangeProvider = std::move(provider);
    }

    // Replaces the document's whole text as QTextDocument::setPlainText does (its undo history
    // goes too). A text the document stores unchanged (no carriage return, paragraph separator
    // or frame marker) is then held as given, without reading the document back.
    void setDocumentText(const QString& text);

    // Lines longer than this many UTF-16 units show their colours only around the part of them
    // in view, longBlockColourMargin units on either side: a block's layout splits its text at
    // every change of colour, and a megabyte of minified data cut into a few hundred thousand
    // coloured pieces takes many times longer to lay out, at every key, than the same text in a
    // few. The colours of the rest are kept and shown as the view moves there.
    static constexpr qsizetype longBlockLength = 32768;
    static constexpr qsizetype longBlockColourMargin = 16384;
    // The view shows another part of the text (it scrolled, or its size changed): long lines
    // coming into view get their colours.
    void visibleRangeDidChange();

    // The colour the document shows at the index, read back from its block layout; an invalid
    // colour where none is painted.
    QColor textColorAt(qsizetype index) const;
    // The colour the last passes gave the index, shown or not (see longBlockLength); an invalid
    // colour where none was given.
    QColor assignedColorAt(qsizetype index) const;
    // The key's value at the index, or nothing.
    std::optional<QString> temporaryAttribute(const QString& key, qsizetype index) const;

    // SyntaxHighlightingTarget
    QString string() const override { return m_text; }
    QString languageIdentifier() const override { return m_languageIdentifier; }
    std::optional<QString> cacheIdentifier() const override { return m_cacheIdentifier; }
    std::optional<platform::Range> visibleCharacterRange() const override;
    void apply(const QList<HighlightToken>& tokens, platform::Range affectedRange) override;
    void invalidateTheme() override;
    void updateTemporaryAttributes(const QList<HighlightToken>& tokens, platform::Range affectedRange,
                                   const QString& key) override;
    void addTemporaryAttribute(const QList<platform::Range>& ranges, const QString& key,
                               const QString& value) override;
    std::optional<platform::Range> temporaryAttributeRange(const QString& key,
                                                           qsizetype index) const override;

private:
    // Values of one layer: the runs and the strings their numbers stand for.
    struct Layer {
        AttributeRuns runs;
        QStringList values;
        QHash<QString, int> ids;
        int idFor(const QString& value);
    };

    void documentContentsChange(int from, int charsRemoved, int charsAdded);
    // Reads the whole text again and forgets every value; `clearFormats` also empties the blocks'
    // formats, which only this object sets.
    void resynchronize(bool clearFormats);
    QString documentText(qsizetype from, qsizetype length) const;
    qsizetype documentLength() const;
    // Hands the colours of [from, to) to the layouts of the blocks that hold them.
    void refreshFormats(qsizetype from, qsizetype to);
    // The part of a long block that shows its colours: around the visible part of it, kept while
    // the view stays well inside it.
    platform::Range colourWindow(const QTextBlock& block);
    int colorId(const QColor& color);
    Layer& layer(const QString& key);

    QPointer<QTextDocument> m_document;
    QString m_text;
    // The text setDocumentText is putting in, while it does.
    std::optional<QString> m_incomingText;
    QString m_languageIdentifier;
    std::optional<QString> m_cacheIdentifier;
    std::function<std::optional<platform::Range>()> m_visibleRangeProvider;

    AttributeRuns m_colors;
    QList<QTextCharFormat> m_formats;
    QHash<quint64, int> m_formatIds;
    std::map<QString, Layer> m_layers;
    // The coloured part of each long block, by its layout.
    std::unordered_map<const QTextLayout*, platform::Range> m_colourWindows;
};
