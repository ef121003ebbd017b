#pragma once

#include "platform/foundation/OperationQueue.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

// Builds the two maps between a Markdown text's lines (0-based, counted by line feeds) and the
// top-level elements of its preview: the scroll map (line → element that begins there) and the
// reverse map (element → its first line). The text is rendered again with source positions, the
// body's direct children are read, and their "data-sourcepos" values (the last line of each
// element's region) become the maps. Cancelling leaves both maps absent.
class BuildScrollMapOperation : public platform::Operation {
public:
    using Map = QMap<qint64, qint64>;
    using SourceMapRenderer = std::function<std::optional<QString>(const QString& markdown)>;

    struct Element {
        QString tag;
        bool isPlaceholder = false;
        std::optional<qint64> sourcepos;
        bool operator==(const Element&) const = default;
    };

    // Renders through the Python bridge.
    explicit BuildScrollMapOperation(const QString& string);
    BuildScrollMapOperation(const QString& string, SourceMapRenderer renderer);

    QString string() const { return m_string; }
    // Read after the operation has finished.
    std::optional<Map> scrollMap() const { return m_scrollMap; }
    std::optional<Map> reverseMap() const { return m_reverseMap; }

    // The steps of main(), for tests and the benchmark.
    static QList<Element> elementsFromHTML(const QString& html);
    static std::optional<qint64> parseSourcepos(const QString& value);
    static std::pair<Map, Map> buildMaps(QList<Element> elements);

protected:
    void main() override;

private:
    QString m_string;
    SourceMapRenderer m_renderer;
    std::optional<Map> m_scrollMap;
    std::optional<Map> m_reverseMap;
};
