#include "editor/Highlighting/TextDocumentHighlightingTarget.h"

#include "QuilleryKit/Logging/Logger.h"
#include "editor/Highlighting/TokenColorProvider.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <array>
#include <vector>

using platform::Range;
using Run = AttributeRuns::Run;

namespace {

Range clippedToText(Range range, qsizetype textLength) {
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, textLength);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, textLength);
    return Range{start, end - start};
}

// Runs for the tokens inside `range`, each with the value `idOf(token)` (-1: none), a later token
// winning where tokens overlap; what no token covers gets `gapValue` (-1: nothing).
template <class IdOf>
std::vector<Run> runsFromTokens(const QList<HighlightToken>& tokens, Range range, int gapValue, IdOf& idOf) {
    const auto clip = [range](const HighlightToken& token, qsizetype& start, qsizetype& end) {
        start = std::max<qsizetype>(token.location, range.location);
        end = std::min<qsizetype>(qsizetype(token.location) + qsizetype(token.length), range.end());
        return end > start;
    };

    // Lexers give their tokens in order and without overlap; only other lists need the slow way.
    bool ordered = true;
    qsizetype previousEnd = range.location;
    for (const HighlightToken& token : tokens) {
        qsizetype start, end;
        if (!clip(token, start, end))
            continue;
        if (start < previousEnd) {
            ordered = false;
            break;
        }
        previousEnd = end;
    }

    std::vector<Run> runs;
    if (ordered) {
        // Lexers cover the text with their tokens: gaps between them are rare.
        runs.reserve(size_t(tokens.size()) + 1);
        qsizetype cursor = range.location;
        for (const HighlightToken& token : tokens) {
            qsizetype start, end;
            if (!clip(token, start, end))
                continue;
            if (start > cursor && gapValue >= 0)
                runs.push_back(Run{cursor, start - cursor, gapValue});
            const int value = idOf(token);
            if (value >= 0)
                runs.push_back(Run{start, end - start, value});
            else if (gapValue >= 0)
                runs.push_back(Run{start, end - start, gapValue});
            cursor = end;
        }
        if (cursor < range.end() && gapValue >= 0)
            runs.push_back(Run{cursor, range.end() - cursor, gapValue});
        return runs;
    }

    std::vector<int> painted(size_t(range.length), gapValue);
    for (const HighlightToken& token : tokens) {
        qsizetype start, end;
        if (!clip(token, start, end))
            continue;
        const int value = idOf(token);
        std::fill(painted.begin() + (start - range.location), painted.begin() + (end - range.location),
                  value >= 0 ? value : gapValue);
    }
    for (qsizetype i = 0; i < range.length;) {
        qsizetype j = i + 1;
        while (j < range.length && painted[size_t(j)] == painted[size_t(i)])
            ++j;
        if (painted[size_t(i)] >= 0)
            runs.push_back(Run{range.location + i, j - i, painted[size_t(i)]});
        i = j;
    }
    return runs;
}

// The value of each token's type, asked of `valueOf` once per distinct type. The tokens of one list
// share their type strings (the bridge and the cache make one string per type), so a type is
// first looked for by the address of its characters, which needs no hashing of the text; only an
// address not met yet is looked up by the text. Valid for one list, whose strings stay alive.
template <class ValueOf> class TypeValues {
public:
    explicit TypeValues(ValueOf valueOf) : m_valueOf(std::move(valueOf)) {}

    int operator()(const HighlightToken& token) {
        const QChar* key = token.type.constData();
        Slot& slot = m_slots[(quintptr(key) >> 4) % kSlots];
        if (slot.key == key)
            return slot.value;
        auto it = m_byText.constFind(token.type);
        if (it == m_byText.constEnd())
            it = m_byText.insert(token.type, m_valueOf(token.type));
        slot = Slot{key, it.value()};
        return it.value();
    }

private:
    static constexpr size_t kSlots = 64;
    struct Slot {
        const QChar* key = nullptr;
        int value = -1;
    };
    ValueOf m_valueOf;
    std::array<Slot, kSlots> m_slots{};
    QHash<QString, int> m_byText;
};

