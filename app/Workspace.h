#pragma once

#include <QString>

#include <functional>

// Opens files with the desktop's default application for their type, as a file manager does: the
// default handler of the file's MIME type is asked of xdg-mime, then the file is handed to the
// desktop's opener (xdg-open, through QDesktopServices).
namespace Workspace {

// What an opening came to: the application that took the file (its desktop entry ID without
// ".desktop") or, when none did, why.
struct OpenResult {
    bool opened = false;
    QString applicationIdentifier;
    QString errorDescription;
};
using OpenCompletion = std::function<void(const OpenResult& result)>;
using FileOpener = std::function<void(const QString& path, OpenCompletion completion)>;

// Answers later, on the main thread. Main thread.
void openFileWithDefaultApplication(const QString& path, OpenCompletion completion);

} // namespace Workspace
