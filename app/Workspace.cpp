/*
 * Asks xdg-mime, run as a child process, which application handles a file's type, and builds the
 * other functions on that query. Opening a file continues in the query's callback and goes to the
 * desktop only if a handler was named. The probe keeps earlier results so that it can answer
 * without waiting. Answers come from QProcess signals, so the event loop must be running.
 */
#include "app/Workspace.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHash>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QUrl>

#include <memory>

namespace Workspace {

void queryDefaultApplication(const QString& path, DefaultApplicationCompletion completion) {
    const QString mimeType = QMimeDatabase().mimeTypeForFile(path).name();
    // Owned by the application, so that a look-up still running at quit ends with it.
    auto* query = new QProcess(QCoreApplication::instance());
    // A process that fails to start reports no finish; whichever signal comes first answers.
    auto answered = std::make_shared<bool>(false);
    // Shared by both signal handlers; the common flag lets only the first call through, so the
    // completion runs at most once.
    const auto answer = [query, mimeType, completion, answered](bool ran) {
        if (*answered)
            return;
        *answered = true;
        // Deletion is deferred because this runs inside one of the process's own signals, and its
        // output is still read below.
        query->deleteLater();
        // Only the first line counts. A successful run that prints nothing gives an empty entry,
        // just like a failed one.
        const QString entry = ran ? QString::fromLocal8Bit(query->readAllStandardOutput())
                                        .section(QLatin1Char('\n'), 0, 0)
                                        .trimmed()
                                  : QString();
        if (completion)
            completion(entry, mimeType);
    };
    QObject::connect(query, &QProcess::finished, query, [answer](int code, QProcess::ExitStatus status) {
        answer(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(query, &QProcess::errorOccurred, query, [answer](QProcess::ProcessError error) {
        // Other errors must not answer here: after a crash, for instance, finished still follows
        // and answers false.
        if (error == QProcess::FailedToStart)
            answer(false);
    });
    // A read from standard input ends at once, so the tool cannot wait for input.
    query->setStandardInputFile(QProcess::nullDevice());
    query->start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mimeType});
}

void openFileWithDefaultApplication(const QString& path, OpenCompletion completion) {
    queryDefaultApplication(path, [path, completion](const QString& entry, const QString& mimeType) {
        OpenResult result;
        if (entry.isEmpty()) {
            result.errorDescription =
                QStringLiteral("No application is set to open files of the type %1.").arg(mimeType);
        } else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
            result.errorDescription =
                QStringLiteral("The desktop could not open %1 with %2.").arg(path, entry);
        } else {
            // Means that the desktop accepted the request, not that the application has shown the
            // file.
            result.opened = true;
            // The suffix is 8 characters long: "viewer.desktop" becomes "viewer".
            result.applicationIdentifier =
                entry.endsWith(QLatin1String(".desktop")) ? entry.chopped(8) : entry;
        }
        if (completion)
            completion(result);
    });
}

std::function<bool(const QString& path)> defaultApplicationProbe() {
    struct Lookups {
        QHash<QString, bool> found;
        QSet<QString> asking;
    };
    auto lookups = std::make_shared<Lookups>();
    return [lookups](const QString& path) {
        // At most one look-up per path runs at a time; questions asked meanwhile get the previous
        // answer.
        if (!lookups->asking.contains(path)) {
            lookups->asking.insert(path);
            // A weak reference, so a pending look-up does not keep the results alive once the
            // probe and its copies are gone; a late answer is then dropped.
            std::weak_ptr<Lookups> weak = lookups;
            queryDefaultApplication(path, [weak, path](const QString& entry, const QString&) {
                if (const std::shared_ptr<Lookups> alive = weak.lock()) {
                    alive->asking.remove(path);
                    alive->found.insert(path, !entry.isEmpty());
                }
            });
        }
        // For a file with a handler, the first question answers false; once that look-up has
        // finished, the next answers true.
        return lookups->found.value(path, false);
    };
}

} // namespace Workspace
