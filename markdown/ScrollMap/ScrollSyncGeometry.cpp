/*
 * Holds the arithmetic that keeps editor and preview scrolled together, as functions without
 * state. Towards the preview, a top line becomes an offset by interpolating between mapped lines;
 * towards the editor, an offset becomes a range of lines with a ratio, and that range becomes a
 * span of characters. Two further tests tell when a text change is too large and whether a target
 * agrees with the direction of scrolling.
 */
#include "markdown/ScrollMap/ScrollSyncGeometry.h"

#include <cmath>

namespace scrollsync {

bool shouldInvalidate(bool isIncremental, qsizetype lastTextLength, qsizetype newTextLength) {
    // A change of exactly 100 characters is still tolerated: 1000 to 1100 keeps, 1000 to 1101
    // invalidates.
    return !isIncremental || std::llabs(qint64(newTextLength) - qint64(lastTextLength)) > 100;
}

qint64 lineOfCharacter(const QString& text, qsizetype index) {
    return QStringView(text).left(std::min(index, text.size())).count(QLatin1Char('\n'));
}

std::optional<double> previewTargetForLine(const Map& scrollMap, qint64 topLine, qint64 maxLine,
                                           const QList<ElementGeometry>& roots, double endValue) {
    if (scrollMap.isEmpty())
        return std::nullopt;
    // The anchor before: the last mapped line at or above the top line (line 0 always is one).
    auto before = scrollMap.upperBound(topLine);
    // Without this test, stepping back from the first entry would leave the map.
    if (before == scrollMap.cbegin())
        return std::nullopt;
    --before;
    const qint64 j = before.key();
    const qint64 a = before.value();
    if (a < 0 || a >= roots.size())
        return std::nullopt;
    const double p = roots[a].offsetTop;
    qint64 o = maxLine;
    std::optional<double> q;
    if (topLine <= maxLine) {
        // upperBound and lowerBound differ on a mapped line: there both anchors become the same
        // entry, and the element's own offset is returned below.
        auto after = scrollMap.lowerBound(topLine);
        if (after != scrollMap.cend() && after.key() <= maxLine) {
            o = after.key();
            if (after.value() < 0 || after.value() >= roots.size())
                return std::nullopt;
            q = roots[after.value()].offsetTop;
        }
    }
    if (!q)
        q = endValue;
    // Also keeps the division below from having a zero divisor.
    if (o == j)
        return p;
    return p + double(topLine - j) * (*q - p) / double(o - j);
}

bool followsDirection(double target, double current, double y, double previous) {
    // An unchanged position counts as not moving down, so a target further down is then refused. A
    // target equal to the current offset passes either way.
    const bool movedDown = y > previous;
    if (target > current && !movedDown)
        return false;
    if (target < current && movedDown)
        return false;
    return true;
}

std::optional<EditorAnchor> editorAnchorForOffset(const Map& reverseMap, const QList<ElementGeometry>& roots,
                                                  double y, qint64 maxLine) {
    if (reverseMap.isEmpty() || roots.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    for (; i < roots.size(); ++i)
        if (roots[i].offsetTop + roots[i].offsetHeight - y > 0)
            break;
    if (i == roots.size())
        return std::nullopt;
    // The share of the element still below y: top 100, height 200 and y 150 give 0.75. It exceeds
    // 1 when y lies above the element's top, and up to one full height above is accepted.
    const double ratio = (roots[i].offsetTop + roots[i].offsetHeight - y) / roots[i].offsetHeight;
    if (!(ratio <= 2)) // an element of height 0 gives an infinite ratio
        return std::nullopt;
    // What comes after the last mapped element (the footnotes, gathered at the end of the page
    // whatever the lines they are written on) stands for the end of the text, and so does the
    // rest of the text for the last mapped element.
    const qint64 lastMapped = reverseMap.lastKey();
    if (i > lastMapped)
        return maxLine >= 0 ? std::optional(EditorAnchor{maxLine, maxLine, ratio}) : std::nullopt;
    const auto start = reverseMap.constFind(i);
    if (start == reverseMap.cend())
        return std::nullopt;
    qint64 end = 0;
    const auto next = reverseMap.constFind(i + 1);
    if (next != reverseMap.cend())
        end = next.value() - 1;
    else if (i != lastMapped)
        return std::nullopt;
    else
        end = maxLine;
    if (start.value() < 0 || start.value() > maxLine || end < 0 || end > maxLine || start.value() > end)
        return std::nullopt;
    return EditorAnchor{start.value(), end, ratio};
}

std::pair<qsizetype, qsizetype> characterSpanForLines(qint64 startLine, qint64 endLine,
                                                      const std::function<LineExtent(qint64 line)>& line) {
    const qsizetype s = line(startLine).position;
    // Walks back over empty lines at the end of the range. The second value is the index of the
    // last character itself: position 10 and length 5 give 14.
    for (qint64 n = endLine; n >= startLine; --n) {
        const LineExtent extent = line(n);
        if (extent.length > 0)
            return {s, extent.position + extent.length - 1};
    }
    // When no line has text, the end falls one before the start, as in 10 and 9, but never below
    // 0.
    return {s, std::max<qsizetype>(s - 1, 0)};
}

} // namespace scrollsync