QString rangesDescription(const QList<Range>& ranges) {
    QStringList parts;
    for (const Range& range : ranges)
        parts.append(rangeDescription(range));
    return u'(' + parts.join(QStringLiteral(", ")) + u')';
}

} // namespace

int TextDocumentHighlightingTarget::Layer::idFor(const QString& value) {
    const auto it = ids.constFind(value);
    if (it != ids.constEnd())
        return it.value();
    const int id = int(values.size());
    values.append(value);
    ids.insert(value, id);
    return id;
}

TextDocumentHighlightingTarget::TextDocumentHighlightingTarget(QTextDocument* document, QObject* parent)
    : QObject(parent), m_document(document) {
    if (document) {
        // A document reports its changes only once it has a layout; a view installs its own
        // first, anything else gets the default one here.
        document->documentLayout();
    }
    resynchronize(false);
    if (document) {
        connect(document, &QTextDocument::contentsChange, this,
                &TextDocumentHighlightingTarget::documentContentsChange);
    }
}

TextDocumentHighlightingTarget::~TextDocumentHighlightingTarget() = default;

qsizetype TextDocumentHighlightingTarget::documentLength() const {
    // The document always ends in one paragraph separator that is not part of its text.
    return m_document ? std::max(m_document->characterCount() - 1, 0) : 0;
}

QString TextDocumentHighlightingTarget::documentText(qsizetype from, qsizetype length) const {
    if (!m_document || length <= 0)
        return QString();
    QString text;
    if (length > 65536) {
        // A long piece (a whole-text command, a load) is read in one copy of the document's
        // text; a selection would gather it fragment by fragment, growing as it goes.
        // Cut in place: dropping the front of a string nobody shares moves no characters.
        text = m_document->toRawText();
        text.truncate(from + length);
        text.remove(0, from);
    } else {
        QTextCursor cursor(m_document);
        cursor.setPosition(int(from));
        cursor.setPosition(int(from + length), QTextCursor::KeepAnchor);
        text = cursor.selectedText();
    }
    // Blocks are separated by paragraph separators inside the document; the lexers and everyone
    // else see line breaks, one unit each, so offsets stay the document's.
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

void TextDocumentHighlightingTarget::resynchronize(bool clearFormats) {
    m_text = documentText(0, documentLength());
    m_colors.reset(m_text.size());
    m_colourWindows.clear();
    for (auto& entry : m_layers)
        entry.second.runs.reset(m_text.size());
    if (m_document && clearFormats) {
        for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
            if (QTextLayout* layout = block.layout(); layout && !layout->formats().isEmpty())
                layout->clearFormats();
        }
        m_document->markContentsDirty(0, m_document->characterCount());
    }
}

void TextDocumentHighlightingTarget::documentContentsChange(int from, int charsRemoved, int charsAdded) {
    const qsizetype oldLength = m_text.size();
    const qsizetype newLength = documentLength();
    // The document counts its final separator in changes that reach the end; what was removed
    // can only be what the text had, and what was added follows from the new length.
    const qsizetype location = std::clamp<qsizetype>(from, 0, oldLength);
    const qsizetype removed = std::clamp<qsizetype>(charsRemoved, 0, oldLength - location);
    const qsizetype added = newLength - (oldLength - removed);
    if (added < 0 || location + added > newLength || added > qsizetype(std::max(charsAdded, 0))) {
        // Not an edit of the text we hold: read it all again.
        resynchronize(true);
        notifyDidProcessEditing(Editing{true, Range{0, m_text.size()}});
        return;
    }

    const bool incoming = m_incomingText && removed == oldLength && added == newLength &&
                          m_incomingText->size() == added;
    QString inserted = incoming ? *m_incomingText : documentText(location, added);
    if (removed == added && QStringView(m_text).mid(location, removed) == inserted) {
        notifyDidProcessEditing(Editing{false, Range{location, added}});
        return;
    }

    if (removed == oldLength) {
        m_text = inserted; // a whole new text (a load): taken as read, not copied again
        // It is shared with whoever loaded it, so the first edit would copy all of it into fresh
        // memory while a key is handled. Copy it (with room to grow) once the load is done.
        if (!m_text.isDetached())
            QTimer::singleShot(0, this, [this] { m_text.reserve(m_text.size() + 1024); });
    } else if (added > 65536 && inserted.isDetached()) {
        // A long piece (a whole-text command) was cut from a copy of the whole text, which left
        // room before and after it: the unchanged ends go there, and nothing is copied twice.
        inserted.prepend(QStringView(m_text).left(location));
        inserted.append(QStringView(m_text).mid(location + removed));
        m_text = std::move(inserted);
    } else {
        m_text.replace(location, removed, inserted);
    }
    m_colors.replaceCharacters(location, removed, added);
    for (auto& entry : m_layers)
        entry.second.runs.replaceCharacters(location, removed, added);
    // The edited block keeps its formats where they were and the blocks the edit made (the text
    // after an inserted line break among them) start without any: all of them get the colours
    // that moved with the text. With no colours at all only the edited block can be stale.
    if (m_colors.runs().empty())
        refreshFormats(location, location);
    else
        refreshFormats(location, location + added + 1);
    notifyDidProcessEditing(Editing{true, Range{location, added}});
}

