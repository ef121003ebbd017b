/*
 * Exercises the exchange format from both ends: whole libraries are exported as JSON and XML and
 * judged by Python scripts, small JSON texts are fed to the decoder, and date texts and encoded
 * bytes are compared with what Qt makes of the same values. The export tests fill a TestLibrary,
 * which installs its store as the process's default while it lives. The exporters are given just
 * an output path, so they have to run inside that lifetime and after settle() has let queued
 * changes land. The decoding, date and byte tests build their values directly and need no store.
 */
#include "exchange/AnyEncoder.h"
#include "exchange/ExportedLibrary.h"
#include "exchange/LibraryExporter.h"
#include "library/QYUserAttachment.h"
#include "tests/exchange/ExchangeTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <limits>

#include <gtest/gtest.h>

using namespace exchangetest;

namespace {

// Checks an exported file with Python's own readers (json or plistlib), independent of ours.
const char* kCheckEmptyLibrary = R"PY(
import json, plistlib, sys, datetime
path, kind = sys.argv[1], sys.argv[2]
data = open(path, 'rb').read()
lib = json.loads(data) if kind == 'json' else plistlib.loads(data)
assert lib['snippets'] == 0, lib
assert 'modified' not in lib
assert sorted(lib['contents'].keys()) == sorted(['snippets', 'folders', 'smartGroups', 'shortcuts', 'tags', 'attachments'])
assert all(v == [] for v in lib['contents'].values())
assert lib['name'] == 'main.quillerylibrary' and lib['schema'] == '2.2' and lib['app'] == '2.2.1'
if kind == 'json':
    datetime.datetime.strptime(lib['date'], '%Y-%m-%dT%H:%M:%SZ')
else:
    assert isinstance(lib['date'], datetime.datetime)
print('ok')
)PY";

// Tied to the library built in KeysFollowThePresenceRulesInJSONAndXML, so change the two together.
// An unset optional value must leave its key out, but a fragment keeps 'note' as '' and
// 'attachments' as []. The date helper is needed because json yields text where plistlib yields a
// datetime. The first assertion that fails ends the script with a non-zero exit code.
const char* kCheckPresenceRules = R"PY(
import json, plistlib, sys, datetime
path, kind = sys.argv[1], sys.argv[2]
data = open(path, 'rb').read()
lib = json.loads(data) if kind == 'json' else plistlib.loads(data)
def date(value, text):
    if kind == 'json':
        assert value == text, (value, text)
    else:
        assert value == datetime.datetime.strptime(text, '%Y-%m-%dT%H:%M:%SZ'), value
c = lib['contents']
assert lib['snippets'] == 2
date(lib['modified'], '2021-07-01T00:00:00Z')
by = {s['title']: s for s in c['snippets']}
a, b = by['In folder'], by['Loose']
assert a['folder'] == c['folders'][0]['uuid'] and 'folder' not in b
assert a['tags'] == [c['tags'][0]['uuid']] and 'tags' not in b
assert a['pinned'] is True and 'pinned' not in b
assert a['gistIdentifier'] == 'g1' and a['githubUsername'] == 'me' and a['githubHTMLURL'] == 'https://gist/g1'
assert not any(k in b for k in ('gistIdentifier', 'githubUsername', 'githubHTMLURL'))
date(a['dateModified'], '2021-07-01T00:00:00Z')
f = a['fragments'][0]
assert f['note'] == 'a note' and f['language'] == 'PythonLexer' and f['content'] == 'print(1)'
assert len(f['attachments']) == 2 and f['attachments'][0]['file'] == f['attachments'][1]['file']
assert f['attachments'][0]['uuid'] == f['attachments'][0]['uuid'].upper() and len(f['attachments'][0]['uuid']) == 36
assert b['fragments'][0]['note'] == '' and b['fragments'][0]['attachments'] == []
date(b['fragments'][0]['dateCreated'], '2021-06-01T12:00:00Z')
assert len(c['attachments']) == 2  # one used twice, one unused: each listed once
assert set(c['attachments'][0].keys()) == {'filename', 'checksum', 'bytes'} and len(c['attachments'][0]['checksum']) == 64
work = c['folders'][0]
assert work['title'] == 'Work' and work['defaultLanguage'] == 'PythonLexer' and work['systemSymbolName'] == 'briefcase'
assert work['children'][0]['title'] == 'Sub' and 'children' not in work['children'][0]
assert 'children' not in c['folders'][1]
assert c['shortcuts'] == [{'uuid': work['uuid']}]
assert c['tags'] == [{'uuid': c['tags'][0]['uuid'], 'title': 'Swift'}]
g = c['smartGroups'][0]
assert g['title'] == 'Group' and g['predicate'] == 'title CONTAINS "x"' and g['systemSymbolName'] == 'bolt'
assert 'children' not in g and 'defaultLanguage' not in g
print('ok')
)PY";

} // namespace

