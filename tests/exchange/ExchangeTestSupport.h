#pragma once

#include "QuilleryKit/Logging/Logger.h"
#include "library/DataCenterModelEnvironment.h"
#include "library/QYCategoryNode.h"
#include "library/QYDataCenter.h"
#include "library/QYLanguage.h"
#include "library/QYSnippet.h"
#include "library/QYTag.h"
#include "tests/common/FailingFileWriteOperations.h"
#include "tests/common/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>

#include <memory>

namespace exchangetest {

// A library store of its own on a package in a temporary folder (a copy of `fixture` when given,
// else a new empty library), installed as the store of the process while it lives.
class TestLibrary {
public:
    explicit TestLibrary(const QString& fixture = QString()) {
        path = dir.filePath(QStringLiteral("main.quillerylibrary"));
        if (!fixture.isEmpty())
            copyTree(fixture, path);
        store = std::make_unique<QYDataCenter>(path);
        QYDataCenter::setDefaultCenterForTesting(store.get());
        ModelEnvironment::install(std::make_shared<DataCenterModelEnvironment>());
    }
    ~TestLibrary() {
        settle();
        ModelEnvironment::install(nullptr);
        QYDataCenter::setDefaultCenterForTesting(nullptr);
    }
    TestLibrary(const TestLibrary&) = delete;
    TestLibrary& operator=(const TestLibrary&) = delete;

    // Lets queued tree changes and their main-queue halves land.
    void settle() {
        for (int round = 0; round < 2; ++round) {
            store->waitUntilAllOperationsAreFinished();
            testsupport::processEvents(std::chrono::milliseconds(20));
        }
    }
    // Writes the package now.
    void save() {
        settle();
        store->timerFireMethod();
        settle();
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<QYDataCenter> store;
};

inline QDateTime utc(const QString& text) {
    return QDateTime::fromString(text, Qt::ISODate).toUTC();
}

inline QYSnippetPart::Ptr fragment(const QString& title, const QString& language, const QString& content,
                                   const QString& snippetUUID,
                                   const QString& note = QString(QLatin1String("")),
                                   const QList<QYUserAttachment::Ptr>& attachments = {}) {
    return std::make_shared<QYSnippetPart>(title,
                                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                           QYLanguage::languageWithIdentifier(language), note, attachments,
                                           content, utc(QStringLiteral("2021-06-01T12:00:00Z")),
                                           utc(QStringLiteral("2021-06-02T12:00:00Z")), snippetUUID);
}

// A snippet with the given fragments (title, language, content).
inline QYSnippet::Ptr snippet(const QString& title, const QString& folder,
                              const QList<std::tuple<QString, QString, QString>>& fragments,
                              const QStringList& tags = {}, const QDateTime& modified = QDateTime()) {
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QList<QYSnippetPart::Ptr> parts;
    for (const auto& [fragmentTitle, language, content] : fragments)
        parts.append(fragment(fragmentTitle, language, content, uuid));
    return std::make_shared<QYSnippet>(title, uuid, folder, tags, QString(), QString(), QString(), parts,
                                       false, utc(QStringLiteral("2021-06-01T12:00:00Z")),
                                       modified.isValid() ? modified
                                                          : utc(QStringLiteral("2021-06-03T12:00:00Z")));
}

// Runs Python (Debian's interpreter) with the script and arguments; answers its standard output,
// or "FAILED: " and its error output when it does not exit with 0.
inline QString runPython(const QString& script, const QStringList& arguments = {}) {
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    process.waitForFinished(testsupport::longWaitMs);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("FAILED: ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline QString loggedText() {
    Logger::shared().synchronize();
    return Logger::shared().logsString();
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A stored file name as the library makes one: a new UUID and the added file's extension.
inline QString storedName(const QString& extension) {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + extension;
}

// Stored names of every form the library writes: a bare UUID, and a UUID with the added file's
// extension kept as it is, whatever its characters.
inline QStringList storedNamesOfEveryForm() {
    return {
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
        storedName(QStringLiteral("png")),
        storedName(QStringLiteral("my_ext")),
        storedName(QStringLiteral("c++")),
        storedName(QStringLiteral("jpég")),
        storedName(QStringLiteral("tar.gz")),
        storedName(QStringLiteral("two words")),
        storedName(QStringLiteral("файл")),
        QUuid::createUuid().toString(QUuid::WithoutBraces).toLower() + QStringLiteral(".TXT"),
    };
}

} // namespace exchangetest
