#include "platform/foundation/KeyedUnarchiver.h"

namespace platform {

struct KeyedUnarchiver::Private {
    const ClassRegistry& registry;
};

bool KeyedUnarchiver::ClassRegistry::registerClass(const QString& className, Factory factory) {
    if (!factory || className.isEmpty() || isBuiltInClassName(className))
        return false;
    factories.insert(className, std::move(factory));
    return true;
}

KeyedUnarchiver::KeyedUnarchiver(const ClassRegistry& registry)
    : d(std::make_unique<Private>(Private{registry})) {}
KeyedUnarchiver::~KeyedUnarchiver() = default;

bool KeyedUnarchiver::isBuiltInClassName(const QString&) {
    return false;
}

ArchiveValue KeyedUnarchiver::unarchiveObjectWithData(const QByteArray&, const ClassRegistry&, Error* error) {
    if (error)
        *error = Error(Error::CocoaDomain, kCorruptErrorCode);
    return {};
}

bool KeyedUnarchiver::containsValue(const QString&) const {
    return false;
}
ArchiveValue KeyedUnarchiver::decodeObject(const QString&) {
    return {};
}
QString KeyedUnarchiver::decodeString(const QString& key) {
    return decodeObject(key).toString();
}
QByteArray KeyedUnarchiver::decodeData(const QString& key) {
    return decodeObject(key).toData();
}
QDateTime KeyedUnarchiver::decodeDate(const QString& key) {
    return decodeObject(key).toDate();
}
bool KeyedUnarchiver::decodeBool(const QString&) {
    return false;
}
qint64 KeyedUnarchiver::decodeInteger(const QString&) {
    return 0;
}
double KeyedUnarchiver::decodeDouble(const QString&) {
    return 0;
}
QString KeyedUnarchiver::decodingClassName() const {
    return {};
}

} // namespace platform
