#pragma once

#include <QString>

// The program's shared-support folder: scripts and data it loads at run time (the front-end
// bundles under "Vendors", for example). Installed, it is `share/quillery` beside the folder of
// the executable; in a build tree it is the one the build fills.
namespace SharedSupport {

// The folder, without a trailing slash. QUILLERY_SHARE_DIR in the environment overrides it (tests
// point it at fixtures).
QString directory();

// A path inside the folder, such as "Vendors/prettier/standalone.js". The file may not exist.
QString path(const QString& relativePath);

} // namespace SharedSupport
