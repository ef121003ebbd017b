/*
 * Keeps one settings object per identifier in a process-wide registry and checks values against
 * their declared types before they are stored. A constructor calls declare() for its settings;
 * setUp() then registers the object, creates its storage, checks what was loaded and runs a legacy
 * migration if one is due. Reads take the stored value first and fall back to the initial one,
 * while setValue() stores and saves at once. The registry lock covers creation and flushAll(), not
 * reads and writes of a single object.
 */
#include "QuilleryKit/Settings/Defaults.h"

#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/LegacyDefaultsMigratable.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>

#include <cxxabi.h>
#include <map>

namespace {

struct Registry {
    // Recursive because instance() holds it while setUp() locks it again, and a migration started
    // there may ask for other settings objects on the same thread.
    std::recursive_mutex lock;
    std::map<QString, std::unique_ptr<Defaults>> objects;
};

// Objects live until the process ends, so the registry is never torn down; their pending writes
// are flushed when the application object goes away.
Registry& registry() {
    static Registry* instance = [] {
        qAddPostRoutine(&Defaults::flushAll);
        return new Registry;
    }();
    return *instance;
}

// Keeps what follows the last "::", so app::ExampleDefaults becomes ExampleDefaults; if demangling
// fails, the raw type name is used. The demangler allocates its result with malloc, hence the
// free().
QString unqualifiedName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    const qsizetype colon = name.lastIndexOf(QStringLiteral("::"));
    return colon >= 0 ? name.mid(colon + 2) : name;
}

QString optionalDescription(const QVariant& value) {
    if (!value.isValid())
        return QStringLiteral("nil");
    return QStringLiteral("Optional(%1)").arg(value.toString());
}

// The value in its stored form when it is of the declared type, else an invalid QVariant.
QVariant conforming(Defaults::Type type, const QVariant& raw) {
    const QVariant value = platform::UserDefaults::propertyListValue(raw);
    switch (type) {
    case Defaults::Type::Boolean:
        return value.typeId() == QMetaType::Bool ? value : QVariant();
    case Defaults::Type::Integer:
        return value.typeId() == QMetaType::LongLong ? value : QVariant();
    case Defaults::Type::Double:
        if (value.typeId() == QMetaType::Double)
            return value;
        // A whole number is accepted for a Double and widened, so 3 becomes 3.0. The reverse does
        // not hold: a Double is refused for an Integer setting.
        return value.typeId() == QMetaType::LongLong ? QVariant(value.toDouble()) : QVariant();
    case Defaults::Type::String:
        return value.typeId() == QMetaType::QString ? value : QVariant();
    case Defaults::Type::StringArray: {
        if (value.typeId() != QMetaType::QVariantList)
            return {};
        // One item that is not a string rejects the whole list; an empty list passes.
        for (const QVariant& item : value.toList())
            if (item.typeId() != QMetaType::QString)
                return {};
        return value;
    }
    case Defaults::Type::Date:
        return value.typeId() == QMetaType::QDateTime ? value : QVariant();
    case Defaults::Type::Data:
        return value.typeId() == QMetaType::QByteArray ? value : QVariant();
    case Defaults::Type::Dictionary:
        return value.typeId() == QMetaType::QVariantMap ? value : QVariant();
    }
    return {};
}

} // namespace

std::recursive_mutex& Defaults::registryLock() {
    return registry().lock;
}

Defaults* Defaults::registeredInstance(const QString& identifier) {
    auto& objects = registry().objects;
    const auto it = objects.find(identifier);
    return it == objects.end() ? nullptr : it->second.get();
}

void Defaults::failWrongClass(const QString& identifier, const std::type_info& requested,
                              const Defaults& registered) {
    // The multi-argument arg() substitutes in a single pass, so a "%2" inside the identifier stays
    // as it is. typeid on the reference yields the registered object's actual class, not Defaults.
    const QString message =
        QStringLiteral("Expecting instance for identifier %1 to be an instance of %2, but got %3.")
            .arg(identifier, unqualifiedName(requested), unqualifiedName(typeid(registered)));
    qFatal("%s", qPrintable(message));
}

// Holds the registry lock while each storage waits for its writes, so instance() blocks on other
// threads meanwhile. The null check covers an object that is registered but whose storage is still
// being made.
void Defaults::flushAll() {
    std::lock_guard lock(registryLock());
    for (auto& [identifier, object] : registry().objects)
        if (object->m_storage)
            object->m_storage->flush();
}

