/*
 * Keeps interface state between runs as typed values in the Defaults base. The constructor
 * declares each key with its type, some with a default as well, and the accessors then reach the
 * same keys through the base's typed getters and setValue(). Two values change form on the way:
 * the pane number is cast between unsigned and signed, and the window size travels as text written
 * by stringFromSize() and parsed by sizeFromString().
 */
#include "QuilleryKit/Settings/StateDefaults.h"

#include <QLocale>
#include <QRegularExpression>

namespace {
const QString kDidQuitNormally = QStringLiteral("didQuitNormally");
const QString kSelectedCategoryUUID = QStringLiteral("selectedCategoryUUID");
const QString kSelectedCategoryIsShortcut = QStringLiteral("selectedCategoryIsShortcut");
const QString kSelectedSnippetUUID = QStringLiteral("selectedSnippetUUID");
const QString kSelectedFragmentUUID = QStringLiteral("selectedFragmentUUID");
const QString kAssistantDefaultPaneRaw = QStringLiteral("assistantDefaultPaneRaw");
const QString kGithubImportDestinationFolderUUID = QStringLiteral("githubImportDestinationFolderUUID");
const QString kAssistantWindowSizeRaw = QStringLiteral("assistantWindowSizeRaw");

// An empty optional becomes an invalid QVariant, while an empty string stays a valid one, so
// setValue() can tell "nothing" from "".
QVariant optionalString(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant();
}
} // namespace

StateDefaults& StateDefaults::shared() {
    return Defaults::instance<StateDefaults>(defaultIdentifier);
}

StateDefaults::StateDefaults(Construction construction) : Defaults(construction) {
    // Defaults to true so that a first run, with nothing stored yet, does not look like one that
    // was cut short.
    declare(kDidQuitNormally, Type::Boolean, true);
    declare(kSelectedCategoryUUID, Type::String);
    declare(kSelectedCategoryIsShortcut, Type::Boolean, false);
    declare(kSelectedSnippetUUID, Type::String);
    declare(kSelectedFragmentUUID, Type::String);
    declare(kAssistantDefaultPaneRaw, Type::Integer, qint64(0));
    declare(kGithubImportDestinationFolderUUID, Type::String);
    declare(kAssistantWindowSizeRaw, Type::String);
}

bool StateDefaults::didQuitNormally() const {
    return boolValue(kDidQuitNormally);
}
void StateDefaults::setDidQuitNormally(bool value) {
    setValue(kDidQuitNormally, value);
}

std::optional<QString> StateDefaults::selectedCategoryUUID() const {
    return stringValue(kSelectedCategoryUUID);
}
void StateDefaults::setSelectedCategoryUUID(const std::optional<QString>& value) {
    setValue(kSelectedCategoryUUID, optionalString(value));
}

bool StateDefaults::selectedCategoryIsShortcut() const {
    return boolValue(kSelectedCategoryIsShortcut);
}
void StateDefaults::setSelectedCategoryIsShortcut(bool value) {
    setValue(kSelectedCategoryIsShortcut, value);
}

std::optional<QString> StateDefaults::selectedSnippetUUID() const {
    return stringValue(kSelectedSnippetUUID);
}
void StateDefaults::setSelectedSnippetUUID(const std::optional<QString>& value) {
    setValue(kSelectedSnippetUUID, optionalString(value));
}

std::optional<QString> StateDefaults::selectedFragmentUUID() const {
    return stringValue(kSelectedFragmentUUID);
}
void StateDefaults::setSelectedFragmentUUID(const std::optional<QString>& value) {
    setValue(kSelectedFragmentUUID, optionalString(value));
}

// The casts here and in the setter undo each other, so the full unsigned range survives: 2^64-1 is
// passed on as -1 and comes back as 2^64-1.
quint64 StateDefaults::assistantDefaultPaneRaw() const {
    return quint64(integerValue(kAssistantDefaultPaneRaw));
}
void StateDefaults::setAssistantDefaultPaneRaw(quint64 value) {
    setValue(kAssistantDefaultPaneRaw, qint64(value));
}

std::optional<QString> StateDefaults::githubImportDestinationFolderUUID() const {
    return stringValue(kGithubImportDestinationFolderUUID);
}
void StateDefaults::setGithubImportDestinationFolderUUID(const std::optional<QString>& value) {
    setValue(kGithubImportDestinationFolderUUID, optionalString(value));
}

std::optional<QString> StateDefaults::assistantWindowSizeRaw() const {
    return stringValue(kAssistantWindowSizeRaw);
}
void StateDefaults::setAssistantWindowSizeRaw(const std::optional<QString>& value) {
    setValue(kAssistantWindowSizeRaw, optionalString(value));
}

quint64 StateDefaults::assistantDefaultPane() const {
    return assistantDefaultPaneRaw();
}
void StateDefaults::setAssistantDefaultPane(quint64 value) {
    setAssistantDefaultPaneRaw(value);
}

QSizeF StateDefaults::assistantWindowSize() const {
    // Nothing stored, unreadable text and a stored "{0, 0}" all give the zero size, so a caller
    // that must tell them apart needs assistantWindowSizeRaw().
    const auto raw = assistantWindowSizeRaw();
    return raw ? sizeFromString(*raw) : QSizeF(0, 0);
}

void StateDefaults::setAssistantWindowSize(const QSizeF& value) {
    setAssistantWindowSizeRaw(stringFromSize(value));
}

QString StateDefaults::stringFromSize(const QSizeF& size) {
    // Writes the fewest digits that read back as the same double, with a point as decimal sign
    // whatever the locale, so the comma can only be the separator: 350.5 by 600 becomes "{350.5,
    // 600}".
    const auto number = [](qreal v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); };
    return QStringLiteral("{%1, %2}").arg(number(size.width()), number(size.height()));
}

QSizeF StateDefaults::sizeFromString(const QString& text) {
    // Static, so the expression is built once. Each number needs a digit on at least one side of
    // the point ("5." and ".5" match, "." does not) and may have a sign and an exponent, as
    // stringFromSize() can produce both. The inner groups do not capture, which leaves width as
    // group 1 and height as group 2.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*\{\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)\s*,\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)\s*\}\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return QSizeF(0, 0);
    // Text can match the pattern and still not fit a double: "1e999" overflows and clears the
    // flag, which gives the zero size instead of an infinite one.
    bool okWidth = false, okHeight = false;
    const double width = match.captured(1).toDouble(&okWidth);
    const double height = match.captured(2).toDouble(&okHeight);
    if (!okWidth || !okHeight)
        return QSizeF(0, 0);
    return QSizeF(width, height);
}
