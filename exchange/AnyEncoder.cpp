/*
 * Turns an exported library into JSON or an XML property list, and reads the JSON form back. The
 * JSON encoder writes directly into one growing byte buffer: document() opens the outermost object
 * and the nested methods write their parts at the level they are given. The property list encoder
 * goes through exchangecoding's value tree instead, and when that can't be written it searches the
 * library for the text to blame. Decoding parses the JSON and hands the resulting tree to
 * exchangecoding. Failures come back as an empty optional, with details in the error when the
 * caller passed one.
 */
#include "exchange/AnyEncoder.h"

#include "platform/foundation/PropertyList.h"

#include <functional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// Writes the exchange model as indented JSON straight from the records: byte for byte what
// QJsonDocument::toJson(Indented) makes of exchangecoding::encode's value tree (keys in sorted
// order, four spaces a level, "key": value, UTF-8 with only the escapes JSON requires, each unit of
// a broken surrogate pair as a six-character escape), without the value tree and the JSON objects
// in between: a large library's export spent most of its time building those. The keys and the
// rules for leaving one out are the value tree's (ExportedLibrary.cpp): a change there is made
// here too.
class ExportJSONWriter {
public:
    QByteArray json;

    // Levels count from 0 here: entries of the outermost object are indented 4 spaces, those of
    // contents 8, and the items of its lists 12. The closing newline is part of the form being
    // matched.
    void document(const ExportedLibrary& library) {
        Object object(*this, 0);
        object.string("app", library.app);
        object.key("contents");
        content(library.contents, object.level());
        object.date("date", library.date);
        object.date("modified", library.modified);
        object.string("name", library.name);
        object.string("schema", library.schema);
        object.integer("snippets", library.snippets);
        object.end();
        json += '\n';
    }

private:
    // Takes 0 to 15; letters are lower case, so 0xD800 is written as d800.
    static char hexDigit(uint value) { return char(value < 10 ? '0' + value : 'a' + value - 10); }

    void indentation(int level) { json.append(qsizetype(4) * level, ' '); }