void TextDocumentHighlightingTarget::setDocumentText(const QString& text) {
    if (!m_document)
        return;
    // What the document changes as it takes a plain text: line ends and paragraph separators
    // become its block separators (read back as line feeds), frame markers are its own.
    const bool storedAsIs = std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'\r' || u == QChar::ParagraphSeparator || u == 0xFDD0 || u == 0xFDD1;
    });
    if (storedAsIs)
        m_incomingText = text;
    m_document->setPlainText(text);
    m_incomingText.reset();
}

void TextDocumentHighlightingTarget::refreshFormats(qsizetype from, qsizetype to) {
    if (!m_document)
        return;
    QTextBlock block = m_document->findBlock(int(std::clamp<qsizetype>(from, 0, m_text.size())));
    if (!block.isValid())
        return;
    // Only blocks whose formats change are touched: a pass over an unchanged text (the full pass
    // after an edit, a cache hit) keeps the lines of every other block as they are laid out.
    qsizetype dirtyStart = -1;
    qsizetype dirtyEnd = -1;
    const std::vector<Run>& runs = m_colors.runs();
    size_t next = m_colors.firstRunEndingAfter(block.position());
    // One list for every block; it is only copied into the blocks that change.
    QList<QTextLayout::FormatRange> formats;
    bool first = true;
    for (; block.isValid() && (first || block.position() < to); block = block.next(), first = false) {
        const qsizetype start = block.position();
        const qsizetype end = start + block.length() - 1;
        formats.clear();
        while (next < runs.size() && runs[next].end() <= start)
            ++next;
        // What of the block shows colours: all of it, or for a long line the part around the view.
        qsizetype shownStart = start;
        qsizetype shownEnd = end;
        size_t i = next;
        // (Asked only when the block has colours: where the view looks may need a layout.)
        if (end - start > longBlockLength && next < runs.size() && runs[next].location < end) {
            const Range window = colourWindow(block);
            shownStart = window.location;
            shownEnd = window.end();
            while (i < runs.size() && runs[i].end() <= shownStart)
                ++i;
        }
        for (; i < runs.size() && runs[i].location < shownEnd; ++i) {
            const qsizetype runStart = std::max(runs[i].location, shownStart);
            const qsizetype runEnd = std::min(runs[i].end(), shownEnd);
            formats.append(QTextLayout::FormatRange{int(runStart - start), int(runEnd - runStart),
                                                    m_formats.at(runs[i].value)});
        }
        QTextLayout* layout = block.layout();
        if (!layout || layout->formats() == formats)
            continue;
        layout->setFormats(formats);
        if (dirtyStart < 0)
            dirtyStart = start;
        dirtyEnd = start + block.length();
    }
    // Setting formats drops a block's lines; this lays them out again (or lets the view do it when
    // it next paints) without touching the contents or the undo stack.
    if (dirtyStart >= 0)
        m_document->markContentsDirty(int(dirtyStart), int(dirtyEnd - dirtyStart));
}

