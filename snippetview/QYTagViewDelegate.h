#pragma once

#include <QStringList>

#include <optional>

class QYTagView;

// The client of the tag field: it supplies completions, normalises names and stores the result.
// Every method is optional; the defaults answer "not implemented".
class QYTagViewDelegate {
public:
    virtual ~QYTagViewDelegate() = default;
    // Completions for the naked text in the range; `indexOfSelectedItem` may be set to the item to
    // preselect (-1: none).
    virtual QStringList tagViewCompletions(QYTagView* tagView, qsizetype location, qsizetype length,
                                           qsizetype* indexOfSelectedItem) {
        Q_UNUSED(tagView);
        Q_UNUSED(location);
        Q_UNUSED(length);
        Q_UNUSED(indexOfSelectedItem);
        return {};
    }
    // The names to turn into tokens; none means the names are taken as typed.
    virtual std::optional<QStringList> tagViewNormalizedTags(QYTagView* tagView, const QStringList& names) {
        Q_UNUSED(tagView);
        Q_UNUSED(names);
        return std::nullopt;
    }
    virtual void tagViewTagsDidChange(QYTagView* tagView) { Q_UNUSED(tagView); }
    virtual void tagViewStringDidChange(QYTagView* tagView) { Q_UNUSED(tagView); }
};
