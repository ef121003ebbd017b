#pragma once

#include <QString>

// The one place user-visible texts are translated. The English text is the key, so a missing
// translation shows the English text; the comment tells translators where the text appears.
// Key and comment are UTF-8 literals.
QString QYLocalizedString(const char* key, const char* comment = nullptr);
