/*
 * Builds one table entry from its name, key and starting count, shared so that table copies see
 * later changes.
 */
#include "search/QYIndexResult.h"

QYIndexResult::Ptr QYIndexResult::resultWithDisplayName(const QString& displayName,
                                                        const QString& ubiquitousName, qint64 count) {
    auto result = std::make_shared<QYIndexResult>();
    result->m_displayName = displayName;
    result->m_ubiquitousName = ubiquitousName;
    result->m_count = count;
    return result;
}
