#include "exchange/AnyEncoder.h"

#include "platform/foundation/PropertyList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// Writes a value tree as indented JSON straight from the variants, byte for byte what
// QJsonDocument::toJson(Indented) makes of the same tree (keys in map order, four spaces a level,
// "key": value, UTF-8 with only the escapes JSON requires, each unit of a broken surrogate pair
// as a six-character escape) without first building the JSON objects: a large library's export
// spends most of its time there. Answers false for a value it does not write (anything but maps, lists,
// strings, booleans and integers); the caller then uses Qt's writer.
class IndentedJSONWriter {
public:
    QByteArray json;

    bool document(const QVariant& tree) {
        if (tree.typeId() != QMetaType::QVariantMap || !value(tree, 0))
            return false;
        json += '\n';
        return true;
    }

private:
    static char hexDigit(uint value) { return char(value < 10 ? '0' + value : 'a' + value - 10); }

    void indentation(int level) { json.append(qsizetype(4) * level, ' '); }

    void string(const QString& text) {
        json += '"';
        const char16_t* source = reinterpret_cast<const char16_t*>(text.constData());
        const char16_t* const end = source + text.size();
        // At most six bytes per unit (an escape), written into room made up front.
        const qsizetype start = json.size();
        json.resize(start + 6 * text.size());
        char* cursor = json.data() + start;
        while (source != end) {
            const char16_t unit = *source++;
            if (unit < 0x80) {
                if (unit >= 0x20 && unit != '"' && unit != '\\') {
                    *cursor++ = char(unit);
                    continue;
                }
                *cursor++ = '\\';
                switch (unit) {
                case '"':
                    *cursor++ = '"';
                    break;
                case '\\':
                    *cursor++ = '\\';
                    break;
                case 0x8:
                    *cursor++ = 'b';
                    break;
                case 0xc:
                    *cursor++ = 'f';
                    break;
                case 0xa:
                    *cursor++ = 'n';
                    break;
                case 0xd:
                    *cursor++ = 'r';
                    break;
                case 0x9:
                    *cursor++ = 't';
                    break;
                default:
                    *cursor++ = 'u';
                    *cursor++ = '0';
                    *cursor++ = '0';
                    *cursor++ = hexDigit(unit >> 4);
                    *cursor++ = hexDigit(unit & 0xf);
                }
            } else if (unit < 0x800) {
                *cursor++ = char(0xc0 | (unit >> 6));
                *cursor++ = char(0x80 | (unit & 0x3f));
            } else if (!QChar::isSurrogate(unit)) {
                *cursor++ = char(0xe0 | (unit >> 12));
                *cursor++ = char(0x80 | ((unit >> 6) & 0x3f));
                *cursor++ = char(0x80 | (unit & 0x3f));
            } else if (QChar::isHighSurrogate(unit) && source != end && QChar::isLowSurrogate(*source)) {
                const char32_t point = QChar::surrogateToUcs4(unit, *source++);
                *cursor++ = char(0xf0 | (point >> 18));
                *cursor++ = char(0x80 | ((point >> 12) & 0x3f));
                *cursor++ = char(0x80 | ((point >> 6) & 0x3f));
                *cursor++ = char(0x80 | (point & 0x3f));
            } else {
                *cursor++ = '\\';
                *cursor++ = 'u';
                *cursor++ = hexDigit((unit >> 12) & 0xf);
                *cursor++ = hexDigit((unit >> 8) & 0xf);
                *cursor++ = hexDigit((unit >> 4) & 0xf);
                *cursor++ = hexDigit(unit & 0xf);
            }
        }
        json.resize(cursor - json.constData());
        json += '"';
    }

    bool value(const QVariant& item, int level) {
        switch (item.typeId()) {
        case QMetaType::QVariantMap: {
            const QVariantMap map = item.toMap();
            json += "{\n";
            for (auto entry = map.cbegin(); entry != map.cend(); ++entry) {
                if (entry != map.cbegin())
                    json += ",\n";
                indentation(level + 1);
                string(entry.key());
                json += ": ";
                if (!value(entry.value(), level + 1))
                    return false;
            }
            if (!map.isEmpty())
                json += '\n';
            indentation(level);
            json += '}';
            return true;
        }
        case QMetaType::QVariantList: {
            const QVariantList list = item.toList();
            json += "[\n";
            for (qsizetype index = 0; index < list.size(); ++index) {
                if (index > 0)
                    json += ",\n";
                indentation(level + 1);
                if (!value(list.at(index), level + 1))
                    return false;
            }
            if (!list.isEmpty())
                json += '\n';
            indentation(level);
            json += ']';
            return true;
        }
        case QMetaType::QStringList: {
            const QStringList list = item.toStringList();
            json += "[\n";
            for (qsizetype index = 0; index < list.size(); ++index) {
                if (index > 0)
                    json += ",\n";
                indentation(level + 1);
                string(list.at(index));
            }
            if (!list.isEmpty())
                json += '\n';
            indentation(level);
            json += ']';
            return true;
        }
        case QMetaType::QString:
            string(item.toString());
            return true;
        case QMetaType::Bool:
            json += item.toBool() ? "true" : "false";
            return true;
        case QMetaType::Int:
        case QMetaType::LongLong:
            json += QByteArray::number(item.toLongLong());
            return true;
        default:
            return false;
        }
    }
};

} // namespace

std::optional<QByteArray> JSONEncoder::encode(const ExportedLibrary& library, platform::Error* error) const {
    const QVariant tree = exchangecoding::encode(library, exchangecoding::DateForm::InternetText);
    IndentedJSONWriter writer;
    if (writer.document(tree))
        return std::move(writer.json);
    return QJsonDocument(QJsonObject::fromVariantMap(tree.toMap())).toJson(QJsonDocument::Indented);
}

std::optional<QByteArray> PropertyListEncoder::encode(const ExportedLibrary& library,
                                                      platform::Error* error) const {
    const QVariant tree = exchangecoding::encode(library, exchangecoding::DateForm::Native);
    QString message;
    QByteArray data = platform::PropertyList::toData(tree, platform::PropertyList::Format::Xml, &message);
    if (data.isEmpty()) {
        if (error) {
            *error = platform::Error(platform::Error::CocoaDomain, 4866,
                                     {{platform::Error::LocalizedDescriptionKey,
                                       QStringLiteral("The data couldn’t be written because it isn’t in the "
                                                      "correct format.")},
                                      {QStringLiteral("NSDebugDescription"), message}});
        }
        return std::nullopt;
    }
    return data;
}

std::optional<ExportedLibrary> decodeExportedLibraryFromJSON(const QByteArray& data, platform::Error* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error) {
            *error = platform::Error(
                platform::Error::CocoaDomain, 3840,
                {{platform::Error::LocalizedDescriptionKey,
                  QStringLiteral("The data couldn’t be read because it isn’t in the correct format.")},
                 {QStringLiteral("NSDebugDescription"), QStringLiteral("%1 around character %2.")
                                                            .arg(parseError.errorString())
                                                            .arg(parseError.offset)}});
        }
        return std::nullopt;
    }
    // A top-level array or scalar fails the same way a wrong type inside does.
    const QVariant tree = document.isObject()  ? QVariant(document.object().toVariantMap())
                          : document.isArray() ? QVariant(document.array().toVariantList())
                                               : QVariant();
    return exchangecoding::decode(tree, exchangecoding::DateForm::InternetText, error);
}
