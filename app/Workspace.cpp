#include "app/Workspace.h"

#include <QDesktopServices>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

#include <memory>

namespace Workspace {

void openFileWithDefaultApplication(const QString& path, OpenCompletion completion) {
    const QString mimeType = QMimeDatabase().mimeTypeForFile(path).name();
    auto* query = new QProcess();
    // A process that fails to start reports no finish; whichever signal comes first answers.
    auto answered = std::make_shared<bool>(false);
    const auto answer = [query, path, mimeType, completion, answered](bool ran) {
        if (*answered)
            return;
        *answered = true;
        query->deleteLater();
        const QString entry =
            ran ? QString::fromLocal8Bit(query->readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed()
                : QString();
        OpenResult result;
        if (entry.isEmpty()) {
            result.errorDescription =
                QStringLiteral("No application is set to open files of the type %1.").arg(mimeType);
        } else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
            result.errorDescription = QStringLiteral("The desktop could not open %1 with %2.").arg(path, entry);
        } else {
            result.opened = true;
            result.applicationIdentifier =
                entry.endsWith(QLatin1String(".desktop")) ? entry.chopped(8) : entry;
        }
        if (completion)
            completion(result);
    };
    QObject::connect(query, &QProcess::finished, query, [answer](int code, QProcess::ExitStatus status) {
        answer(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(query, &QProcess::errorOccurred, query, [answer](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            answer(false);
    });
    query->setStandardInputFile(QProcess::nullDevice());
    query->start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mimeType});
}

} // namespace Workspace