// The script expects the name 'main.quillerylibrary', which is the package folder of TestLibrary
// and not the exported file's name. With no snippets there is no modification date to report, so
// 'modified' must be absent and not null.
TEST(ExchangeModel, AnEmptyLibraryHasSixEmptyArraysNoModifiedDateAndZeroSnippets) {
    TestLibrary library;
    for (const QString& kind : {QStringLiteral("json"), QStringLiteral("xml")}) {
        const QString path = library.dir.filePath(QStringLiteral("empty.") + kind);
        std::unique_ptr<EncodingLibraryExporter> exporter;
        if (kind == QLatin1String("json"))
            exporter = std::make_unique<JSONLibraryExporter>(path);
        else
            exporter = std::make_unique<XMLLibraryExporter>(path);
        platform::Error error;
        // A failed export leaves nothing worth checking, so this stops the test, while the Python
        // check below merely records a failure and lets the other format still run.
        ASSERT_TRUE(exporter->exportLibrary(&error)) << error.localizedDescription().toStdString();
        // runPython answers the trimmed output, or "FAILED: " with Python's error text, so a
        // broken assertion shows its traceback as the actual value here.
        EXPECT_EQ(runPython(QString::fromUtf8(kCheckEmptyLibrary), {path, kind}), QStringLiteral("ok"))
            << kind.toStdString();
    }
}

