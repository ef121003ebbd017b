#pragma once

#include <QString>

class QMenu;
class QYPartSelectorView;

// The source of the fragment tabs and the receiver of their clicks and renames. Only the first
// three methods are required; the others have the defaults the selector documents.
class QYPartSelectorDelegate {
public:
    virtual ~QYPartSelectorDelegate() = default;
    virtual qint64 numberOfParts() = 0;
    virtual QString titleOfPartAtIndex(qint64 index) = 0;
    virtual qint64 indexOfPartForHighlight() = 0;
    virtual QMenu* contextualMenuForEachSegment() { return nullptr; }
    virtual void setTitleForPartAtIndex(qint64 index, const QString& title) {
        Q_UNUSED(index);
        Q_UNUSED(title);
    }
    virtual void userDidClickPartAtIndex(qint64 index) { Q_UNUSED(index); }
    virtual bool shouldBeginEditingPartAtIndex(qint64 index) {
        Q_UNUSED(index);
        return false;
    }
    virtual double heightOfPartSelector(QYPartSelectorView* view) {
        Q_UNUSED(view);
        return 27;
    }
};
