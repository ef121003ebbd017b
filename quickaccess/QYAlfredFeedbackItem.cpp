/*
 * Turns one search result into an `<item>` element by appending to a string the caller owns.
 * appendXMLRepresentation does the work: attributes first, then the child elements, with text
 * values going through appendXMLEscaped. The two functions that return a string wrap the appending
 * ones with a fresh buffer. An optional field that is unset leaves its attribute or element out,
 * while title and subtitle are written even when empty.
 */
#include "quickaccess/QYAlfredFeedbackItem.h"

void QYAlfredFeedbackItem::appendXMLEscaped(QString& out, const QString& text) {
    // One pass gives what the five replacements in turn give: an "&" is replaced first, so no
    // entity made later is escaped again.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'\'':
            out += QLatin1String("&apos;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        default:
            out += c;
        }
    }
}

QString QYAlfredFeedbackItem::XMLEscapedString(const QString& text) {
    QString out;
    // The unescaped length is a lower bound, since an entity is longer than its character: "a&b"
    // has 3 characters and becomes "a&amp;b" with 7, so the string may still grow.
    out.reserve(text.size());
    appendXMLEscaped(out, text);
    return out;
}

void QYAlfredFeedbackItem::appendXMLRepresentation(QString& out) const {
    const auto yesNo = [](bool value) { return value ? QLatin1String("yes") : QLatin1String("no"); };
    const auto attribute = [&out](QLatin1String name, const QString& value) {
        out += QLatin1Char(' ');
        out += name;
        out += QLatin1String("=\"");
        appendXMLEscaped(out, value);
        out += QLatin1Char('"');
    };
    out += QLatin1String("<item");
    if (uid)
        attribute(QLatin1String("uid"), *uid);
    // Three states: unset writes nothing, true writes valid="yes" and false writes valid="no".
    if (valid)
        attribute(QLatin1String("valid"), yesNo(*valid));
    if (autocomplete)
        attribute(QLatin1String("autocomplete"), *autocomplete);
    if (type)
        attribute(QLatin1String("type"), *type);
    // An XML parser turns a raw line break inside an attribute value into a space, so an argument
    // such as "a\nb" is written further down as an `<arg>` element, which keeps its lines. An
    // argument gets one form or the other, not both.
    const bool multiline = argument && argument->contains(QLatin1Char('\n'));
    if (argument && !multiline)
        attribute(QLatin1String("arg"), *argument);
    out += QLatin1Char('>');

    const auto element = [&out](QLatin1String name, const QString& text, const QString& attributes = QString()) {
        out += QLatin1Char('<');
        out += name;
        out += attributes;
        out += QLatin1Char('>');
        appendXMLEscaped(out, text);
        out += QLatin1String("</");
        out += name;
        out += QLatin1Char('>');
    };
    element(QLatin1String("title"), title);
    element(QLatin1String("subtitle"), subtitle);
    // The two file flags are attributes of the icon element, so without an icon they are not
    // written even when set.
    if (icon) {
        QString attributes;
        if (fileicon)
            attributes += QStringLiteral(" fileicon=\"%1\"").arg(yesNo(*fileicon));
        if (fileType)
            attributes += QStringLiteral(" filetype=\"%1\"").arg(yesNo(*fileType));
        element(QLatin1String("icon"), *icon, attributes);
    }
    if (multiline)
        element(QLatin1String("arg"), *argument);
    // The text members are references to this item's own strings, so the table copies none of
    // them. Its order is the order of the subtitles in the output.
    const struct {
        const char* modifier;
        const QString& text;
    } modifiers[] = {{"shift", subShift}, {"fn", subFn}, {"ctrl", subCtrl}, {"alt", subAlt}, {"cmd", subCmd}};
    for (const auto& modifier : modifiers) {
        if (modifier.text.isEmpty())
            continue;
        // Escaped like every other value: a folder or an action title may hold "<" or "&".
        out += QLatin1String("<subtitle mod=\"");
        out += QLatin1String(modifier.modifier);
        out += QLatin1String("\">");
        appendXMLEscaped(out, modifier.text);
        out += QLatin1String("</subtitle>");
    }
    out += QLatin1String("</item>");
}

QString QYAlfredFeedbackItem::xmlRepresentation() const {
    QString out;
    appendXMLRepresentation(out);
    return out;
}
