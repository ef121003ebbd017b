#include "exchange/QYCodeBoxImportOperation.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Environment/EnvironmentFunctions.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "library/LibrarySupport.h"
#include "library/QYDataCenter.h"
#include "library/QYLanguage.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <cmath>
#include <queue>
#include <tuple>

namespace {

const QString ObjectElement = QStringLiteral("object");
const QString AttributeElement = QStringLiteral("attribute");
const QString RelationshipElement = QStringLiteral("relationship");

// The reference date of the "modified" attribute: 2001-01-01 00:00:00 UTC.
QDateTime referenceDate() {
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
}

// A run made only of spaces and line breaks carries nothing.
bool isBlankRun(const QString& run) {
    for (const QChar c : run) {
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QLatin1Char(' '))
            return false;
    }
    return true;
}

// The integer a text starts with (after leading white space), 0 when it starts with none;
// saturated at the limits of qint64.
qint64 leadingInteger(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == QLatin1Char('-') || trimmed[i] == QLatin1Char('+'))) {
        negative = trimmed[i] == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < trimmed.size() && trimmed[i].isDigit() && trimmed[i].unicode() < 128; ++i) {
        const int digit = trimmed[i].unicode() - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Seconds after the reference date; a text that is no number, or one beyond any calendar the
// library can store, counts as 0.
QDateTime modifiedDate(const QString& text) {
    bool ok = false;
    double seconds = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || std::fabs(seconds) > 1.0e12)
        seconds = 0;
    return referenceDate().addMSecs(static_cast<qint64>(std::llround(seconds * 1000.0)));
}

// One run of Base64 text of UTF-8 bytes. Line feeds may break the text; any other character that
// is not Base64 (a carriage return, a space) spoils the run. Nothing when either step fails.
std::optional<QString> decodeContentRun(const QString& run) {
    QByteArray base64;
    base64.reserve(run.size());
    for (const QChar c : run) {
        if (c != QLatin1Char('\n'))
            base64.append(c.unicode() < 128 ? char(c.unicode()) : '!');
    }
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString result = decoder.decode(*decoded);
    if (decoder.hasError())
        return std::nullopt;
    return result;
}

QString pathExtension(const QString& path) {
    const QString component = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : component.mid(dot + 1);
}

QYLanguage::Ptr languageForAsset(const QYCodeBoxImportOperation::Record& asset) {
    static const QString ObjectiveC = QStringLiteral("ObjectiveCLexer");
    const auto candidates = QYLanguage::languagesFromLanguageName(
        QString(), pathExtension(asset.path.value_or(QString())), asset.uti.value_or(QString()));
    if (candidates.size() == 1)
        return candidates.first();
    if (candidates.size() > 1) {
        for (const auto& candidate : candidates) {
            if (candidate->identifier() == ObjectiveC)
                return QYLanguage::languageWithIdentifier(ObjectiveC);
        }
        return candidates.first();
    }
    return QYLanguage::plainTextLanguage();
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

QString QYCodeBoxImportOperation::stringByResolvingUnicodeEscapes(const QString& string) {
    if (!string.contains(QLatin1String("\\u"), Qt::CaseInsensitive))
        return string;
    QString result;
    result.reserve(string.size());
    const qsizetype size = string.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (string[i] == QLatin1Char('\\') && i + 5 < size &&
            (string[i + 1] == QLatin1Char('u') || string[i + 1] == QLatin1Char('U'))) {
            int value = 0;
            bool escape = true;
            for (int k = 0; k < 4; ++k) {
                const int digit = hexValue(string[i + 2 + k]);
                if (digit < 0) {
                    escape = false;
                    break;
                }
                value = value * 16 + digit;
            }
            if (escape) {
                result.append(QChar(char16_t(((value & 0xFF) << 8) | (value >> 8))));
                i += 5;
                continue;
            }
        }
        result.append(string[i]);
    }
    return result;
}

void QYCodeBoxImportOperation::doInit() {
    m_snippetObjects.clear();
    m_assetObjects.clear();
    m_listObjects.clear();
    m_folderObjects.clear();
    m_tagObjects.clear();
    m_currentObject.reset();
    m_currentName.clear();
}

