#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

// The icon picker's catalogue: the symbol names of the bundled Symbols.json by category, kept to
// the names the program has an image for. Loaded once per process; a missing or malformed
// resource gives an empty catalogue. Names are only ever keys of the symbol images.
class ChangeIconSymbolsRepository {
public:
    enum class Section {
        objects,
        communication,
        weather,
        devices,
        photography,
        connectivity,
        transportation,
        home,
        fitness,
        nature,
        health,
        editing,
        math,
        keyboard,
        indices,
        miscellaneous,
    };
    static QList<Section> allSections();
    static QString rawValue(Section section);
    // The localized category name shown above the section.
    static QString displayName(Section section);

    static const ChangeIconSymbolsRepository& shared();
    // Reads a catalogue from JSON, keeping the names `hasImage` accepts (tests pass their own).
    static ChangeIconSymbolsRepository fromJSON(const QByteArray& json,
                                                const std::function<bool(const QString&)>& hasImage);

    // A section listed in the resource has an entry (possibly empty); one that is not has none.
    const QMap<Section, QStringList>& symbols() const { return m_symbols; }

private:
    QMap<Section, QStringList> m_symbols;
};
