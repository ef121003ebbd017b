#pragma once

#include "platform/appkit/TextCommand.h"

#include <QString>

#include <optional>

class QYSearchView;

// The client of a search field: told of query changes and of editing beginning and ending, and
// offered the field's keyboard commands. Every method is optional: the defaults do nothing, and
// searchViewDoCommandBySelector answers "not implemented" (nullopt).
class QYSearchViewDelegate {
public:
    virtual ~QYSearchViewDelegate() = default;

    // The field's query changed (reported at most once per change; see QYSearchView).
    virtual void searchViewSearchQueryDidChange(QYSearchView* searchView) { Q_UNUSED(searchView); }
    // The field is about to take the keyboard focus.
    virtual void searchViewTextDidBeginEditing(QYSearchView* searchView) { Q_UNUSED(searchView); }
    // The field is about to give the keyboard focus up.
    virtual void searchViewTextDidEndEditing(QYSearchView* searchView) { Q_UNUSED(searchView); }
    // A keyboard command (MoveUp, InsertBacktab…) the field offers; true when the client handled
    // it, nullopt when the client does not take commands at all.
    virtual std::optional<bool> searchViewDoCommandBySelector(QYSearchView* searchView,
                                                              platform::TextCommand command) {
        Q_UNUSED(searchView);
        Q_UNUSED(command);
        return std::nullopt;
    }
};