Range TextDocumentHighlightingTarget::colourWindow(const QTextBlock& block) {
    const qsizetype start = block.position();
    const qsizetype end = start + block.length() - 1;
    const auto clipped = [start, end](qsizetype from, qsizetype to) {
        from = std::clamp(from, start, end);
        return Range{from, std::clamp(to, from, end) - from};
    };
    const QTextLayout* layout = block.layout();
    const auto kept = m_colourWindows.find(layout);
    // The part of the block in view; a block out of view keeps the part it has (none yet: its
    // start).
    qsizetype seenStart = start;
    qsizetype seenEnd = start;
    const std::optional<Range> visible = visibleCharacterRange();
    if (visible && visible->location <= end && visible->end() >= start) {
        seenStart = std::max(visible->location, start);
        seenEnd = std::min(visible->end(), end);
    } else if (kept != m_colourWindows.end()) {
        return clipped(kept->second.location, kept->second.end());
    }
    // Kept while the view stays at least half a margin inside it, so that scrolling lays the
    // line out again only every so often.
    if (kept != m_colourWindows.end()) {
        const Range needed =
            clipped(seenStart - longBlockColourMargin / 2, seenEnd + longBlockColourMargin / 2);
        const Range window = clipped(kept->second.location, kept->second.end());
        if (window.location <= needed.location && window.end() >= needed.end())
            return window;
    }
    const Range window = clipped(seenStart - longBlockColourMargin, seenEnd + longBlockColourMargin);
    m_colourWindows[layout] = window;
    return window;
}

void TextDocumentHighlightingTarget::visibleRangeDidChange() {
    if (!m_document)
        return;
    const std::optional<Range> visible = visibleCharacterRange();
    if (!visible)
        return;
    for (QTextBlock block = m_document->findBlock(int(std::clamp<qsizetype>(visible->location, 0, m_text.size())));
         block.isValid() && block.position() <= visible->end(); block = block.next()) {
        if (block.length() - 1 <= longBlockLength)
            continue;
        const auto kept = m_colourWindows.find(block.layout());
        const std::optional<Range> before =
            kept != m_colourWindows.end() ? std::optional<Range>(kept->second) : std::nullopt;
        if (colourWindow(block) != before)
            refreshFormats(block.position(), block.position());
    }
}

QColor TextDocumentHighlightingTarget::assignedColorAt(qsizetype index) const {
    const std::optional<Run> run = m_colors.runAt(index);
    if (!run || run->value < 0 || run->value >= m_formats.size())
        return QColor();
    return m_formats.at(run->value).foreground().color();
}

int TextDocumentHighlightingTarget::colorId(const QColor& color) {
    if (!color.isValid())
        return -1;
    const quint64 key = color.rgba64();
    const auto it = m_formatIds.constFind(key);
    if (it != m_formatIds.constEnd())
        return it.value();
    QTextCharFormat format;
    format.setForeground(color);
    const int id = int(m_formats.size());
    m_formats.append(format);
    m_formatIds.insert(key, id);
    return id;
}

TextDocumentHighlightingTarget::Layer& TextDocumentHighlightingTarget::layer(const QString& key) {
    auto it = m_layers.find(key);
    if (it == m_layers.end())
        it = m_layers.emplace(key, Layer{AttributeRuns(m_text.size()), {}, {}}).first;
    return it->second;
}

std::optional<Range> TextDocumentHighlightingTarget::visibleCharacterRange() const {
    return m_visibleRangeProvider ? m_visibleRangeProvider() : std::nullopt;
}

void TextDocumentHighlightingTarget::apply(const QList<HighlightToken>& tokens, Range affectedRange) {
    if (!m_document)
        return;
    const Range range = clippedToText(affectedRange, m_text.size());
    const std::shared_ptr<const TokenColorProvider> theme = TokenColorProvider::current();
    const int foreground = colorId(theme->foregroundColor());
    // Themes resolve a type through its prefixes; each type of the pass is asked once.
    TypeValues colorOf([&](const QString& type) { return colorId(theme->colorForLexicalClass(type)); });
    if (!range.isEmpty()) {
        m_colors.setRuns(range, runsFromTokens(tokens, range, foreground, colorOf));
        refreshFormats(range.location, range.end());
    }
    QY_LOG(verbose, editor,
           QStringLiteral("Syntax highlighting applied for range ") + rangeDescription(affectedRange));
}

