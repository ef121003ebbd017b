#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

// The program's ordinary settings: a dictionary of property-list values kept in memory and saved
// as an XML property list, with a table of registered defaults underneath.
//
// Reads see the stored value of a key, else its registered value, else nothing. Registered values
// are never written to the file. Changes are written shortly after they happen (bursts cost one
// write) and at synchronize(); a file that is missing or cannot be read starts the store empty and
// is replaced by the next write.
//
// Safe to use from any thread. Change notifications (the valueChanged signal and the observers)
// are delivered asynchronously on the main thread, once per change of a key's effective value.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // Keeps an observer registered for as long as it lives; destroying or resetting it stops
    // further calls. It may outlive the store.
    class Observation {
    public:
        Observation() = default;
        Observation(Observation&& other) noexcept;
        Observation& operator=(Observation&& other) noexcept;
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;
        ~Observation();

        void reset();
        bool isActive() const;

        struct Table;

    private:
        friend class UserDefaults;
        Observation(std::weak_ptr<Table> table, quint64 id);
        std::weak_ptr<Table> m_table;
        quint64 m_id = 0;
    };

    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
    // Writes pending changes before it goes.
    ~UserDefaults() override;

    // The application's store, at standardFilePath(). Made on first use and kept for the life of
    // the process; pending changes are written when the application object goes away.
    static UserDefaults& standardUserDefaults();
    // $XDG_CONFIG_HOME/Quillery/Quillery.plist
    static QString standardFilePath();

    QString filePath() const;

    // Merges the values into the registration table. Nothing is written.
    void registerDefaults(const QVariantMap& registrationDictionary);
    QVariantMap registeredDefaults() const;
    // The values stored by this program (registered values excluded).
    QVariantMap persistentValues() const;

    // The stored value, else the registered value, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    // A string; a number reads as its decimal text. Anything else reads as nothing.
    std::optional<QString> stringForKey(const QString& key) const;
    // A number is true when not zero; text is true when, after white space, an optional sign and
    // leading zeros, it starts with Y, y, T, t or a digit 1-9. Anything else is false.
    bool boolForKey(const QString& key) const;
    // A number, truncated toward zero; text is read from its leading decimal digits (0 without
    // any). Anything else is 0.
    qint64 integerForKey(const QString& key) const;
    // A number; text is read from its leading decimal number (0 without one). Anything else is 0.
    double doubleForKey(const QString& key) const;
    std::optional<QByteArray> dataForKey(const QString& key) const;
    std::optional<QVariantList> arrayForKey(const QString& key) const;
    // An array whose every element is a string; anything else reads as nothing.
    std::optional<QStringList> stringArrayForKey(const QString& key) const;
    std::optional<QVariantMap> dictionaryForKey(const QString& key) const;
    std::optional<QDateTime> dateForKey(const QString& key) const;

    // Stores a property-list value (string, bool, integer, double, data, date, array, dictionary);
    // an invalid QVariant removes the key. A value with no property-list form is refused with a
    // warning and false.
    bool setObject(const QVariant& value, const QString& key);
    void setString(const QString& value, const QString& key);
    void setBool(bool value, const QString& key);
    void setInteger(qint64 value, const QString& key);
    void setDouble(double value, const QString& key);
    void removeObjectForKey(const QString& key);

    // Writes pending changes now and waits for the write. Returns false when the file could not
    // be written (the changes stay pending and the next write tries again).
    bool synchronize();

    // Calls `callback` with the key on the main thread after each change of its effective value.
    [[nodiscard]] Observation addObserver(const QString& key,
                                          std::function<void(const QString& key)> callback);

    // Turns a value into the form it takes after a round trip through the file: integers become
    // qint64, floats double, string lists lists of strings, dates UTC. Returns an invalid QVariant
    // for anything that has no property-list form.
    static QVariant propertyListValue(const QVariant& value);

signals:
    void valueChanged(const QString& key);

private:
    struct Impl;
    void changeValue(const QString& key, const QVariant& value);
    void scheduleWrite();
    bool writePending();
    void announce(const QStringList& keys);
    std::unique_ptr<Impl> d;
};

} // namespace platform
