#pragma once

#include "QuilleryKit/Settings/DefaultsStorage.h"
#include "QuilleryKit/Settings/FileDefaultsStorage.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <typeinfo>

// A group of settings kept in a file of its own, one object per identifier for the life of the
// process, handed out by instance().
//
// A subclass derives directly from Defaults, is final, declares each persisted setting in its
// constructor with declare() (the key, its type and its initial value, in declaration order) and
// gives it a typed getter and setter over the helpers below:
//
//     class ExampleDefaults final : public Defaults {
//     public:
//         explicit ExampleDefaults(Construction c) : Defaults(c) {
//             declare(QStringLiteral("didShowIntro"), Type::Boolean, false);
//         }
//         bool didShowIntro() const { return boolValue(QStringLiteral("didShowIntro")); }
//         void setDidShowIntro(bool value) { setValue(QStringLiteral("didShowIntro"), value); }
//     };
//     Defaults::instance<ExampleDefaults>(QStringLiteral("ExampleDefaults")).setDidShowIntro(true);
//
// When the object is made, stored values replace the initial ones. Every assignment afterwards is
// stored and saved at once, also when the value is unchanged. Assigning nothing (an invalid
// QVariant) puts the initial value back and stores it; a setting whose initial value is nothing
// is removed instead. A stored value of another type than the declared one is not loaded (it
// leaves the file at the next save).
class Defaults {
public:
    // Only instance() makes settings objects: their constructors take this.
    class Construction {
        friend class Defaults;
        Construction() = default;
    };

    enum class Type { Boolean, Integer, Double, String, StringArray, Date, Data, Dictionary };

    // The object for the identifier, made on the first request. Asking for an identifier that
    // belongs to an object of another class stops the process.
    template <class T, class Storage = FileDefaultsStorage> static T& instance(const QString& identifier);

    // Waits until every settings object has written its pending saves.
    static void flushAll();

    // The date before every other, the initial value of dates that were never set.
    static QDateTime distantPast();

    virtual ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    QString identifier() const;
    DefaultsStorage* storage() const;
    // The declared initial value of each setting that has one.
    QVariantMap registration() const;
    // The persisted keys, in declaration order.
    QStringList keys() const;

    // Access by key, for generic code. An undeclared key reads as nothing and is not stored; a
    // value of another type than the declared one is refused. Both are logged.
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);

protected:
    explicit Defaults(Construction);
    void declare(const QString& key, Type type, const QVariant& initialValue = QVariant());

    bool boolValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    QStringList stringArrayValue(const QString& key) const;
    QDateTime dateValue(const QString& key) const;
    QByteArray dataValue(const QString& key) const;
    QVariantMap dictionaryValue(const QString& key) const;

private:
    using StorageFactory =
        std::function<std::unique_ptr<DefaultsStorage>(const QString& identifier, const QStringList& keys)>;
    static std::recursive_mutex& registryLock();
    static Defaults* registeredInstance(const QString& identifier);
    [[noreturn]] static void failWrongClass(const QString& identifier, const std::type_info& requested,
                                            const Defaults& registered);
    void setUp(const QString& identifier, std::unique_ptr<Defaults> self, const StorageFactory& makeStorage);

    struct Declaration {
        Type type;
        QVariant initialValue;
    };
    QString m_identifier;
    std::unique_ptr<DefaultsStorage> m_storage;
    QVariantMap m_registration;
    QStringList m_keys;
    QHash<QString, Declaration> m_declarations;
};

template <class T, class Storage> T& Defaults::instance(const QString& identifier) {
    static_assert(std::is_base_of_v<Defaults, T>, "settings classes derive from Defaults");
    // Each class declares its own settings and nothing may add to them behind its back.
    static_assert(std::is_final_v<T>, "a settings class must be a direct subclass of Defaults and final");
    static_assert(std::is_base_of_v<DefaultsStorage, Storage>, "the storage type must be a DefaultsStorage");
    std::lock_guard lock(registryLock());
    if (Defaults* existing = registeredInstance(identifier)) {
        if (auto* typed = dynamic_cast<T*>(existing))
            return *typed;
        failWrongClass(identifier, typeid(T), *existing);
    }
    auto object = std::make_unique<T>(Construction());
    T& result = *object;
    result.setUp(identifier, std::move(object), [](const QString& id, const QStringList& keys) {
        return std::unique_ptr<DefaultsStorage>(std::make_unique<Storage>(id, keys));
    });
    return result;
}
