#pragma once

#include "exchange/QYImporter.h"
#include "tests/exchange/ExchangeTestSupport.h"

#include <gtest/gtest.h>

namespace exchangetest {

struct ImportOutcome {
    bool called = false;
    bool cancelled = false;
    bool success = false;
    platform::Error error;
    quint64 folders = 0, snippets = 0, tags = 0, smartGroups = 0;
};

// Runs one import through an importer of the mode and waits for its report (and the hand-off,
// which comes before it).
inline ImportOutcome runImport(TestLibrary& library, QYImportMode mode, const QList<QUrl>& urls,
                               qint64 options) {
    ImportOutcome outcome;
    auto importer = QYImporter::importerWithMode(mode);
    const bool started = importer->importFromFileURLs(
        urls, options,
        [&outcome](bool cancelled, bool success, const platform::Error& error, quint64 folders,
                   quint64 snippets, quint64 tags, quint64 smartGroups) {
            outcome = {true, cancelled, success, error, folders, snippets, tags, smartGroups};
        });
    EXPECT_TRUE(started);
    // Generous: an import of large attachments hashes hundreds of megabytes in a sanitized build.
    EXPECT_TRUE(testsupport::waitUntil([&] { return outcome.called; }, std::chrono::seconds(120)));
    library.settle();
    return outcome;
}

// Two files for the plain-text import in a folder of their own: the start of a zip archive (its
// local header's version field holds a NUL byte, so no text encoding fits it) and a text file.
struct NotTextAndTextFiles {
    NotTextAndTextFiles() {
        writeFile(archive, QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00payload", 17));
        writeFile(text, "notes");
    }
    QTemporaryDir dir;
    QString archive = dir.filePath(QStringLiteral("bundle.zip"));
    QString text = dir.filePath(QStringLiteral("notes.txt"));
};

inline QYSnippet::Ptr byTitle(QYDataCenter& store, const QString& title) {
    for (const auto& snippet : store.snippets()) {
        if (snippet->title() == title)
            return snippet;
    }
    return nullptr;
}

inline QStringList titles(const QList<QYSnippet::Ptr>& snippets) {
    QStringList list;
    for (const auto& snippet : snippets)
        list.append(snippet->title());
    list.sort();
    return list;
}

inline QStringList tagTitles(const QList<QYTag::Ptr>& tags) {
    QStringList list;
    for (const auto& tag : tags)
        list.append(tag->title());
    return list;
}

} // namespace exchangetest
