/*
 * Formats without padding: 2.10.3 gives "2.10.3" and 2.10.0 gives "2.10".
 */
#include "QuilleryKit/AppShell/Version.h"

QString Version::asString() const {
    QString text = QStringLiteral("%1.%2").arg(m_major).arg(m_minor);
    if (m_fix != 0)
        text += QStringLiteral(".%1").arg(m_fix);
    return text;
}
