#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

// The arithmetic of keeping the editor and the preview scrolled in step, apart from any view, so
// that it can be checked on made-up geometry. Lines are 0-based; element indexes count the
// preview's visible top-level elements.
namespace scrollsync {

using Map = QMap<qint64, qint64>;

// A preview element's place in the document (CSS pixels).
struct ElementGeometry {
    double offsetTop = 0;
    double offsetHeight = 0;
};

// Whether a content report drops the maps and rebuilds at once (rather than 2 s after typing):
// a load that is not incremental, or a length change of more than 100 UTF-16 units.
bool shouldInvalidate(bool isIncremental, qsizetype lastTextLength, qsizetype newTextLength);

// Number of line feeds before `index` in `text` (the line of that character).
qint64 lineOfCharacter(const QString& text, qsizetype index);

// Editor → preview: where the preview's top goes for the editor's top line `topLine`. `endValue`
// stands for line `maxLine` when no mapped line follows the top line. Nothing when the map is
// empty or names an element the preview does not have.
std::optional<double> previewTargetForLine(const Map& scrollMap, qint64 topLine, qint64 maxLine,
                                           const QList<ElementGeometry>& roots, double endValue);

// The direction rule: a view never moves against the direction the other one moved in. `target`
// and `current` are the follower's new and present offsets, `y` and `previous` the leader's.
bool followsDirection(double target, double current, double y, double previous);

// Preview → editor: the line region of the first element still visible below the preview's top
// `y`, and how much of it is visible (1 when its top is at the edge). The last mapped element runs
// to the last line, and an element after it stands for the last line.
struct EditorAnchor {
    qint64 startLine = 0;
    qint64 endLine = 0;
    double ratio = 1;
};
std::optional<EditorAnchor> editorAnchorForOffset(const Map& reverseMap, const QList<ElementGeometry>& roots,
                                                  double y, qint64 maxLine);

// Where a line of the editor's text begins and how many characters it has before its line feed.
struct LineExtent {
    qsizetype position = 0;
    qsizetype length = 0;
};

// The characters of lines start…end: the first character of `start`, and the last character of
// the region that is not a line feed (or start − 1, not below 0, when all are line feeds). Only
// the lines of the region are looked at, through `line`: the preview asks this at every scroll
// step, and the editor's text is not copied for it.
std::pair<qsizetype, qsizetype> characterSpanForLines(qint64 startLine, qint64 endLine,
                                                      const std::function<LineExtent(qint64 line)>& line);

// Editor target between the tops of the first and last characters of the region.
inline double editorTarget(double yStart, double yEnd, double ratio) {
    return yStart + (1 - ratio) * (yEnd - yStart);
}

} // namespace scrollsync