void TextDocumentHighlightingTarget::invalidateTheme() {
    if (!m_document || m_text.isEmpty())
        return;
    const auto found = m_layers.find(QYTokenTypeAttributeKey);
    if (found == m_layers.end())
        return;
    const Layer& types = found->second;
    const std::shared_ptr<const TokenColorProvider> theme = TokenColorProvider::current();
    std::vector<int> typeColors(size_t(types.values.size()), -2);
    std::vector<Run> recoloured;
    recoloured.reserve(types.runs.runs().size());
    for (const Run& run : types.runs.runs()) {
        int& color = typeColors[size_t(run.value)];
        if (color == -2)
            color = colorId(theme->colorForLexicalClass(types.values.at(run.value)));
        if (color >= 0)
            recoloured.push_back(Run{run.location, run.length, color});
    }
    if (recoloured.empty())
        return;
    m_colors.overlay(recoloured);
    refreshFormats(recoloured.front().location, recoloured.back().end());
}

void TextDocumentHighlightingTarget::updateTemporaryAttributes(const QList<HighlightToken>& tokens,
                                                               Range affectedRange, const QString& key) {
    beginEditingTemporaryAttributes();
    Layer& target = layer(key);
    const Range range = clippedToText(affectedRange, m_text.size());
    TypeValues idOf([&](const QString& type) { return target.idFor(type); });
    target.runs.setRuns(range, runsFromTokens(tokens, range, -1, idOf));
    endEditingTemporaryAttributes();
    QY_LOG(verbose, editor,
           QStringLiteral("Temporary attributes ") + key + QStringLiteral(" updated for range ") +
               rangeDescription(affectedRange));
}

void TextDocumentHighlightingTarget::addTemporaryAttribute(const QList<Range>& ranges, const QString& key,
                                                           const QString& value) {
    beginEditingTemporaryAttributes();
    Layer& target = layer(key);
    const int id = target.idFor(value);
    for (const Range& range : ranges) {
        const Range clipped = clippedToText(range, m_text.size());
        if (!clipped.isEmpty())
            target.runs.overlay({Run{clipped.location, clipped.length, id}});
    }
    endEditingTemporaryAttributes();
    QY_LOG(verbose, editor,
           QStringLiteral("Temporary attribute ") + key + u'=' + value +
               QStringLiteral(" added for ranges ") + rangesDescription(ranges));
}

std::optional<Range> TextDocumentHighlightingTarget::temporaryAttributeRange(const QString& key,
                                                                             qsizetype index) const {
    if (index < 0 || index >= m_text.size())
        return std::nullopt;
    const auto found = m_layers.find(key);
    if (found == m_layers.end())
        return std::nullopt;
    const std::optional<Run> run = found->second.runs.runAt(index);
    if (!run)
        return std::nullopt;
    return Range{run->location, run->length};
}

std::optional<QString> TextDocumentHighlightingTarget::temporaryAttribute(const QString& key,
                                                                          qsizetype index) const {
    const auto found = m_layers.find(key);
    if (found == m_layers.end())
        return std::nullopt;
    const std::optional<Run> run = found->second.runs.runAt(index);
    if (!run)
        return std::nullopt;
    return found->second.values.at(run->value);
}

QColor TextDocumentHighlightingTarget::textColorAt(qsizetype index) const {
    if (!m_document || index < 0 || index >= m_text.size())
        return QColor();
    const QTextBlock block = m_document->findBlock(int(index));
    const QTextLayout* layout = block.isValid() ? block.layout() : nullptr;
    if (!layout)
        return QColor();
    const qsizetype offset = index - block.position();
    QColor color;
    // Later ranges are drawn over earlier ones.
    for (const QTextLayout::FormatRange& range : layout->formats()) {
        if (range.start <= offset && offset < range.start + range.length &&
            range.format.hasProperty(QTextFormat::ForegroundBrush))
            color = range.format.foreground().color();
    }
    return color;
}
