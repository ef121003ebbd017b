#pragma once

#include <QHash>
#include <QString>

#include <memory>

class QYCoreIndex;

// One entry of the count index: a folder, tag or language with the number of snippets it holds.
// Only the count index changes entries; everyone else reads them.
class QYIndexResult {
public:
    using Ptr = std::shared_ptr<QYIndexResult>;

    static Ptr resultWithDisplayName(const QString& displayName, const QString& ubiquitousName, qint64 count);

    // The folder title, tag title or language display name.
    QString displayName() const { return m_displayName; }
    // The folder UUID, tag UUID or language identifier: the entry's key in its table.
    QString ubiquitousName() const { return m_ubiquitousName; }
    qint64 count() const { return m_count; }

private:
    friend class QYCoreIndex;

    QString m_displayName;
    QString m_ubiquitousName;
    qint64 m_count = 0;
};

// A table of the count index, keyed by the entries' ubiquitous names.
using QYIndexTable = QHash<QString, QYIndexResult::Ptr>;
