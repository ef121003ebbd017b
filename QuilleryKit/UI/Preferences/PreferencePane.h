#pragma once

#include <QIcon>
#include <QString>

class QWidget;

// What the preferences window asks of each of its panes. Every pane is a QWidget that also
// implements this interface; the window shows `paneWidget()` in its stack, selects a pane by
// `viewIdentifier()` or by its exact class, and gives it the fixed size it asks for unless a
// direction is resizable.
class PreferencePane {
public:
    virtual ~PreferencePane() = default;

    virtual QString viewIdentifier() const = 0;
    // The toolbar item's title, already translated.
    virtual QString toolbarItemLabel() const = 0;
    // A symbol image (see SymbolImage) with no accessible description.
    virtual QIcon toolbarItemImage() const = 0;
    virtual bool hasResizableWidth() const { return false; }
    virtual bool hasResizableHeight() const { return false; }

    // Called on every pane when the preferences window is about to close; panes with pending
    // edits apply them here.
    virtual void preferenceWindowWillClose() {}

    // The pane's own widget (normally `this`).
    virtual QWidget* paneWidget() = 0;
};
