#pragma once

#include <QString>

class QTextDocument;

// The shared functions that need the display; the others are in
// QuilleryKit/Environment/EnvironmentFunctions.h. Called on the main thread.

// The text on the clipboard; empty when it holds no text.
QString generalPasteboardString();

// Whether this application is the active one (one of its windows has the focus).
bool isApplicationFrontmost();

// A rich-text document as text: its plain text; "(null)" for no document.
QString stringFromObject(const QTextDocument* document);

// Posts one press of the Shift key (virtual key code 56) without modifiers. On systems that ask
// for a per-application permission before synthetic keys are accepted, this is what makes the
// system offer it; Linux asks for none, so the press only confirms that keys can be posted.
void requestAccessibilityAccessIfNeeded();
