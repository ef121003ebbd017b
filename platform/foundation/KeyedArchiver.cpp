#include "platform/foundation/KeyedArchiver.h"

namespace platform {

struct KeyedArchiver::Private {};

KeyedArchiver::KeyedArchiver() : d(std::make_unique<Private>()) {}
KeyedArchiver::~KeyedArchiver() = default;

QByteArray KeyedArchiver::archivedDataWithRootObject(const ArchiveValue&, QString* error) {
    if (error)
        *error = QStringLiteral("not implemented yet");
    return {};
}

void KeyedArchiver::encodeObject(const ArchiveValue&, const QString&) {}
void KeyedArchiver::encodeBool(bool, const QString&) {}
void KeyedArchiver::encodeInteger(qint64, const QString&) {}
void KeyedArchiver::encodeDouble(double, const QString&) {}

QByteArray KeyedArchiver::encodedData(QString* error) {
    if (error)
        *error = QStringLiteral("not implemented yet");
    return {};
}

} // namespace platform
