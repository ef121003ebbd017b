#pragma once

#include "snippetview/ComboMenu/ComboMenuItem.h"

#include <QList>

// The source of a combo menu's rows. The empty text asks for the default list; any other text is
// what the user typed in the search field, unchanged.
class ComboMenuItemProviding {
public:
    virtual ~ComboMenuItemProviding() = default;
    virtual QList<ComboMenuItem::Ptr> itemsForTextInput(const QString& text) = 0;
};
