#pragma once

#include <QString>
#include <QVariant>

// Small functions several parts of the program share. The ones that need the display
// (generalPasteboardString, isApplicationFrontmost) are in QuilleryKit/UI/EnvironmentUI.h.

// The object as text: a string as it is; "(null)" for no object (an invalid QVariant or a null
// pointer); otherwise its text form. A rich-text document gives its plain text through the
// overload in QuilleryKit/UI/EnvironmentUI.h.
QString stringFromObject(const QVariant& object);

// Every "\r\n", then every remaining "\r", becomes "\n"; every U+FFFC (object replacement
// character) is removed.
QString normalizedPlainText(const QString& string);

// Whether normalizedPlainText() would change anything: the text holds "\r" or U+FFFC.
bool needsPlainTextNormalization(const QString& string);

// The name of a quick-access action: 1 "CopyToClipboard", 2 "OpenInMainWindow", any other code
// "PasteToKeyApp".
QString assistantActionName(unsigned code);