    // Writes the quoted, escaped form of the text as UTF-8. The buffer is enlarged for the worst
    // case, filled through a raw pointer and cut back to what was used: 10 plain letters reserve
    // 60 bytes and keep 10.
    void string(const QString& text) {
        json += '"';
        const char16_t* source = reinterpret_cast<const char16_t*>(text.constData());
        const char16_t* const end = source + text.size();
        // At most six bytes per unit (an escape), written into room made up front.
        const qsizetype start = json.size();
        json.resize(start + 6 * text.size());
        // Points into the buffer, so nothing in the loop may append to json: that could move the
        // bytes.
        char* cursor = json.data() + start;
        while (source != end) {
            const char16_t unit = *source++;
            if (unit < 0x80) {
                // ASCII that needs no escape is copied and goes straight on; 0x7f is among it.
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
                // The second unit of the pair is consumed here. U+1F600, stored as D83D DE00,
                // becomes the four bytes F0 9F 98 80. A surrogate without its partner falls
                // through to the escape below.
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

    // One object being written: each entry on its own line at `level`, the closing brace one
    // level out. Entries must come in the order Qt's writer sorts keys in (by UTF-16 code unit).
    class Object {
    public:
        // The opening brace is written at once, but the destructor writes nothing: each Object
        // needs its end() call, and a nested one must end before its parent gets another entry,
        // since all write to the same buffer.
        Object(ExportJSONWriter& writer, int level) : m_writer(writer), m_level(level) {
            m_writer.json += "{\n";
        }
        // Starts an entry; its value follows.
        void key(const char* name) {
            // The comma goes before an entry rather than after it, because whether another follows
            // isn't known yet. The name is copied without escaping, so it must be plain ASCII with
            // no quote or backslash.
            if (m_entries++)
                m_writer.json += ",\n";
            m_writer.indentation(m_level + 1);
            m_writer.json += '"';
            m_writer.json += name;
            m_writer.json += "\": ";
        }
        void string(const char* name, const QString& value) {
            key(name);
            m_writer.string(value);
        }
        // An unset value leaves out the key and its comma; a set but empty string is still written
        // as "".
        void string(const char* name, const std::optional<QString>& value) {
            if (value)
                string(name, *value);
        }
        void date(const char* name, const std::optional<QDateTime>& value) {
            if (value)
                string(name, exchangecoding::internetDateString(*value));
        }
        void integer(const char* name, const std::optional<qint64>& value) {
            if (!value)
                return;
            // Written as an integer, not through a double, so all 64 bits are kept.
            key(name);
            m_writer.json += QByteArray::number(*value);
        }
        // The level of an entry's value: a nested object or list opens here.
        int level() const { return m_level + 1; }
        void end() {
            // After the last entry the line is still open; an empty object has its line break from
            // the constructor, so a second would leave a blank line.
            if (m_entries)
                m_writer.json += '\n';
            m_writer.indentation(m_level);
            m_writer.json += '}';
        }

    private:
        ExportJSONWriter& m_writer;
        int m_level;
        // Entries written so far; zero means no comma before the next and no line break at the
        // end.
        int m_entries = 0;
    };

    // Lays out a JSON array whose closing bracket stands at level. write gets the item and the
    // level it opens at, one deeper, and writes the value alone: indentation, commas and line
    // breaks are made here. An empty list becomes two lines, the opening bracket and the indented
    // closing one.
    template <class T, class Write> void list(const QList<T>& items, int level, Write write) {
        json += "[\n";
        for (qsizetype index = 0; index < items.size(); ++index) {
            if (index > 0)
                json += ",\n";
            indentation(level + 1);
            write(items.at(index), level + 1);
        }
        if (!items.isEmpty())
            json += '\n';
        indentation(level);
        json += ']';
    }

    // Serves both the library's own attachments and the file nested in a fragment's attachment.
    void file(const ExportedAttachmentFile& file, int level) {
        Object object(*this, level);
        object.integer("bytes", file.bytes);
        object.string("checksum", file.checksum);
        object.string("filename", file.filename);
        object.end();
    }

    void fragment(const ExportedFragment& fragment, int level) {
        Object object(*this, level);
        // An unset list leaves the key out, while an empty one is written as an empty array.
        if (fragment.attachments) {
            object.key("attachments");
            list(*fragment.attachments, object.level(), [this](const ExportedUserAttachment& item, int at) {
                Object attachment(*this, at);
                attachment.string("customName", item.customName);
                attachment.key("file");
                // The nested object opens on the key's line and ends before uuid is added.
                file(item.file, attachment.level());
                attachment.string("uuid", item.uuid);
                attachment.end();
            });
        }
        object.string("content", fragment.content);
        object.date("dateCreated", fragment.dateCreated);
        object.date("dateModified", fragment.dateModified);
        object.string("language", fragment.language);
        object.string("note", fragment.note);
        object.string("title", fragment.title);
        object.string("uuid", fragment.uuid);
        object.end();
    }

    void snippet(const ExportedSnippet& snippet, int level) {
        Object object(*this, level);
        object.date("dateCreated", snippet.dateCreated);
        object.date("dateModified", snippet.dateModified);
        object.string("folder", snippet.folder);
        // Fragments aren't optional, so the key appears even for an empty list.
        object.key("fragments");
        list(snippet.fragments, object.level(),
             [this](const ExportedFragment& item, int at) { fragment(item, at); });
        object.string("gistIdentifier", snippet.gistIdentifier);
        object.string("githubHTMLURL", snippet.githubHTMLURL);
        object.string("githubUsername", snippet.githubUsername);
        // Three states: unset leaves the key out, false and true are both written.
        if (snippet.pinned) {
            object.key("pinned");
            json += *snippet.pinned ? "true" : "false";
        }
        if (snippet.tags) {
            object.key("tags");
            // A tag fits on one line, so the level isn't needed.
            list(*snippet.tags, object.level(), [this](const QString& tag, int) { string(tag); });
        }
        object.string("title", snippet.title);
        object.string("uuid", snippet.uuid);
        object.end();
    }

    // Recurses with category(): each generation of children sits two levels deeper, one for the
    // list and one for the object.
    void categories(const QList<ExportedCategory>& items, int level) {
        list(items, level, [this](const ExportedCategory& item, int at) { category(item, at); });
    }

    void category(const ExportedCategory& category, int level) {
        Object object(*this, level);
        if (category.children) {
            object.key("children");
            categories(*category.children, object.level());
        }
        object.string("defaultLanguage", category.defaultLanguage);
        object.string("predicate", category.predicate);
        object.string("systemSymbolName", category.systemSymbolName);
        object.string("title", category.title);
        object.string("uuid", category.uuid);
        object.end();
    }

    void content(const ExportedLibraryContent& content, int level) {
        Object object(*this, level);
        if (content.attachments) {
            object.key("attachments");
            list(*content.attachments, object.level(),
                 [this](const ExportedAttachmentFile& item, int at) { file(item, at); });
        }
        // The names must stay in this order and between attachments and snippets, because keys are
        // sorted: smartGroups comes before snippets, as m precedes n. Pointers spare a copy of the
        // lists.
        const std::pair<const char*, const std::optional<QList<ExportedCategory>>*> lists[] = {
            {"folders", &content.folders},
            {"shortcuts", &content.shortcuts},
            {"smartGroups", &content.smartGroups}};
        for (const auto& [name, items] : lists) {
            if (*items) {
                object.key(name);
                categories(**items, object.level());
            }
        }
        if (content.snippets) {
            object.key("snippets");
            list(*content.snippets, object.level(),
                 [this](const ExportedSnippet& item, int at) { snippet(item, at); });
        }
        if (content.tags) {
            object.key("tags");
            categories(*content.tags, object.level());
        }
        object.end();
    }
};

} // namespace

std::optional<QByteArray> JSONEncoder::encode(const ExportedLibrary& library, platform::Error* error) const {
    // No failure is reported on this path: error is left untouched and the result is always set.
    ExportJSONWriter writer;
    writer.document(library);
    return std::move(writer.json);
}

namespace {

// Pads to at least four digits: 0xb gives U+000B, 0x1FFFE gives U+1FFFE.
QString codePoint(char32_t c) {
    return QStringLiteral("U+") + QString::number(uint(c), 16).rightJustified(4, u'0').toUpper();
}

std::optional<char32_t> xmlCannotCarry(const std::optional<QString>& text) {
    return text ? platform::PropertyList::characterXmlCannotCarry(*text) : std::nullopt;
}

// What the user has to change before the library can be written as XML: the first snippet,
// folder, smart group or tag holding a character XML cannot carry, named with that character.
std::optional<QString> textXmlCannotCarry(const ExportedLibrary& library) {
    // Snippets are searched before categories, and the search stops at the first owner found, so
    // the user hears of one at a time.
    const ExportedLibraryContent& content = library.contents;
    for (const ExportedSnippet& snippet : content.snippets.value_or(QList<ExportedSnippet>())) {
        // found keeps the first hit: the later texts are looked at while it is still empty, which
        // fixes the order as title, gist and GitHub fields, then the fragments.
        std::optional<char32_t> found = xmlCannotCarry(snippet.title);
        for (const std::optional<QString>& text :
             {snippet.gistIdentifier, snippet.githubUsername, snippet.githubHTMLURL}) {
            if (!found)
                found = xmlCannotCarry(text);
        }
        for (const ExportedFragment& fragment : snippet.fragments) {
            for (const std::optional<QString>& text :
                 {fragment.title, std::optional<QString>(fragment.content), fragment.note, fragment.language}) {
                if (!found)
                    found = xmlCannotCarry(text);
            }
            for (const ExportedUserAttachment& attachment :
                 fragment.attachments.value_or(QList<ExportedUserAttachment>())) {
                if (!found)
                    found = xmlCannotCarry(attachment.customName);
            }
        }
        // Title and code point go into one arg() call, so a %2 in the title stays as typed.
        if (found)
            return QStringLiteral("The snippet “%1” holds a character that an XML file cannot carry (%2). Remove it "
                                  "from the snippet, or export as JSON, which keeps every character.")
                .arg(snippet.title, codePoint(*found));
    }
    // Refers to the lists inside content, which outlives the loop below.
    struct Group {
        const std::optional<QList<ExportedCategory>>& list;
        const char* what;
    };
    // A std::function, because the lambda calls itself by name for the children.
    std::function<std::optional<QString>(const QList<ExportedCategory>&, const char*)> inCategories =
        [&](const QList<ExportedCategory>& list, const char* what) -> std::optional<QString> {
        for (const ExportedCategory& category : list) {
            std::optional<char32_t> found = xmlCannotCarry(category.title);
            if (!found)
                found = xmlCannotCarry(category.predicate);
            if (found)
                return QStringLiteral("The %1 “%2” holds a character that an XML file cannot carry (%3). Rename it, "
                                      "or export as JSON, which keeps every character.")
                    .arg(QLatin1String(what), category.title.value_or(QString()), codePoint(*found));
            // Children are searched after their parent and before its next sibling; the kind is
            // passed on unchanged, so a nested folder is still called a folder.
            if (category.children)
                if (auto inside = inCategories(*category.children, what))
                    return inside;
        }
        return std::nullopt;
    };
    for (const Group& group : {Group{content.folders, "folder"}, Group{content.smartGroups, "smart group"},
                               Group{content.tags, "tag"}}) {
        if (group.list)
            if (auto found = inCategories(*group.list, group.what))
                return found;
    }
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> PropertyListEncoder::encode(const ExportedLibrary& library,
                                                      platform::Error* error) const {
    const QVariant tree = exchangecoding::encode(library, exchangecoding::DateForm::Native);
    QString message;
    QByteArray data = platform::PropertyList::toData(tree, platform::PropertyList::Format::Xml, &message);
    // Empty data is the sign of failure. The search for the offending text can walk the whole
    // library, so it waits for a failure and for a caller that wants the error.
    if (data.isEmpty()) {
        if (error) {
            QMap<QString, QVariant> info{{platform::Error::LocalizedDescriptionKey,
                                          QStringLiteral("The data couldn’t be written because it isn’t in the "
                                                         "correct format.")},
                                         {QStringLiteral("NSDebugDescription"), message}};
            // A file XML readers would refuse is never written; the user learns what to change.
            if (const std::optional<QString> advice = textXmlCannotCarry(library))
                info.insert(platform::Error::LocalizedRecoverySuggestionKey, *advice);
            *error = platform::Error(platform::Error::CocoaDomain, 4866, info);
        }
        return std::nullopt;
    }
    return data;
}

std::optional<ExportedLibrary> decodeExportedLibraryFromJSON(const QByteArray& data, platform::Error* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // Broken JSON ends here with the parser's message and offset; JSON of the wrong shape passes
    // on and is reported by decode().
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
    // JSON has no date type, so dates are read from text, matching what the writer puts out
    // through internetDateString().
    return exchangecoding::decode(tree, exchangecoding::DateForm::InternetText, error);
}
