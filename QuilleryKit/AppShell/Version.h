#pragma once

#include <QString>

// <sys/sysmacros.h> defines major() and minor() as macros; they would eat our accessors.
#ifdef major
#undef major
#endif
#ifdef minor
#undef minor
#endif

// A program or library-format version: major.minor.fix.
class Version {
public:
    Version() = default;
    Version(uint major, uint minor, uint fix) : m_major(major), m_minor(minor), m_fix(fix) {}

    uint major() const { return m_major; }
    uint minor() const { return m_minor; }
    uint fix() const { return m_fix; }

    // "2.2" for 2.2.0, "2.2.1" for 2.2.1: the fix number shows only when it is not 0.
    QString asString() const;

    friend bool operator==(const Version&, const Version&) = default;

private:
    uint m_major = 0;
    uint m_minor = 0;
    uint m_fix = 0;
};
