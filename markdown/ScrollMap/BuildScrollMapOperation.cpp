/*
 * Renders the text with source positions, reads the top-level elements from the HTML and turns
 * their end lines into the two maps. main() runs these steps in order and looks for cancellation
 * between them, so a renderer already called is not interrupted. The maps are stored together at
 * the very end: a cancelled run or a failed rendering leaves both absent.
 */
#include "markdown/ScrollMap/BuildScrollMapOperation.h"

#include "editor/Python/QYPythonKit.h"
#include "markdown/ScrollMap/QYHTMLParser.h"

#include <limits>

BuildScrollMapOperation::BuildScrollMapOperation(const QString& string)
    : BuildScrollMapOperation(string, [](const QString& text) {
          return QYPythonKit::shared().parseMarkdownWithSourceMap(text);
      }) {}

BuildScrollMapOperation::BuildScrollMapOperation(const QString& string, SourceMapRenderer renderer)
    : m_string(string), m_renderer(std::move(renderer)) {}

// Accepts an optional sign followed by decimal digits and nothing else: an empty text, a lone
// sign, a space or a value outside 64 bits gives nothing.
std::optional<qint64> BuildScrollMapOperation::parseSourcepos(const QString& value) {
    qsizetype i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == QLatin1Char('+') || value[i] == QLatin1Char('-'))) {
        negative = value[i] == QLatin1Char('-');
        ++i;
    }
    if (i == value.size())
        return std::nullopt;
    // Accumulated as a negative number so that the smallest 64-bit value still fits.
    qint64 result = 0;
    for (; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying, since signed overflow is undefined. With -922337203685477580
        // so far, a next digit 8 just reaches the smallest value and passes; a 9 is refused.
        if (result < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        result = result * 10 - digit;
    }
    if (!negative) {
        // The smallest value has no positive counterpart, so 9223372036854775808 is refused while
        // the same digits with a minus sign are accepted.
        if (result == std::numeric_limits<qint64>::min())
            return std::nullopt;
        result = -result;
    }
    return result;
}

QList<BuildScrollMapOperation::Element> BuildScrollMapOperation::elementsFromHTML(const QString& html) {
    QList<Element> elements;
    const QList<QYHTMLNode> nodes = QYHTMLParser(html).rootNodes();
    for (const QYHTMLNode& node : nodes) {
        // Text between elements must not count, because the maps use positions in this list as
        // element numbers.
        if (node.tag() == QLatin1String("text"))
            continue;
        const QMap<QString, QString> attributes = node.attributes();
        Element element;
        element.tag = node.tag();
        const auto pos = attributes.constFind(QStringLiteral("data-sourcepos"));
        if (pos != attributes.constEnd())
            element.sourcepos = parseSourcepos(*pos);
        element.isPlaceholder = attributes.value(QStringLiteral("data-sourcepos-placeholder")) == QLatin1String("true");
        elements.append(element);
    }
    return elements;
}

std::pair<BuildScrollMapOperation::Map, BuildScrollMapOperation::Map>
BuildScrollMapOperation::buildMaps(QList<Element> elements) {
    // A placeholder stands for the element before it; values are read as they were before this pass.
    const QList<Element> original = elements;
    for (qsizetype i = 0; i + 1 < original.size(); ++i)
        if (original[i + 1].isPlaceholder)
            elements[i].sourcepos = original[i + 1].sourcepos;
    elements.removeIf([](const Element& element) { return element.isPlaceholder; });
    Map scrollMap{{0, 0}};
    Map reverseMap{{0, 0}};
    for (qsizetype i = 0; i + 1 < elements.size(); ++i) {
        if (const std::optional<qint64> s = elements[i].sourcepos) {
            scrollMap.insert(*s + 1, i + 1);
            reverseMap.insert(i + 1, *s + 1);
        }
    }
    return {scrollMap, reverseMap};
}

void BuildScrollMapOperation::main() {
    if (isCancelled())
        return;
    const std::optional<QString> html = m_renderer(m_string);
    if (!html)
        return;
    const QList<Element> elements = isCancelled() ? QList<Element>() : elementsFromHTML(*html);
    if (isCancelled())
        return;
    auto [scrollMap, reverseMap] = buildMaps(elements);
    m_scrollMap = scrollMap;
    m_reverseMap = reverseMap;
}