TEST(ExchangeModel, KeysFollowThePresenceRulesInJSONAndXML) {
    TestLibrary library;
    auto& store = *library.store;
    // This folder has a language, a symbol and a child; Sub and Other have no children, which lets
    // the script check at both levels that an empty 'children' is left out.
    auto work = QYCategoryNode::folderNodeWithTitle(
        QStringLiteral("Work"), QString(), QStringLiteral("PythonLexer"), QStringLiteral("briefcase"));
    work->addChildNode(QYCategoryNode::folderNodeWithTitle(QStringLiteral("Sub")));
    store.setRootFolderNodes({work, QYCategoryNode::folderNodeWithTitle(QStringLiteral("Other"))});
    store.setSmartGroupNodes({QYCategoryNode::smartGroupNodeWithTitle(
        QStringLiteral("Group"), QString(), QStringLiteral("title CONTAINS \"x\""), QStringLiteral("bolt"))});
    // A shortcut is exported as nothing but the UUID of its target, so the script compares the
    // whole record with {'uuid': ...} of the Work folder.
    store.setShortcutNodes({QYCategoryNode::shortcutNodeWithTargetUUID(work->UUID())});
    auto tag = std::make_shared<QYTag>(QStringLiteral("Swift"));
    store.setTags({tag});

    // Two user attachments below share this one file: the fragment must list it twice, the
    // library's own attachment list once.
    auto used = QYAttachmentFile::create(
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".png", QByteArray("png bytes"));
    // No fragment refers to this file, yet it must be listed too, which brings the library's
    // attachment list to two entries.
    auto unused = QYAttachmentFile::create(
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".txt", QByteArray("unused"));
    store.addAttachmentsInArray({used, unused});

    // Made ahead of the snippet because the fragment needs its snippet's UUID at construction;
    // both must be given the same one.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    auto part =
        fragment(QStringLiteral("main"), QStringLiteral("PythonLexer"), QStringLiteral("print(1)"), uuid,
                 QStringLiteral("a note"),
                 {std::make_shared<QYUserAttachment>(QUuid::createUuid(), QStringLiteral("one"), used),
                  std::make_shared<QYUserAttachment>(QUuid::createUuid(), QStringLiteral("two"), used)});
    // Sets each optional snippet field, so that all their keys must appear. Its modification date,
    // 2021-07-01, is also the one expected for the whole library.
    auto inFolder = std::make_shared<QYSnippet>(
        QStringLiteral("In folder"), uuid, work->UUID(), QStringList{tag->UUID()}, QStringLiteral("g1"),
        QStringLiteral("me"), QStringLiteral("https://gist/g1"), QList<QYSnippetPart::Ptr>{part}, true,
        utc(QStringLiteral("2021-06-01T00:00:00Z")), utc(QStringLiteral("2021-07-01T00:00:00Z")));
    // The counterpart with nothing optional: no folder, tags or gist fields, and not pinned. It is
    // added last but modified earlier, on 2021-06-20, so the library's 'modified' has to be the
    // latest date and not that of the last snippet.
    auto loose = snippet(QStringLiteral("Loose"), QYCategoryNode::UncategorizedUUID,
                         {{QStringLiteral("f"), QStringLiteral("TextLexer"), QStringLiteral("x")}}, {},
                         utc(QStringLiteral("2021-06-20T00:00:00Z")));
    store.addSnippetsFromArray({inFolder, loose});
    // Store changes may still be queued at this point; an export started before they land could
    // miss part of the library.
    library.settle();

    for (const QString& kind : {QStringLiteral("json"), QStringLiteral("xml")}) {
        const QString path = library.dir.filePath(QStringLiteral("library.") + kind);
        std::unique_ptr<EncodingLibraryExporter> exporter;
        if (kind == QLatin1String("json"))
            exporter = std::make_unique<JSONLibraryExporter>(path);
        else
            exporter = std::make_unique<XMLLibraryExporter>(path);
        // Even with attachments not included, the script still expects both records in the
        // attachment list, each with exactly its filename, checksum and bytes keys.
        exporter->setIncludeAttachments(false);
        platform::Error error;
        ASSERT_TRUE(exporter->exportLibrary(&error)) << error.localizedDescription().toStdString();
        EXPECT_EQ(runPython(QString::fromUtf8(kCheckPresenceRules), {path, kind}), QStringLiteral("ok"))
            << kind.toStdString();
    }
}

