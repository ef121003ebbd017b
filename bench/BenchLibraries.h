#pragma once
// The libraries the store, exchange and backup benchmarks share: the generated packages of
// bench_library_store (made once per size under $QUILLERY_BENCH_DIR, or a temporary folder), a
// store opened on a working copy of one, and an empty store that receives imports. Each store is
// the process's store while it lives.

#include "library/QYDataCenter.h"
#include "platform/foundation/FileWrapper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

namespace benchlibraries {

inline QString benchDirectory() {
    const QByteArray configured = qgetenv("QUILLERY_BENCH_DIR");
    return configured.isEmpty() ? QDir::temp().filePath(QStringLiteral("quillery-bench-libraries"))
                                : QString::fromLocal8Bit(configured);
}

// The generated package for `count` snippets, made by bench_library_store when missing.
inline QString libraryOf(int count) {
    const QString path =
        QDir(benchDirectory()).filePath(QStringLiteral("library-%1.quillerylibrary").arg(count));
    const QString marker = path + QStringLiteral(".complete");
    if (!QFile::exists(marker)) {
        QDir().mkpath(benchDirectory());
        const QString generator =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench_library_store"));
        if (QProcess::execute(generator, {QStringLiteral("--generate"), QString::number(count), path}) != 0)
            std::abort();
        QFile(marker).open(QIODevice::WriteOnly);
    }
    return path;
}

inline QString workingCopyOf(int count, const QTemporaryDir& dir) {
    const QString copy = dir.filePath(QStringLiteral("main.quillerylibrary"));
    platform::FileWrapper::Ptr tree =
        platform::FileWrapper::readFromPath(libraryOf(count), platform::FileWrapper::ReadLazily);
    if (!tree || !tree->writeToPath(copy, platform::FileWrapper::WritePlain))
        std::abort();
    return copy;
}

// A store on a copy of the generated library.
struct LoadedLibrary {
    explicit LoadedLibrary(int count) : path(workingCopyOf(count, dir)), store(path) {
        QYDataCenter::setDefaultCenterForTesting(&store);
    }
    ~LoadedLibrary() {
        store.waitUntilAllOperationsAreFinished();
        QCoreApplication::processEvents();
        QYDataCenter::setDefaultCenterForTesting(nullptr);
    }
    QTemporaryDir dir;
    QString path;
    QYDataCenter store;
};

// An empty store that receives an import.
struct EmptyLibrary {
    EmptyLibrary() : store(dir.filePath(QStringLiteral("main.quillerylibrary"))) {
        QYDataCenter::setDefaultCenterForTesting(&store);
    }
    ~EmptyLibrary() {
        store.waitUntilAllOperationsAreFinished();
        QCoreApplication::processEvents();
        QYDataCenter::setDefaultCenterForTesting(nullptr);
    }
    QTemporaryDir dir;
    QYDataCenter store;
};

// A text cell's HTML (headings, emphasis, a link, code, a list), 2 KB.
inline QByteArray htmlCell() {
    QByteArray html;
    while (html.size() < 2048)
        html += "<h2>Section</h2><p>Some <b>bold</b> and <i>italic</i> text with <a href=\"https://example.org\">a link</a> "
                "and <code>code()</code>.</p><ul><li>one</li><li>two</li></ul>";
    return html;
}

// A notebook of 1k notes at `path`, each with one text cell of 1000 characters of HTML (written
// once: an existing one is used as it is).
inline QString quiverNotebook(const QString& path) {
    if (QFile::exists(path))
        return path;
    QDir().mkpath(path);
    auto write = [](const QString& file, const QJsonObject& object) {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            std::abort();
        out.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    write(path + QStringLiteral("/meta.json"), {{QStringLiteral("name"), QStringLiteral("Bench")}});
    const QString html = QString::fromUtf8(htmlCell().left(1000));
    for (int n = 0; n < 1000; ++n) {
        const QString note = path + QStringLiteral("/N%1.qvnote").arg(n);
        QDir().mkpath(note);
        write(note + QStringLiteral("/meta.json"), {{QStringLiteral("title"), QStringLiteral("Note %1").arg(n)},
                                                    {QStringLiteral("tags"), QJsonArray{QStringLiteral("t%1").arg(n % 10)}},
                                                    {QStringLiteral("created_at"), 1500000000 + n},
                                                    {QStringLiteral("updated_at"), 1600000000 + n}});
        write(note + QStringLiteral("/content.json"),
              {{QStringLiteral("title"), QStringLiteral("Note %1").arg(n)},
               {QStringLiteral("cells"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                                {QStringLiteral("data"), html}}}}});
    }
    return path;
}

} // namespace benchlibraries
