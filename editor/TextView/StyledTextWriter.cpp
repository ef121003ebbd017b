/*
 * Collects coloured runs and renders them as RTF, HTML or plain text on demand. append() builds
 * the run list; the three output methods read it without changing it, so they can be called in any
 * order and repeatedly. Both marked-up forms pass the run texts through an escaping helper first,
 * and leave a run with an invalid colour in the reader's default one.
 */
#include "editor/TextView/StyledTextWriter.h"

#include <cmath>

// A size of zero or less becomes 12 points.
StyledTextWriter::StyledTextWriter(const QString& fontFamily, double pointSize)
    : m_fontFamily(fontFamily), m_pointSize(pointSize > 0 ? pointSize : 12) {}

void StyledTextWriter::append(const QString& text, const QColor& color) {
    if (text.isEmpty())
        return;
    if (!m_runs.isEmpty() && m_runs.last().color == color) {
        m_runs.last().text += text;
        return;
    }
    m_runs.append(Run{text, color});
}

namespace {

// RTF is 7-bit: everything beyond ASCII goes as \uN with a "?" for readers without Unicode, N
// being the signed 16-bit UTF-16 unit (so a character outside the BMP is two of them).
void appendRtfText(QByteArray& out, const QString& text) {
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        switch (unit) {
        case u'\\':
            out += "\\\\";
            break;
        case u'{':
            out += "\\{";
            break;
        case u'}':
            out += "\\}";
            break;
        // With carriage returns dropped below, CR LF gives a single \par.
        case u'\n':
            out += "\\par\n";
            break;
        case u'\t':
            out += "\\tab ";
            break;
        case u'\r':
            break;
        default:
            if (unit >= 0x20 && unit < 0x80)
                out += char(unit);
            else if (unit >= 0x80)
                out += "\\u" + QByteArray::number(qint16(unit)) + '?';
            break; // other control characters have no place in RTF text
        }
    }
}

// The font's name inside the font table: braces, backslashes and the terminating semicolon
// would end or break the entry.
QByteArray rtfFontName(const QString& family) {
    QByteArray out;
    appendRtfText(out, QString(family).remove(u';'));
    return out.isEmpty() ? QByteArrayLiteral("Courier") : out;
}

QString htmlEscaped(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1StringView("&amp;");
            break;
        case u'<':
            out += QLatin1StringView("&lt;");
            break;
        case u'>':
            out += QLatin1StringView("&gt;");
            break;
        case u'"':
            out += QLatin1StringView("&quot;");
            break;
        case u'\r':
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Strips what could close the quoted name, the declaration or the tag. An ampersand may stay,
// since html() escapes the result.
QString cssFontFamily(const QString& family) {
    QString name = family;
    name.remove(u'"').remove(u'\'').remove(u';').remove(u'<').remove(u'>').remove(u'\\');
    return name.isEmpty() ? QStringLiteral("monospace") : u'\'' + name + QStringLiteral("', monospace");
}

} // namespace

// The colour table has to precede the text, so a first pass gathers the distinct colours and a
// second writes the runs with their positions. Red, blue, red gives a table of two and \cf1, \cf2,
// \cf1; the table's leading semicolon is entry 0, the default colour.
QByteArray StyledTextWriter::rtf() const {
    QList<QColor> colors;
    for (const Run& run : m_runs) {
        if (run.color.isValid() && !colors.contains(run.color))
            colors.append(run.color);
    }
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\fmodern\\fcharset0 " +
                     rtfFontName(m_fontFamily) + ";}}\n{\\colortbl;";
    for (const QColor& color : colors) {
        const QColor rgb = color.toRgb();
        out += "\\red" + QByteArray::number(rgb.red()) + "\\green" + QByteArray::number(rgb.green()) +
               "\\blue" + QByteArray::number(rgb.blue()) + ';';
    }
    // \fs counts half points: 12.5 points is written as 25.
    out += "}\n\\f0\\fs" + QByteArray::number(qRound(m_pointSize * 2)) + ' ';
    for (const Run& run : m_runs) {
        // \cf0 is the reader's default colour.
        const qsizetype index = run.color.isValid() ? colors.indexOf(run.color) + 1 : 0;
        out += "\\cf" + QByteArray::number(index) + ' ';
        appendRtfText(out, run.text);
    }
    out += '}';
    return out;
}

QString StyledTextWriter::html() const {
    QString out = QStringLiteral("<meta charset=\"utf-8\"><pre style=\"font-family: %1; font-size: %2pt;\">")
                      .arg(htmlEscaped(cssFontFamily(m_fontFamily)))
                      .arg(m_pointSize);
    for (const Run& run : m_runs) {
        // Both values go into one arg() call, so a %1 or %2 inside the text isn't taken for a
        // placeholder.
        if (run.color.isValid())
            out += QStringLiteral("<span style=\"color: %1;\">%2</span>")
                       .arg(run.color.toRgb().name(QColor::HexRgb), htmlEscaped(run.text));
        else
            out += htmlEscaped(run.text);
    }
    out += QLatin1StringView("</pre>");
    return out;
}

// Carriage returns survive here, unlike in the two marked-up forms.
QString StyledTextWriter::plainText() const {
    QString out;
    for (const Run& run : m_runs)
        out += run.text;
    return out;
}
