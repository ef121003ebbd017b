/*
 * Turns a JSON catalogue of symbol names into lists grouped by category. allSections gives the
 * category order, rawValue the JSON key a category is read under and displayName the text shown to
 * the user. fromJSON validates the document, then walks the categories and filters their names;
 * shared runs it on the bundled resource at its first call and keeps the result.
 */
#include "browser/UI/ChangeIconSymbolsRepository.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Counts from the first enumerator to the last, 0 to 15, so the enum must stay contiguous with
// objects first and miscellaneous last; an enumerator added after miscellaneous would be left out.
QList<ChangeIconSymbolsRepository::Section> ChangeIconSymbolsRepository::allSections() {
    QList<Section> sections;
    for (int i = int(Section::objects); i <= int(Section::miscellaneous); ++i)
        sections.append(Section(i));
    return sections;
}

QString ChangeIconSymbolsRepository::rawValue(Section section) {
    // Indexed by the enumerator's value, so the order must match the enum: weather is 2 and picks
    // the third entry. The strings are also the keys looked up under "symbols", so changing one
    // loses that category's names.
    static const char* const values[] = {"objects",     "communication", "weather",        "devices",
                                         "photography", "connectivity",  "transportation", "home",
                                         "fitness",     "nature",        "health",         "editing",
                                         "math",        "keyboard",      "indices",        "miscellaneous"};
    return QString::fromLatin1(values[int(section)]);
}

QString ChangeIconSymbolsRepository::displayName(Section section) {
    switch (section) {
    case Section::objects:
        return QYLocalizedString("Objects & Tools", "Symbol category");
    case Section::communication:
        return QYLocalizedString("Communication", "Symbol category");
    case Section::weather:
        return QYLocalizedString("Weather", "Symbol category");
    case Section::devices:
        return QYLocalizedString("Devices", "Symbol category");
    case Section::photography:
        return QYLocalizedString("Cameras & Photos", "Symbol category");
    case Section::connectivity:
        return QYLocalizedString("Connectivity", "Symbol category");
    case Section::transportation:
        return QYLocalizedString("Transportation", "Symbol category");
    case Section::home:
        return QYLocalizedString("Home", "Symbol category");
    case Section::fitness:
        return QYLocalizedString("Fitness", "Symbol category");
    case Section::nature:
        return QYLocalizedString("Nature", "Symbol category");
    case Section::health:
        return QYLocalizedString("Health", "Symbol category");
    case Section::editing:
        return QYLocalizedString("Editing", "Symbol category");
    case Section::math:
        return QYLocalizedString("Math", "Symbol category");
    case Section::keyboard:
        return QYLocalizedString("Keyboard", "Symbol category");
    case Section::indices:
        return QYLocalizedString("Indices", "Symbol category");
    case Section::miscellaneous:
        return QYLocalizedString("Miscellaneous", "Symbol category");
    }
    return {};
}

ChangeIconSymbolsRepository
ChangeIconSymbolsRepository::fromJSON(const QByteArray& json,
                                      const std::function<bool(const QString&)>& hasImage) {
    ChangeIconSymbolsRepository repository;
    // Text that does not parse gives a null document, whose object is empty, so it fails the key
    // checks below.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonObject root = document.object();
    // The three keys are required; without them the catalogue is empty.
    if (!root.value(QStringLiteral("version")).isDouble() ||
        !root.value(QStringLiteral("compatibility")).isString() ||
        !root.value(QStringLiteral("symbols")).isObject())
        return repository;
    const QJsonObject symbols = root.value(QStringLiteral("symbols")).toObject();
    // One value that is not an array rejects the whole catalogue, even under a key that matches no
    // category. The check runs before the first insert, so a rejected file cannot leave a
    // half-filled repository.
    for (const QJsonValue& list : symbols)
        if (!list.isArray())
            return repository;
    for (const Section section : allSections()) {
        const QJsonValue list = symbols.value(rawValue(section));
        if (!list.isArray())
            continue;
        // Names stay in file order and duplicates are kept. With ["a", 3, "b"] and a hasImage that
        // accepts just "a", the list is ["a"].
        QStringList kept;
        for (const QJsonValue& name : list.toArray())
            if (name.isString() && hasImage(name.toString()))
                kept.append(name.toString());
        repository.m_symbols.insert(section, kept);
    }
    return repository;
}

const ChangeIconSymbolsRepository& ChangeIconSymbolsRepository::shared() {
    // A function-local static is initialised once, even if threads race for the first call. An
    // empty result from a failed open is kept too, not retried.
    static const ChangeIconSymbolsRepository repository = [] {
        QFile file(QStringLiteral(":/Symbols.json"));
        if (!file.open(QIODevice::ReadOnly))
            return ChangeIconSymbolsRepository();
        return fromJSON(file.readAll(), [](const QString& name) { return SymbolImage::hasSymbol(name); });
    }();
    return repository;
}
