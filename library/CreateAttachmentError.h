#pragma once

#include "QuilleryKit/Errors/QYCustomNSError.h"

#include <QString>

// Why the attachment intake refused a file. Reported as an error of the domain "Quillery" with
// the raw value as code, "Failed to add attachment." as description and the message as recovery
// suggestion.
enum class CreateAttachmentError : int {
    notFileURL = 289,
    maxFileSizeExceeded = 290,
};

QString errorTitle(CreateAttachmentError error);
QString errorMessage(CreateAttachmentError error);
