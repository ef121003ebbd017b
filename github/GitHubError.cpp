/*
 * Builds the two written forms of a sign-in error and the text helpers they rest on. The short
 * form is the bare case name, or "API_" and the error's name for an API error; the long form looks
 * like a call with labelled values. Texts in the long form pass through quotedLiteral, so a line
 * break or quotation mark inside a message cannot upset the layout. The map and number helpers
 * write in the same literal style.
 */
#include "github/GitHubError.h"

#include <charconv>

// The private constructor takes a kind and texts but no interval, so the interval is set
// afterwards. The defaulted comparison includes it: two slowDown errors with different intervals
// are unequal.
GitHubError GitHubError::slowDown(std::optional<double> newInterval) {
    GitHubError error(Kind::slowDown);
    error.m_newInterval = newInterval;
    return error;
}

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a Kind left out
// here. A value outside the enum gives a null string.
QString caseName(GitHubError::Kind kind) {
    switch (kind) {
    case GitHubError::Kind::transportError:
        return QStringLiteral("transportError");
    case GitHubError::Kind::invalidResponseFormat:
        return QStringLiteral("invalidResponseFormat");
    case GitHubError::Kind::incompleteResponse:
        return QStringLiteral("incompleteResponse");
    case GitHubError::Kind::APIError:
        return QStringLiteral("APIError");
    case GitHubError::Kind::slowDown:
        return QStringLiteral("slowDown");
    case GitHubError::Kind::unableToAccessKeychain:
        return QStringLiteral("unableToAccessKeychain");
    case GitHubError::Kind::unknown:
        return QStringLiteral("unknown");
    case GitHubError::Kind::authorizationPending:
        return QStringLiteral("authorizationPending");
    case GitHubError::Kind::expiredToken:
        return QStringLiteral("expiredToken");
    case GitHubError::Kind::accessDenied:
        return QStringLiteral("accessDenied");
    }
    return QString();
}

QString labelOfFirstValue(GitHubError::Kind kind) {
    switch (kind) {
    case GitHubError::Kind::invalidResponseFormat:
        return QStringLiteral("raw");
    case GitHubError::Kind::incompleteResponse:
        return QStringLiteral("missing");
    case GitHubError::Kind::APIError:
        return QStringLiteral("name");
    default:
        return QStringLiteral("message");
    }
}

} // namespace

QString GitHubError::description() const {
    if (m_kind == Kind::APIError)
        return QStringLiteral("API_") + m_first;
    return caseName(m_kind);
}

QString GitHubError::textualForm() const {
    switch (m_kind) {
    case Kind::authorizationPending:
    case Kind::expiredToken:
    case Kind::accessDenied:
        return caseName(m_kind);
    case Kind::slowDown:
        return QStringLiteral("slowDown(newInterval: %1)")
            .arg(m_newInterval ? QStringLiteral("Optional(%1)").arg(shortestDecimal(*m_newInterval))
                               : QStringLiteral("nil"));
    case Kind::APIError:
        // The two-value arg() fills both places in one pass, so a "%2" inside the name stays as it
        // is.
        return QStringLiteral("APIError(name: %1, info: %2)")
            .arg(quotedLiteral(m_first), quotedLiteral(m_second));
    default:
        return QStringLiteral("%1(%2: %3)")
            .arg(caseName(m_kind), labelOfFirstValue(m_kind), quotedLiteral(m_first));
    }
}

QString quotedLiteral(const QString& text) {
    QString result = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            result += QStringLiteral("\\\"");
            break;
        case u'\'':
            result += QStringLiteral("\\'");
            break;
        case u'\\':
            result += QStringLiteral("\\\\");
            break;
        case u'\n':
            result += QStringLiteral("\\n");
            break;
        case u'\r':
            result += QStringLiteral("\\r");
            break;
        case u'\t':
            result += QStringLiteral("\\t");
            break;
        case u'\0':
            result += QStringLiteral("\\0");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                result += QStringLiteral("\\u{%1}").arg(QString::number(c.unicode(), 16).toUpper());
            else
                result += c;
        }
    }
    return result + u'"';
}

QString shortestDecimal(double value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    // to_chars writes no terminating zero, so the length comes from the end pointer.
    QString text = QString::fromLatin1(buffer, end - buffer);
    // 10 comes out as "10" and gains ".0"; 0.1 has a point, 1e+30 an exponent, and "nan" and "inf"
    // an "n", so they stay as they are.
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

QString textualFormOfMap(const QVariantMap& map) {
    if (map.isEmpty())
        return QStringLiteral("[:]");
    QStringList entries;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QVariant& value = it.value();
        QString valueText;
        // Text is tested before null, so a null QString prints as "" and not as nil. A nested map
        // goes through this method again.
        if (value.typeId() == QMetaType::QString)
            valueText = quotedLiteral(value.toString());
        else if (value.typeId() == QMetaType::QVariantMap)
            valueText = textualFormOfMap(value.toMap());
        else if (!value.isValid() || value.isNull())
            valueText = QStringLiteral("nil");
        else
            valueText = value.toString();
        entries.append(quotedLiteral(it.key()) + QStringLiteral(": ") + valueText);
    }
    return u'[' + entries.join(QStringLiteral(", ")) + u']';
}
