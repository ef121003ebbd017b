/*
 * Keeps settings in two in-memory maps, stored values over registered ones, and saves only the
 * stored map to a property-list file. Typed reads go through objectForKey and convert what it
 * finds; writes meet in changeValue, which updates the map under the mutex, raises a generation
 * number, schedules a delayed write and announces the key if its effective value changed. The
 * write takes a snapshot under the lock and does the file work without it on the store's queue,
 * which synchronize() also uses. Observers live in a separate table with its own mutex, so
 * callbacks run with neither lock held.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QThread>

#include <limits>
#include <map>
#include <mutex>

namespace platform {

namespace {

// Changes are written this long after the first unsaved one, so that a burst costs one write.
constexpr std::chrono::milliseconds kWriteDelay(200);

// The integer types that propertyListValue accepts and the readers treat as numbers. Bool is left
// out because its callers handle it separately.
bool isIntegerType(int typeId) {
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isNumber(const QVariant& v) {
    const int t = v.typeId();
    return t == QMetaType::Bool || t == QMetaType::Double || t == QMetaType::Float || isIntegerType(t);
}

// Expects a value that passed isNumber. Unsigned types of 32 bits and more go through quint64, so
// values above the qint64 maximum keep their digits; doubles use the shortest text that reads back
// as the same number, so 0.1 gives "0.1".
QString numberText(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UInt:
        return QString::number(v.toULongLong());
    default:
        return QString::number(v.toLongLong());
    }
}

qsizetype skipSpaces(const QString& s, qsizetype i) {
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    return i;
}

// Only the first character after the sign and zeros decides: "-007" is true through the 7, while
// "0.5" is false because the scan stops at the point.
bool textBoolValue(const QString& s) {
    qsizetype i = skipSpaces(s, 0);
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-'))
        ++i;
    while (i < s.size() && s.at(i) == u'0')
        ++i;
    if (i >= s.size())
        return false;
    const QChar c = s.at(i);
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

// Reads digits up to the first other character, so "42px" gives 42 and "px" gives 0. Numbers out
// of range are clamped to the nearest qint64 limit.
qint64 textIntegerValue(const QString& s) {
    qsizetype i = skipSpaces(s, 0);
    bool negative = false;
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-')) {
        negative = s.at(i) == u'-';
        ++i;
    }
    // Accumulate as a negative number: its range holds the smallest value.
    qint64 value = 0;
    bool overflow = false;
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    for (; i < s.size() && s.at(i) >= u'0' && s.at(i) <= u'9'; ++i) {
        const int digit = s.at(i).unicode() - u'0';
        // Tests before multiplying, since signed overflow is undefined. With value at
        // -922337203685477580, digit 8 still fits and gives exactly kMin, but for digit 9 the
        // bound is -922337203685477579 and the number overflows.
        if (value < (kMin + digit) / 10) {
            overflow = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (overflow)
        return negative ? kMin : std::numeric_limits<qint64>::max();
    if (negative)
        return value;
    // "9223372036854775808" accumulates to kMin, whose negation does not fit in qint64, so the
    // positive reading is clamped to the maximum.
    return value == kMin ? std::numeric_limits<qint64>::max() : -value;
}

double textDoubleValue(const QString& s) {
    // The leading decimal number, read without regard to the locale.
    qsizetype i = skipSpaces(s, 0);
    const qsizetype start = i;
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-'))
        ++i;
    // Advances `i` over a run of digits and returns how many there were, so the caller can tell an
    // empty run from a real one.
    const auto digits = [&] {
        const qsizetype from = i;
        while (i < s.size() && s.at(i) >= u'0' && s.at(i) <= u'9')
            ++i;
        return i - from;
    };
    qsizetype mantissa = digits();
    if (i < s.size() && s.at(i) == u'.') {
        ++i;
        mantissa += digits();
    }
    // At least one digit is needed on either side of the point: "5." and ".5" are numbers, "." and
    // "-" read as 0.
    if (mantissa == 0)
        return 0;
    qsizetype end = i;
    if (i < s.size() && (s.at(i) == u'e' || s.at(i) == u'E')) {
        ++i;
        if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-'))
            ++i;
        if (digits() > 0)
            end = i;
    }
    bool ok = false;
    const double value = s.mid(start, end - start).toDouble(&ok);
    return ok ? value : 0;
}

// Our property-list writer keeps dates as whole seconds from 2001 in 32 bits; a date outside that
// range (the distant past, say) is written as the nearest date it can hold rather than failing
// every later write.
QVariant fileRepresentable(const QVariant& value) {
    // Works down through arrays and dictionaries, since a date may sit at any depth. The result is
    // a separate value used for the file; the date in memory stays as it was set.
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const double t = PropertyList::toReferenceTime(value.toDateTime());
        constexpr double lo = std::numeric_limits<qint32>::min();
        constexpr double hi = std::numeric_limits<qint32>::max();
        if (t >= lo && t <= hi)
            return value;
        // The limits are 1932-12-13 20:45:52 and 2069-01-19 03:14:07 UTC, so a date in the year 1
        // is written as the first and one in 2100 as the second.
        return PropertyList::fromReferenceTime(t < lo ? lo : hi);
    }
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (QVariant& item : list)
            item = fileRepresentable(item);
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = fileRepresentable(it.value());
        return map;
    }
    default:
        return value;
    }
}

// QVariant's == converts between numeric types, so true would equal 1. Comparing the type ids
// first makes replacing the boolean true by the integer 1 count as a change.
bool sameValue(const QVariant& a, const QVariant& b) {
    return a.isValid() == b.isValid() && a.typeId() == b.typeId() && a == b;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Observers

struct UserDefaults::Observation::Table {
    struct Entry {
        QString key;
        std::function<void(const QString&)> callback;
    };
    // Guards `entries` and `nextId`. It is separate from the store's mutex, so an Observation can
    // unregister without reaching the store, which may already be gone.
    std::mutex mutex;
    std::map<quint64, Entry> entries;
    quint64 nextId = 1;

    bool contains(quint64 id) {
        std::lock_guard lock(mutex);
        return entries.count(id) > 0;
    }
};

UserDefaults::Observation::Observation(std::weak_ptr<Table> table, quint64 id)
    : m_table(std::move(table)), m_id(id) {}

UserDefaults::Observation::Observation(Observation&& other) noexcept
    : m_table(std::move(other.m_table)), m_id(other.m_id) {
    // Ids start at 1, so 0 matches no entry and the moved-from object unregisters nothing when it
    // is destroyed.
    other.m_id = 0;
}

UserDefaults::Observation& UserDefaults::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        // Unregisters the observer held so far; overwriting the id first would leave its entry in
        // the table with no owner to remove it.
        reset();
        m_table = std::move(other.m_table);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

UserDefaults::Observation::~Observation() {
    reset();
}

void UserDefaults::Observation::reset() {
    // The link is weak, so when the table has gone with its store there is nothing to erase and
    // only the fields are cleared. A second call does no harm.
    if (auto table = m_table.lock()) {
        std::lock_guard lock(table->mutex);
        table->entries.erase(m_id);
    }
    m_table.reset();
    m_id = 0;
}

bool UserDefaults::Observation::isActive() const {
    auto table = m_table.lock();
    return table && table->contains(m_id);
}

// ---------------------------------------------------------------------------------------------

struct UserDefaults::Impl {
    QString path;
    // Guards the two maps, the generations and the scheduling fields below. It is not recursive:
    // methods that call scheduleWrite() must release it first.
    mutable std::mutex mutex;
    QVariantMap values;
    QVariantMap registered;
    // Raised by each change to `values`. There is something to save whenever it differs from
    // `writtenGeneration`, the generation the last successful write contained.
    quint64 changeGeneration = 0;
    quint64 writtenGeneration = 0;
    bool writeScheduled = false;
    DispatchCancelToken writeToken;
    std::shared_ptr<Observation::Table> observers = std::make_shared<Observation::Table>();
    // Declared last so that it goes first: a write in progress finishes while the rest still lives.
    DispatchQueue queue{QStringLiteral("com.Quillery.user-defaults")};

    // The caller must hold `mutex`. A stored value hides the registered one even when the two are
    // equal.
    QVariant effective(const QString& key) const {
        auto it = values.constFind(key);
        if (it != values.cend())
            return it.value();
        return registered.value(key);
    }
};

namespace {

// Searches dictionaries and arrays at every depth. Array items have no key of their own, so an
// empty one is passed for them; NUL inside a string value is not looked for.
bool holdsKeyWithNul(const QString& key, const QVariant& value) {
    if (key.contains(QChar(u'\0')))
        return true;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (holdsKeyWithNul(it.key(), it.value()))
                return true;
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : value.toList())
            if (holdsKeyWithNul(QString(), item))
                return true;
    }
    return false;
}

} // namespace

UserDefaults::UserDefaults(const QString& filePath, QObject* parent) : QObject(parent), d(new Impl) {
    d->path = filePath;
    // Announcements are queued to this object and run in the thread it lives in, so a store made
    // on a worker thread moves to the application's thread. An object with a parent cannot be
    // moved, hence the check.
    if (auto* app = QCoreApplication::instance(); app && !parent && thread() != app->thread())
        moveToThread(app->thread());
    if (!QFileInfo::exists(filePath))
        return;
    QString error;
    const QVariant root = PropertyList::readFile(filePath, &error);
    if (root.typeId() == QMetaType::QVariantMap) {
        d->values = root.toMap();
        // An entry whose key (or a key inside its value) holds NUL can be written in no form of
        // the file: kept, it would stop every later save of the settings.
        for (auto it = d->values.begin(); it != d->values.end();) {
            // Loading does not raise the change generation, so a dropped entry stays in the file
            // until some later change causes a write.
            if (holdsKeyWithNul(it.key(), it.value())) {
                qWarning("User defaults at %s: dropped an entry whose key holds a NUL character",
                         qPrintable(filePath));
                it = d->values.erase(it);
            } else {
                ++it;
            }
        }
    } else
        qWarning("User defaults at %s could not be read (%s); starting empty", qPrintable(filePath),
                 qPrintable(error.isEmpty() ? QStringLiteral("not a dictionary") : error));
}

UserDefaults::~UserDefaults() {
    // The delayed block captures `this`, so it is cancelled before the final write. That write
    // goes through synchronize(), which waits for it while the members are still alive.
    d->writeToken.cancel();
    synchronize();
}

UserDefaults& UserDefaults::standardUserDefaults() {
    static UserDefaults* instance = [] {
        auto* defaults = new UserDefaults(standardFilePath());
        // The instance is never deleted, so its destructor cannot do the last save. The post
        // routine does it when the application object is destroyed.
        qAddPostRoutine([] { standardUserDefaults().synchronize(); });
        return defaults;
    }();
    return *instance;
}

QString UserDefaults::standardFilePath() {
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Quillery/Quillery.plist");
}

QString UserDefaults::filePath() const {
    return d->path;
}

void UserDefaults::registerDefaults(const QVariantMap& registrationDictionary) {
    QStringList changed;
    {
        std::lock_guard lock(d->mutex);
        for (auto it = registrationDictionary.cbegin(); it != registrationDictionary.cend(); ++it) {
            const QVariant value = propertyListValue(it.value());
            if (!value.isValid()) {
                qWarning("Registered default for %s has no property-list form; ignored",
                         qPrintable(it.key()));
                continue;
            }
            // Effective values are compared before and after, so registering a default for a key
            // that already has a stored value announces nothing. Keys absent from the given
            // dictionary keep their earlier defaults.
            const QVariant before = d->effective(it.key());
            d->registered.insert(it.key(), value);
            if (!sameValue(before, d->effective(it.key())))
                changed.append(it.key());
        }
    }
    // Called after the lock's block has closed, as are the announcements for changeValue.
    announce(changed);
}

QVariantMap UserDefaults::registeredDefaults() const {
    std::lock_guard lock(d->mutex);
    return d->registered;
}

QVariantMap UserDefaults::persistentValues() const {
    std::lock_guard lock(d->mutex);
    return d->values;
}

QVariant UserDefaults::objectForKey(const QString& key) const {
    // Returns a copy made under the lock, so the typed readers can convert it without holding the
    // mutex.
    std::lock_guard lock(d->mutex);
    return d->effective(key);
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (isNumber(v))
        return numberText(v);
    return std::nullopt;
}

bool UserDefaults::boolForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble() != 0;
    case QMetaType::QString:
        return textBoolValue(v.toString());
    default:
        // A missing key arrives here as an invalid variant, which is no integer type, and so reads
        // as false.
        return isIntegerType(v.typeId()) && v.toLongLong() != 0;
    }
}

qint64 UserDefaults::integerForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double x = v.toDouble();
        // Only NaN differs from itself. It and the two range checks come before the cast because
        // converting a double that does not fit in qint64 is undefined.
        if (x != x)
            return 0;
        // This literal is 2^63 as a double, one above the largest qint64, so the comparison must
        // include equality.
        if (x >= 9.2233720368547758e18)
            return std::numeric_limits<qint64>::max();
        if (x <= -9.2233720368547758e18)
            return std::numeric_limits<qint64>::min();
        return qint64(x);
    }
    case QMetaType::QString:
        return textIntegerValue(v.toString());
    default:
        return isIntegerType(v.typeId()) ? v.toLongLong() : 0;
    }
}

double UserDefaults::doubleForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (isNumber(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::QString)
        return textDoubleValue(v.toString());
    return 0;
}

std::optional<QByteArray> UserDefaults::dataForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return std::nullopt;
}

std::optional<QVariantList> UserDefaults::arrayForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QVariantList)
        return v.toList();
    return std::nullopt;
}

std::optional<QStringList> UserDefaults::stringArrayForKey(const QString& key) const {
    const auto list = arrayForKey(key);
    if (!list)
        return std::nullopt;
    QStringList strings;
    strings.reserve(list->size());
    for (const QVariant& item : *list) {
        // One element of another type rejects the whole array, numbers included: ["a", 1] reads as
        // nothing, not as ["a"].
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        strings.append(item.toString());
    }
    return strings;
}

std::optional<QVariantMap> UserDefaults::dictionaryForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap();
    return std::nullopt;
}

std::optional<QDateTime> UserDefaults::dateForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    return std::nullopt;
}

bool UserDefaults::setObject(const QVariant& value, const QString& key) {
    // changeValue makes the same check but returns nothing; testing here lets the caller see
    // false.
    if (key.contains(QChar(u'\0'))) {
        qWarning("Refused to store a value under a key holding a NUL character");
        return false;
    }
    // Must come before propertyListValue, which also answers with an invalid variant for values it
    // refuses. Here an invalid value asks for removal, and removing an absent key still returns
    // true.
    if (!value.isValid()) {
        changeValue(key, QVariant());
        return true;
    }
    const QVariant normalized = propertyListValue(value);
    if (!normalized.isValid()) {
        qWarning("Refused to store a value of type %s for %s: it has no property-list form", value.typeName(),
                 qPrintable(key));
        return false;
    }
    changeValue(key, normalized);
    return true;
}

void UserDefaults::setString(const QString& value, const QString& key) {
    // The typed setters skip propertyListValue because QString, bool, qint64 and double are
    // already in the form it produces.
    changeValue(key, value);
}

void UserDefaults::setBool(bool value, const QString& key) {
    changeValue(key, value);
}

void UserDefaults::setInteger(qint64 value, const QString& key) {
    changeValue(key, value);
}

void UserDefaults::setDouble(double value, const QString& key) {
    changeValue(key, value);
}

void UserDefaults::removeObjectForKey(const QString& key) {
    changeValue(key, QVariant());
}

void UserDefaults::changeValue(const QString& key, const QVariant& value) {
    if (key.contains(QChar(u'\0'))) {
        // No form of the file can carry such a key back; storing it would stop every later write.
        qWarning("Refused to store a value under a key holding a NUL character");
        return;
    }
    bool announceChange = false;
    {
        std::lock_guard lock(d->mutex);
        const auto it = d->values.constFind(key);
        const bool wasStored = it != d->values.cend();
        // Removing an absent key or storing an equal value ends here, with no new generation, no
        // write and no announcement.
        if (!value.isValid() && !wasStored)
            return;
        if (wasStored && value.isValid() && sameValue(it.value(), value))
            return;
        const QVariant before = d->effective(key);
        if (value.isValid())
            d->values.insert(key, value);
        else
            d->values.remove(key);
        ++d->changeGeneration;
        // A stored change need not be visible. Storing 3 where the registered default is already 3
        // must be saved, since the default may change later, but readers see no difference and
        // nothing is announced.
        announceChange = !sameValue(before, d->effective(key));
    }
    scheduleWrite();
    if (announceChange)
        announce({key});
}

void UserDefaults::scheduleWrite() {
    std::lock_guard lock(d->mutex);
    // The first change sets the delay and later ones join it rather than pushing it back, so
    // steady changes cannot postpone the write indefinitely.
    if (d->writeScheduled)
        return;
    d->writeScheduled = true;
    d->writeToken = d->queue.asyncAfter(kWriteDelay, [this] { writePending(); });
}

bool UserDefaults::writePending() {
    QVariantMap snapshot;
    quint64 generation = 0;
    {
        std::lock_guard lock(d->mutex);
        // Cleared under the same lock that takes the snapshot. A change made while the file is
        // being written is missing from the snapshot, but it can schedule a write of its own.
        d->writeScheduled = false;
        // Makes extra calls cheap: a delayed block that runs after synchronize() has saved
        // everything finds equal generations and does not touch the file.
        if (d->changeGeneration == d->writtenGeneration)
            return true;
        snapshot = d->values;
        generation = d->changeGeneration;
    }
    QDir().mkpath(QFileInfo(d->path).absolutePath());
    QString error;
    // The XML form, unless a value holds text XML cannot carry (a control character): then the
    // binary form, which keeps it; no file is ever written that a reader of the format refuses.
    const QVariant representable = fileRepresentable(snapshot);
    // Runs without the lock, so reads and changes go on during the file work. On failure
    // `writtenGeneration` stays behind, and the next change or synchronize() tries again.
    if (!PropertyList::writeFile(d->path, representable, PropertyList::formatThatCarries(representable), &error)) {
        qWarning("User defaults could not be written to %s: %s", qPrintable(d->path), qPrintable(error));
        return false;
    }
    std::lock_guard lock(d->mutex);
    // Records the generation of the snapshot, not the current one. If the snapshot was 5 and a
    // change made it 6 meanwhile, the store still counts as unsaved.
    d->writtenGeneration = std::max(d->writtenGeneration, generation);
    return true;
}

bool UserDefaults::synchronize() {
    bool ok = true;
    // Running the write on the queue makes the caller wait for its result, which the captured `ok`
    // carries back.
    d->queue.sync([&] { ok = writePending(); });
    return ok;
}

UserDefaults::Observation UserDefaults::addObserver(const QString& key,
                                                    std::function<void(const QString& key)> callback) {
    std::lock_guard lock(d->observers->mutex);
    const quint64 id = d->observers->nextId++;
    d->observers->entries.emplace(id, Observation::Table::Entry{key, std::move(callback)});
    // The store owns the table and the Observation refers to it weakly. Dropping the returned
    // object removes the entry at once, so the caller has to keep it.
    return Observation(d->observers, id);
}

void UserDefaults::announce(const QStringList& keys) {
    // Without an application object the notification is dropped; the change itself is kept.
    if (keys.isEmpty() || !QCoreApplication::instance())
        return;
    // Queued to this object, so nothing arrives once it is gone.
    QMetaObject::invokeMethod(
        this,
        [this, keys] {
            // A shared copy keeps the table alive while the callbacks run.
            auto table = d->observers;
            for (const QString& key : keys) {
                emit valueChanged(key);
                // Callbacks are copied out and called with the table unlocked, so they may add or
                // remove observers without deadlock. One added during this pass is not called for
                // the current key.
                std::vector<std::pair<quint64, std::function<void(const QString&)>>> due;
                {
                    std::lock_guard lock(table->mutex);
                    for (const auto& [id, entry] : table->entries)
                        if (entry.key == key)
                            due.emplace_back(id, entry.callback);
                }
                // An observer removed by an earlier callback is not called.
                for (const auto& [id, callback] : due)
                    if (table->contains(id))
                        callback(key);
            }
        },
        Qt::QueuedConnection);
}

QVariant UserDefaults::propertyListValue(const QVariant& value) {
    const int t = value.typeId();
    switch (t) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return value;
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        // An invalid date has no point in time to store, so it is refused rather than saved as
        // some default.
        return date.isValid() ? QVariant(date.toUTC()) : QVariant();
    }
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString& s : value.toStringList())
            list.append(s);
        return list;
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& item : value.toList()) {
            QVariant v = propertyListValue(item);
            // One item without a property-list form refuses the whole container, so nothing is
            // silently lost from a stored array; dictionaries below follow the same rule.
            if (!v.isValid())
                return {};
            list.append(v);
        }
        return list;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it) {
            QVariant v = propertyListValue(it.value());
            if (!v.isValid())
                return {};
            map.insert(it.key(), v);
        }
        return map;
    }
    default:
        if (isIntegerType(t)) {
            if (t == QMetaType::ULongLong || t == QMetaType::ULong || t == QMetaType::UInt) {
                const quint64 u = value.toULongLong();
                // Only values beyond the qint64 maximum stay unsigned. An unsigned 7 becomes the
                // qint64 7, so it equals the 7 stored by setInteger and sameValue sees no change.
                if (u > quint64(std::numeric_limits<qint64>::max()))
                    return QVariant(u);
                return QVariant(qint64(u));
            }
            return QVariant(value.toLongLong());
        }
        return {};
    }
}

} // namespace platform