// Fixed to UTC so that it is the same instant in every time zone. Once saved by
// FileDefaultsStorage it comes back after a restart as the nearest date the file can hold, in
// December 1932, so do not test loaded dates for equality with it.
QDateTime Defaults::distantPast() {
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

Defaults::Defaults(Construction) {}

Defaults::~Defaults() = default;

// Must run before setUp(), which hands the finished key list to the storage. A duplicate key or an
// initial value of the wrong type stops the process; an invalid initial value means the setting
// starts as nothing.
void Defaults::declare(const QString& key, Type type, const QVariant& initialValue) {
    Q_ASSERT_X(!m_storage, "Defaults::declare", "settings are declared in the constructor");
    if (m_declarations.contains(key))
        qFatal("Setting \"%s\" is declared twice", qPrintable(key));
    QVariant initial;
    if (initialValue.isValid()) {
        initial = conforming(type, initialValue);
        if (!initial.isValid())
            qFatal("Initial value of setting \"%s\" is not of its declared type", qPrintable(key));
    }
    m_keys.append(key);
    m_declarations.insert(key, Declaration{type, initial});
}

void Defaults::setUp(const QString& identifier, std::unique_ptr<Defaults> self,
                     const StorageFactory& makeStorage) {
    m_identifier = identifier;
    {
        std::lock_guard lock(registryLock());
        auto& objects = registry().objects;
        if (objects.count(identifier))
            qFatal("%s",
                   qPrintable(QStringLiteral("init(identifier:storageType:) called with an identifier that "
                                             "already has an associated instance: ") +
                              identifier));
        // The registry owns the object from here on, and since entries are never removed, this
        // stays valid. Registering before the storage and migration steps lets a nested instance()
        // call for the same identifier find this object instead of building a second one.
        objects.emplace(identifier, std::move(self));
    }

    m_storage = makeStorage(identifier, m_keys);
    for (const QString& key : std::as_const(m_keys)) {
        const Declaration& declaration = m_declarations[key];
        if (declaration.initialValue.isValid())
            m_registration.insert(key, declaration.initialValue);
        const QVariant stored = m_storage->value(key);
        if (!stored.isValid())
            continue;
        const QVariant value = conforming(declaration.type, stored);
        if (value.isValid()) {
            // Puts the converted form back, so a LongLong 3 loaded for a Double setting reads as
            // 3.0 from now on. This changes only the storage's memory; no save is requested here.
            m_storage->setValue(key, value);
        } else {
            // Leave the initial value in force; the stray value leaves the file at the next save.
            QY_LOG(warning, core,
                   QStringLiteral("Ignored stored value of %1 in %2: it is a %3")
                       .arg(key, identifier, QString::fromLatin1(stored.typeName())));
            m_storage->setValue(key, QVariant());
        }
    }

    // Comes last because a migration that assigns settings needs the storage in place and the
    // loaded values checked. The cast finds the subclass's interface because construction is
    // already complete.
    if (auto* migratable = dynamic_cast<LegacyDefaultsMigratable*>(this);
        migratable && !migratable->didCompleteLegacyDefaultsMigration())
        migratable->migrateLegacyDefaults();
}

QString Defaults::identifier() const {
    return m_identifier;
}

DefaultsStorage* Defaults::storage() const {
    return m_storage.get();
}

QVariantMap Defaults::registration() const {
    return m_registration;
}

QStringList Defaults::keys() const {
    return m_keys;
}

// Before setUp() has made the storage, this yields the declared initial values only if they are
// already in m_registration, which setUp() fills; inside a constructor a declared key therefore
// reads as nothing.
QVariant Defaults::value(const QString& key) const {
    if (!m_declarations.contains(key)) {
        QY_LOG(verbose, core, QStringLiteral("Ignored a value(forUndefinedKey:) with key: ") + key);
        return {};
    }
    if (m_storage) {
        const QVariant stored = m_storage->value(key);
        if (stored.isValid())
            return stored;
    }
    return m_registration.value(key);
}

// Three outcomes leave the storage untouched: an undeclared key, a missing storage and a value of
// the wrong type, after which the previous value remains in force. An invalid value is a reset,
// not an error: with an initial value of false and true stored, it stores false.
void Defaults::setValue(const QString& key, const QVariant& value) {
    const auto declaration = m_declarations.constFind(key);
    if (declaration == m_declarations.cend()) {
        QY_LOG(verbose, core,
               QStringLiteral("Ignored a setValue(_:forUndefinedKey:) with key: %1 and value: %2")
                   .arg(key, optionalDescription(value)));
        return;
    }
    Q_ASSERT_X(m_storage, "Defaults::setValue", "settings are assigned after construction");
    if (!m_storage)
        return;
    if (!value.isValid()) {
        // Nothing puts the initial value back, and that value is what gets stored.
        m_storage->setValue(key, m_registration.value(key));
        m_storage->save();
        return;
    }
    const QVariant stored = conforming(declaration->type, value);
    if (!stored.isValid()) {
        QY_LOG(error, core,
               QStringLiteral("Refused a value of type %1 for setting %2 of %3")
                   .arg(QString::fromLatin1(value.typeName()), key, m_identifier));
        return;
    }
    m_storage->setValue(key, stored);
    m_storage->save();
}

// A setting without a value reads as false here, and as 0 or an empty container in the numeric,
// list, data and dictionary getters; use value() where the difference matters.
bool Defaults::boolValue(const QString& key) const {
    return value(key).toBool();
}

qint64 Defaults::integerValue(const QString& key) const {
    return value(key).toLongLong();
}

double Defaults::doubleValue(const QString& key) const {
    return value(key).toDouble();
}

// Keeps "no value" apart from an empty string: the first gives nullopt, the second an engaged
// optional.
std::optional<QString> Defaults::stringValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

// The stored form is a QVariantList of strings, which toStringList() converts item by item.
QStringList Defaults::stringArrayValue(const QString& key) const {
    return value(key).toStringList();
}

// Without a stored or initial value the result is an invalid QDateTime, not distantPast(); a
// setting that wants the latter declares it as its initial value.
QDateTime Defaults::dateValue(const QString& key) const {
    return value(key).toDateTime();
}

QByteArray Defaults::dataValue(const QString& key) const {
    return value(key).toByteArray();
}

QVariantMap Defaults::dictionaryValue(const QString& key) const {
    return value(key).toMap();
}
