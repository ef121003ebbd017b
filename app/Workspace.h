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

// The desktop entry (with ".desktop") of the application the desktop opens the file with, and
// the file's MIME type; the entry is empty when no application is set for the type or the desktop
// cannot be asked. Answers later, on the main thread. Main thread.
using DefaultApplicationCompletion =
    std::function<void(const QString& desktopEntry, const QString& mimeType)>;
void queryDefaultApplication(const QString& path, DefaultApplicationCompletion completion);

// Whether the desktop has an application for a file, for a question that needs its answer at
// once (a menu about to open), where asking the desktop takes a moment: each question answers what
// the last look-up for that file found (no application before the first has answered) and sends
// a new one, so a change of the desktop's handlers shows from the next question on. Main thread.
std::function<bool(const QString& path)> defaultApplicationProbe();

} // namespace Workspace
