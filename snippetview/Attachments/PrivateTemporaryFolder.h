#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Where the snippet view puts files it makes for others to read: pasted images on their way into
// the library, copies of attachments to open or preview, files promised to a drag. They live in a
// folder of the user's own inside the temporary directory (mode 0700, checked to be a real folder
// owned by the user, so another user cannot plant or read files there); every level is made
// without following symbolic links and every file is created exclusively, readable and writable by
// the user only.
namespace PrivateTemporaryFolder {

// The user's folder, made when missing; nothing (with the reason) when it cannot be trusted.
std::optional<QString> directory(QString* error = nullptr);
// A sub-folder of the user's folder by name ("Attachments"), made when missing.
std::optional<QString> folder(const QString& name, QString* error = nullptr);
// A new, empty folder <user folder>/<name>/<fresh UUID>.
std::optional<QString> freshFolder(const QString& name, QString* error = nullptr);
// Writes a file that must not exist yet: the data goes to an exclusive temporary file in the same
// folder and is then linked into place, so the name appears only with all of its data and never
// replaces or follows anything already there.
bool writeExclusively(const QString& path, const QByteArray& data, QString* error = nullptr);
// A regular file (not a link) exists at the path.
bool isRegularFile(const QString& path);

} // namespace PrivateTemporaryFolder
