#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QUrl>

// Whether a file lies inside the user's Trash: the home trash ($XDG_DATA_HOME/Trash) or the trash
// of the file's volume (.Trash-<uid>, or .Trash/<uid>, at the volume's top folder), as the
// freedesktop.org trash layout puts them. The Trash folder itself is not in the Trash.
//
// Symbolic links in the folders above the item are resolved first; an item that does not exist
// is judged by where it would be. Only a URL that is no local file cannot be judged: the answer
// is then false and `error`, when given, says why.
bool isInTrash(const QUrl& url, platform::Error* error = nullptr);
