#pragma once

#include <QHashFunctions>
#include <QString>

// <sys/sysmacros.h> defines major() and minor() as macros; they would eat our accessors.
#ifdef major
#undef major
#endif
#ifdef minor
#undef minor
#endif

// A program or library-format version: major.minor.fix. There is no parsing from text and no
// ordering: stored versions are compared by their asString() texts.
class Version {
public:
    Version() = default;
    Version(quint64 major, quint64 minor, quint64 fix) : m_major(major), m_minor(minor), m_fix(fix) {}

    quint64 major() const { return m_major; }
    quint64 minor() const { return m_minor; }
    quint64 fix() const { return m_fix; }

    // "2.2" for 2.2.0, "2.2.1" for 2.2.1: the fix number shows only when it is not 0.
    QString asString() const;

    friend bool operator==(const Version&, const Version&) = default;
    // Combines major, minor and fix in this order; equal versions hash alike. Never stored.
    friend size_t qHash(const Version& version, size_t seed = 0) noexcept {
        return qHashMulti(seed, version.m_major, version.m_minor, version.m_fix);
    }

private:
    quint64 m_major = 0;
    quint64 m_minor = 0;
    quint64 m_fix = 0;
};