// Decoding is all or nothing: one bad value, however deep, yields no library at all instead of a
// partial one.
TEST(ExchangeModel, DecodingFailsWholeOnAMissingRequiredKeyAWrongTypeOrANonInternetDate) {
    struct Case {
        const char* json;
        bool decodes;
    };
    // Unknown keys are ignored, and null counts as absent: it passes for the optional
    // 'dateModified' but fails for the required 'contents'. Numbers are strict, so 3 passes for
    // 'snippets' while "3" and 1.5 fail. The last row is cut off and is not JSON at all.
    const Case cases[] = {
        {R"({"contents": {}})", true},
        {R"({"contents": {}, "unknown": [1], "snippets": 3})", true},
        {R"({"contents": {"snippets": [{"title": "t", "fragments": [{"content": "c", "x": 1}]}]}})", true},
        {R"({"contents": {"snippets": [{"title": "t", "fragments": [], "dateModified": "2021-06-01T12:00:00Z"}]}})",
         true},
        {R"({"contents": {"snippets": [{"title": "t", "fragments": [], "dateModified": null}]}})", true},
        {R"({})", false},
        {R"({"contents": null})", false},
        {R"([])", false},
        {R"({"contents": {"snippets": {}}})", false},
        {R"({"contents": {"snippets": [{"fragments": []}]}})", false},
        {R"({"contents": {"snippets": [{"title": "t", "fragments": [{}]}]}})", false},
        {R"({"contents": {"snippets": [{"title": 5, "fragments": []}]}})", false},
        {R"({"contents": {}, "snippets": "3"})", false},
        {R"({"contents": {}, "snippets": 1.5})", false},
        {R"({"contents": {"snippets": [{"title": "t", "fragments": [], "pinned": "yes"}]}})", false},
        {R"({"contents": {"snippets": [{"title": "t", "fragments": [], "dateCreated": "2021-06-01"}]}})",
         false},
        {R"({"contents": {"snippets": [{"title": "t", "fragments": [], "dateCreated": "2021-06-01 12:00:00"}]}})",
         false},
        {R"({"contents": {}, "date": 1622548800})", false},
        {R"({"contents": {"folders": [{"title": "no uuid"}]}})", false},
        {R"({"contents": {"attachments": [{"filename": "a", "checksum": "b"}]}})", false},
        {R"({"contents": {"snippets": [{"title": "t", "fragments": [{"content": "c", "attachments": [{"uuid": "u", "customName": "n"}]}]}]}})",
         false},
        {R"({"contents": {"tags": [{"uuid": "u", "children": [{"uuid": 1}]}]}})", false},
        {"{\"contents\": ", false},
    };
    for (const Case& test : cases) {
        // A fresh error for each row, so that one left by an earlier failure cannot satisfy the
        // check below.
        platform::Error error;
        const auto library = decodeExportedLibraryFromJSON(QByteArray(test.json), &error);
        EXPECT_EQ(library.has_value(), test.decodes) << test.json;
        if (!test.decodes) {
            EXPECT_FALSE(error.isNull()) << test.json;
        }
    }
}

TEST(ExchangeModel, InternetDatesRoundTripInUTCWithWholeSeconds) {
    // The 400 ms must vanish from the text: 12:00:00.400 is written as 12:00:00Z.
    const QDateTime date = utc(QStringLiteral("2021-06-01T12:00:00Z")).addMSecs(400);
    EXPECT_EQ(exchangecoding::internetDateString(date), QStringLiteral("2021-06-01T12:00:00Z"));
    // Whatever the year or zone, the text is the formatter's.
    for (const QDateTime& other :
         {QDateTime(QDate(5, 1, 2), QTime(3, 4, 5), Qt::UTC),
          QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC),
          QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC),
          QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC),
          QDateTime(QDate(2021, 1, 1), QTime(1, 30), Qt::OffsetFromUTC, 3 * 3600), QDateTime()})
        EXPECT_EQ(exchangecoding::internetDateString(other),
                  other.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z'))
            << other.toString().toStdString();
    // An offset is applied on reading: 14:00 at +02:00 is the same instant as 12:00 UTC.
    EXPECT_EQ(exchangecoding::dateFromInternetString(QStringLiteral("2021-06-01T14:00:00+02:00")),
              utc(QStringLiteral("2021-06-01T12:00:00Z")));
    // Fractions are accepted on reading although they are not written; this checks acceptance, not
    // the resulting value.
    EXPECT_TRUE(exchangecoding::dateFromInternetString(QStringLiteral("2021-06-01T12:00:00.250Z")));
    // In order: no seconds, a month of 13, no zone, and no date at all.
    for (const char* bad : {"2021-06-01T12:00Z", "2021-13-01T12:00:00Z", "2021-06-01T12:00:00", "yesterday"})
        EXPECT_FALSE(exchangecoding::dateFromInternetString(QString::fromLatin1(bad))) << bad;
}

