#pragma once

// Our own error enumerations (a backup failure, a refused attachment, ...) become errors of the
// domain "Quillery" through customError(). An enumeration opts in by providing, next to its
// declaration so that argument-dependent lookup finds them:
//
//     QString errorMessage(MyError e);   // required: stored as the recovery suggestion
//     QString errorTitle(MyError e);     // optional: stored as the description; null for none
//
// The code is the enumeration's integer value.

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "platform/foundation/Error.h"

#include <QString>
#include <QVariantMap>

#include <concepts>
#include <type_traits>

template <class E>
concept QYCustomNSError = std::is_enum_v<E> && requires(E e) {
    { errorMessage(e) } -> std::convertible_to<QString>;
};

template <QYCustomNSError E> platform::Error customError(E e) {
    QVariantMap userInfo;
    if constexpr (requires {
                      { errorTitle(e) } -> std::convertible_to<QString>;
                  }) {
        const QString title = errorTitle(e);
        if (!title.isNull())
            userInfo.insert(platform::Error::LocalizedDescriptionKey, title);
    }
    const QString message = errorMessage(e);
    if (!message.isNull())
        userInfo.insert(platform::Error::LocalizedRecoverySuggestionKey, message);
    return platform::Error(QuilleryErrorDomain,
                           static_cast<qint64>(static_cast<std::underlying_type_t<E>>(e)), userInfo);
}
