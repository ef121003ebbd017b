#pragma once

#include <QString>
#include <QStringList>

namespace platform {

class KeyedArchiver;

// A model class that can put itself into a keyed archive. Decoding is not a virtual here: a class
// registers a factory with the unarchiver (see KeyedUnarchiver::ClassRegistry), which plays the
// part of an initialiser taking the coder.
class KeyedCoding {
public:
    virtual ~KeyedCoding() = default;

    // The class name recorded in the archive ($classname). It is part of the file format, so it
    // must not follow C++ renames.
    virtual QString archiveClassName() const = 0;
    // The class and its ancestors, most derived first, ending with "NSObject" ($classes).
    virtual QStringList archiveClassChain() const { return {archiveClassName(), QStringLiteral("NSObject")}; }
    // Writes the object's keys through the archiver's encode functions.
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

} // namespace platform