void QYCodeBoxImportOperation::main() {
    doInit();
    begin();
    const QUrl url = fileURL();
    QY_LOG(info, library, QStringLiteral("Starting CodeBox import operation with URL: ") + url.toString());

    bool parsed = false;
    {
        QFile file(url.toLocalFile());
        if (!url.isEmpty() && file.open(QIODevice::ReadOnly)) {
            QXmlStreamReader reader(&file);
            parsed = parse(reader);
        }
    }
    if (!parsed) {
        doInit();
        fail(errorWithCode(ParseErrorCode, QYLocalizedString("An error occurred when parsing the document.")));
        return;
    }

    const qint64 options = this->options();
    const bool ignoreFolders = options & QYImportOptionIgnoreFolders;
    const bool ignoreTags = options & QYImportOptionIgnoreTags;
    Result result;
    if (!(options & QYImportOptionReplace))
        result.tags = QYDataCenter::defaultCenter().tags();

    QHash<QString, QYTag::Ptr> tagsByIdentity;
    if (!ignoreTags)
        buildTags(result, tagsByIdentity);

    QHash<QString, QYCategoryNode::Ptr> foldersByIdentity;
    QYCategoryNode::Ptr codeBoxFolder;
    if (ignoreFolders) {
        codeBoxFolder = QYCategoryNode::folderNodeWithTitle(QYLocalizedString("CodeBox"));
        result.folders.append(codeBoxFolder);
    } else {
        buildFolders(result, foldersByIdentity);
    }

    // Fragments, each bound to the first snippet record of its parent's identity.
    QHash<QString, qsizetype> firstSnippetIndex;
    for (qsizetype i = m_snippetObjects.size() - 1; i >= 0; --i)
        firstSnippetIndex.insert(*m_snippetObjects[i].identity, i);
    QHash<QString, QString> snippetIdentityToUUID;
    QHash<QString, QYSnippetPart::Ptr> fragmentsByIdentity;
    for (const Record& asset : std::as_const(m_assetObjects)) {
        const auto snippetIndex = firstSnippetIndex.constFind(*asset.parent);
        if (snippetIndex == firstSnippetIndex.cend())
            continue;
        const Record& snippet = m_snippetObjects[*snippetIndex];
        QString& snippetUUID = snippetIdentityToUUID[*snippet.identity];
        if (snippetUUID.isEmpty())
            snippetUUID = librarysupport::newUUIDString();
        if (fragmentsByIdentity.contains(*asset.identity))
            continue;
        fragmentsByIdentity.insert(
            *asset.identity,
            std::make_shared<QYSnippetPart>(*asset.path, librarysupport::newUUIDString(), languageForAsset(asset),
                                            asset.notes.value_or(QString(QLatin1String(""))),
                                            QList<QYUserAttachment::Ptr>(), *asset.content, *snippet.modified,
                                            *snippet.modified, snippetUUID));
    }

    // Snippets: one for the first record of each identity that got at least one fragment.
    QSet<QString> seenSnippets;
    QSet<const QYSnippetPart*> usedFragments;
    for (const Record& record : std::as_const(m_snippetObjects)) {
        if (seenSnippets.contains(*record.identity))
            continue;
        seenSnippets.insert(*record.identity);
        const auto uuid = snippetIdentityToUUID.constFind(*record.identity);
        if (uuid == snippetIdentityToUUID.cend())
            continue;
        QString folderUUID = QYCategoryNode::UncategorizedUUID;
        if (codeBoxFolder) {
            folderUUID = codeBoxFolder->UUID();
        } else if (record.parent) {
            if (const auto folder = foldersByIdentity.value(*record.parent))
                folderUUID = folder->UUID();
        }
        QStringList tagUUIDs;
        if (!ignoreTags) {
            for (const QString& identity : record.tags) {
                if (const auto tag = tagsByIdentity.value(identity); tag && !tagUUIDs.contains(tag->UUID()))
                    tagUUIDs.append(tag->UUID());
            }
        }
        QList<QYSnippetPart::Ptr> fragments;
        for (const QString& identity : record.children) {
            const auto fragment = fragmentsByIdentity.value(identity);
            if (!fragment || fragment->snippetUUID() != *uuid || usedFragments.contains(fragment.get()))
                continue;
            usedFragments.insert(fragment.get());
            fragments.append(fragment);
        }
        if (fragments.isEmpty())
            continue;
        result.snippets.append(std::make_shared<QYSnippet>(*record.name, *uuid, folderUUID, tagUUIDs, QString(),
                                                           QString(), QString(), fragments, false,
                                                           *record.modified, *record.modified));
    }
    if (isCancelled())
        return;
    // The counts are those of the records read: a snippet left out for want of fragments, or a
    // folder whose parent never came, still counts; the one "CodeBox" folder does not.
    m_snippetsImported = static_cast<quint64>(m_snippetObjects.size());
    if (!ignoreFolders)
        m_foldersImported = static_cast<quint64>(m_folderObjects.size() + m_listObjects.size());
    queueHandOff(std::move(result));
}

