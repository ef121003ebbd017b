#pragma once

#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <QByteArray>
#include <QString>

// The program's two keyed-archive calls. Every keyed-archive file of the library, every model
// object on the pasteboard and every imported library goes through them, so the rest of the
// program never names the archiver classes.

// The keyed archive (binary property list) of the graph rooted at `rootObject`; empty bytes when
// it cannot be archived (the reason is logged).
QByteArray temp_archivedDataWithRootObject(const platform::ArchiveValue& rootObject);

// The root object of a keyed archive, or a null value when the bytes are not a readable archive
// (then `error`, when given, says why). Only the program's registered model classes and the
// platform's value and collection classes are instantiated.
platform::ArchiveValue temp_unarchiveObjectWithData(const QByteArray& data, platform::Error* error = nullptr);

// Adds a model class to the process-wide registry temp_unarchiveObjectWithData decodes with.
// Call it before the first archive is read (registering again replaces the factory). Safe on any
// thread. Answers false for a built-in class name or an empty factory.
bool registerArchiveClass(const QString& className, platform::KeyedUnarchiver::Factory factory);

// A snapshot of the process-wide registry.
platform::KeyedUnarchiver::ClassRegistry archiveClassRegistry();