// The JSON export writes its bytes itself; they must stay exactly what Qt's JSON writer makes of
// the same value tree, so that files exported and backed up before read and compare the same.
TEST(ExchangeModel, JSONIsByteForByteQtsIndentedJSON) {
    // Runs from 0x00 to 0x7f, so it holds the control characters, the quote and the backslash,
    // which JSON must escape.
    QString everyASCII;
    for (char16_t unit = 0; unit < 0x80; ++unit)
        everyASCII += QChar(unit);
    // Order matters, as later lines pick texts by index: 0 is all of ASCII, 3 mixes UTF-8
    // sequences of two to four bytes, 4 is a lone surrogate and 7 holds a literal backslash-u
    // sequence whose backslash itself needs escaping. Null and empty strings are both present.
    const QStringList texts = {
        everyASCII,
        QString(),
        QStringLiteral(""),
        QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbf \xe2\x80\xa8"),
        QString(QChar(0xd800)),                                 // a lone high surrogate at the end
        QString(QChar(0xdc00)) + QStringLiteral("x"),           // a lone low surrogate
        QString(QChar(0xd83d)) + QChar(0xd83d) + QChar(0xde00), // high, then a whole pair
        QStringLiteral("\\\"\\u0041\"/\x7f"),
    };

    // Every optional field present in one record and absent in the next.
    const QDateTime date(QDate(2021, 6, 1), QTime(12, 0, 7), Qt::UTC);
    ExportedLibrary library;
    library.name = texts.at(3);
    library.date = date;
    library.modified = date.addDays(1);
    library.app = QStringLiteral("2.2.1");
    library.schema = texts.at(7);
    // 2^63 - 1 is beyond what a double holds exactly, so a writer that went through floating point
    // would show here.
    library.snippets = std::numeric_limits<qint64>::max();
    // The list must exist before the loop appends through it.
    library.contents.snippets = QList<ExportedSnippet>();
    for (const QString& text : texts) {
        ExportedFragment fragment;
        fragment.title = fragment.uuid = fragment.note = fragment.language = text;
        fragment.content = text;
        fragment.attachments = QList<ExportedUserAttachment>{{text, text, {text, text, -1}}, {}};
        fragment.dateCreated = fragment.dateModified = date;
        ExportedSnippet snippet;
        snippet.title = text;
        snippet.uuid = snippet.folder = snippet.gistIdentifier = snippet.githubUsername =
            snippet.githubHTMLURL = text;
        snippet.tags = QStringList{text, QStringLiteral("t")};
        // True just for the null string, so both true and false are written as present values.
        snippet.pinned = text.isNull();
        snippet.fragments = {fragment, ExportedFragment()};
        snippet.dateCreated = snippet.dateModified = date;
        library.contents.snippets->append(snippet);
        library.contents.snippets->append(ExportedSnippet());
    }
    ExportedCategory folder;
    folder.uuid = texts.at(4);
    folder.title = folder.predicate = folder.defaultLanguage = folder.systemSymbolName = texts.at(3);
    // The list takes a copy of the folder before its children are assigned, so the nested copy has
    // none and the tree ends one level down.
    folder.children = QList<ExportedCategory>{ExportedCategory(), folder};
    library.contents.folders = QList<ExportedCategory>{folder};
    library.contents.smartGroups = library.contents.shortcuts = QList<ExportedCategory>{ExportedCategory()};
    library.contents.tags = QList<ExportedCategory>(); // an empty list
    library.contents.attachments = QList<ExportedAttachmentFile>{{texts.at(0), QString(), 0}};

    // The first sample is a library with nothing filled in, the second the full one built above.
    for (const ExportedLibrary& sample : {ExportedLibrary(), library}) {
        // JSON has no date type, so the reference tree must carry dates as text for Qt's writer to
        // match.
        const QVariant tree = exchangecoding::encode(sample, exchangecoding::DateForm::InternetText);
        // toJson() indents by default, and that layout is part of the comparison.
        const QByteArray expected = QJsonDocument(QJsonObject::fromVariantMap(tree.toMap())).toJson();
        const std::optional<QByteArray> written = JSONEncoder().encode(sample, nullptr);
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, expected);
    }
}