bool QYCodeBoxImportOperation::parse(QXmlStreamReader& reader) {
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // Entities are how a small document expands into a huge one; the format has none.
            if (!reader.entityDeclarations().isEmpty())
                return false;
            break;
        case QXmlStreamReader::StartElement:
            m_currentName.clear();
            startElement(reader);
            break;
        case QXmlStreamReader::Characters:
            if (!m_currentName.isEmpty())
                readRun(reader.text().toString());
            break;
        case QXmlStreamReader::EndElement:
            if (reader.name() == ObjectElement)
                endObject();
            break;
        default:
            break;
        }
    }
    return !reader.hasError();
}

void QYCodeBoxImportOperation::startElement(QXmlStreamReader& reader) {
    const auto name = reader.name();
    const QXmlStreamAttributes attributes = reader.attributes();
    auto value = [&attributes](const QString& key) -> std::optional<QString> {
        if (!attributes.hasAttribute(key))
            return std::nullopt;
        return attributes.value(key).toString();
    };
    if (name == ObjectElement) {
        m_currentObject = Record();
        m_currentObject->identity = value(QStringLiteral("id"));
        m_currentObject->type = value(QStringLiteral("type"));
    } else if (name == AttributeElement) {
        m_currentName = value(QStringLiteral("name")).value_or(QString());
    } else if (name == RelationshipElement) {
        if (!m_currentObject)
            return;
        const auto idrefs = value(QStringLiteral("idrefs"));
        if (!idrefs)
            return;
        const QStringList identities = idrefs->split(QLatin1Char(' '));
        const auto relationship = value(QStringLiteral("name")).value_or(QString());
        if (relationship == QLatin1String("parent") || relationship == QLatin1String("list") ||
            relationship == QLatin1String("snippet"))
            m_currentObject->parent = identities.first();
        else if (relationship == QLatin1String("children") || relationship == QLatin1String("assets") ||
                 relationship == QLatin1String("snippets"))
            m_currentObject->children = identities;
        else if (relationship == QLatin1String("tags"))
            m_currentObject->tags = identities;
    }
}

void QYCodeBoxImportOperation::readRun(const QString& run) {
    // Each run of character data counts by itself, as the reader delivers it: character
    // references and entities stay inside their run, CDATA sections make runs of their own.
    if (!m_currentObject || isBlankRun(run))
        return;
    Record& record = *m_currentObject;
    auto append = [&run](std::optional<QString>& field) { field = field ? *field + run : run; };
    if (m_currentName == QLatin1String("name")) {
        append(record.name);
    } else if (m_currentName == QLatin1String("notes")) {
        append(record.notes);
    } else if (m_currentName == QLatin1String("path")) {
        append(record.path);
    } else if (m_currentName == QLatin1String("uti")) {
        append(record.uti);
    } else if (m_currentName == QLatin1String("modified")) {
        record.modified = modifiedDate(run);
    } else if (m_currentName == QLatin1String("content")) {
        if (const auto text = decodeContentRun(run))
            record.content = record.content ? *record.content + *text : *text;
    } else if (m_currentName == QLatin1String("sort")) {
        record.sort = leadingInteger(run);
    }
}

void QYCodeBoxImportOperation::endObject() {
    if (!m_currentObject)
        return;
    Record record = std::move(*m_currentObject);
    m_currentObject.reset();
    if (!record.type || !record.identity)
        return;
    const QString& type = *record.type;
    if (type == QLatin1String("ASSET")) {
        if (!record.parent)
            return;
        record.content = record.content ? normalizedPlainText(*record.content) : QString(QLatin1String(""));
        if (record.content->isNull())
            record.content = QString(QLatin1String(""));
        if (!record.path)
            record.path = QStringLiteral("Fragment");
        if (record.notes)
            record.notes = stringByResolvingUnicodeEscapes(*record.notes);
        m_assetObjects.append(std::move(record));
    } else if (type == QLatin1String("SNIPPET")) {
        record.name = record.name ? stringByResolvingUnicodeEscapes(*record.name)
                                  : QYLocalizedString("untitled snippet");
        if (!record.modified)
            record.modified = QDateTime::currentDateTimeUtc();
        m_snippetObjects.append(std::move(record));
    } else if (type == QLatin1String("LIST") || type == QLatin1String("FOLDER")) {
        record.name = record.name ? stringByResolvingUnicodeEscapes(*record.name)
                                  : QYLocalizedString("untitled folder");
        (type == QLatin1String("LIST") ? m_listObjects : m_folderObjects).append(std::move(record));
    } else if (type == QLatin1String("TAG")) {
        record.name =
            record.name ? stringByResolvingUnicodeEscapes(*record.name) : QYLocalizedString("unnamed tag");
        m_tagObjects.append(std::move(record));
    }
}

void QYCodeBoxImportOperation::buildTags(Result& result, QHash<QString, QYTag::Ptr>& tagsByIdentity) {
    for (const Record& record : std::as_const(m_tagObjects)) {
        if (const auto existing = importsupport::equivalentTag(result.tags, *record.name)) {
            tagsByIdentity.insert(*record.identity, existing);
            continue;
        }
        auto tag = std::make_shared<QYTag>(*record.name);
        tagsByIdentity.insert(*record.identity, tag);
        result.tags.append(tag);
        result.createdTagUUIDs.insert(tag->UUID());
        ++m_tagsImported;
    }
}

void QYCodeBoxImportOperation::buildFolders(Result& result, QHash<QString, QYCategoryNode::Ptr>& foldersByIdentity) {
    QList<Record> pending = m_folderObjects + m_listObjects;
    std::stable_sort(pending.begin(), pending.end(),
                     [](const Record& a, const Record& b) { return a.sort < b.sort; });

    // The records are placed pass by pass: the first pass places those without a parent at the top
    // level; every later pass goes through the rest in order and places a record whose parent is
    // placed by then, under it. Rather than repeat passes until one places nothing, each record is
    // given the pass and position at which it would be placed, and the records are placed in that
    // order: a child comes in its parent's pass when it follows the parent there (and that pass is
    // not the first), else in the next one.
    // Folders nest at most MaximumFolderDepth deep: deeper records are left out like those whose
    // parent never comes (a hostile chain of thousands would exhaust the stack of every recursive
    // walk of the folder tree, the library's own saving included).
    QList<int> depth(pending.size(), 1);
    QMultiHash<QString, qsizetype> childrenByParent;
    using Key = std::tuple<quint64, qsizetype>; // pass, position
    std::priority_queue<Key, std::vector<Key>, std::greater<Key>> order;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        if (pending[i].parent)
            childrenByParent.insert(*pending[i].parent, i);
        else
            order.emplace(1, i);
    }
    while (!order.empty()) {
        const auto [pass, index] = order.top();
        order.pop();
        const Record& record = pending[index];
        if (foldersByIdentity.contains(*record.identity))
            continue; // an identity met before: never placed
        auto node = QYCategoryNode::folderNodeWithTitle(*record.name);
        foldersByIdentity.insert(*record.identity, node);
        if (record.parent)
            foldersByIdentity.value(*record.parent)->addChildNode(node);
        else
            result.folders.append(node);
        if (depth[index] >= MaximumFolderDepth)
            continue;
        for (auto it = childrenByParent.constFind(*record.identity);
             it != childrenByParent.cend() && it.key() == *record.identity; ++it) {
            const qsizetype child = it.value();
            depth[child] = depth[index] + 1;
            order.emplace(pass == 1 ? 2 : (child > index ? pass : pass + 1), child);
        }
    }
}
