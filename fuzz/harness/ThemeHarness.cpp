/*
 * Checks that theme colours, whole themes and archived colours survive being written and read
 * back. Input that does not parse is accepted silently, and an empty result means nothing broke.
 */
#include "fuzz/harness/FuzzHarnesses.h"

#include "themes/ThemeColorArchiver.h"
#include "themes/ThemeInfo.h"

namespace fuzzharness {

QString themeFile(const QByteArray& input) {
    // The colour texts alone first: the whole input as one.
    const QString text = QString::fromUtf8(input);
    if (const std::optional<ThemeColor> color = ThemeInfo::colorForText(text)) {
        for (const bool ignoringAlpha : {false, true}) {
            // A colour may have no text form for this setting; that is no failure and the other
            // setting is still tried.
            const std::optional<QString> written = ThemeInfo::textForColor(*color, ignoringAlpha);
            if (!written)
                continue;
            const std::optional<ThemeColor> back = ThemeInfo::colorForText(*written);
            if (!back)
                return QStringLiteral("a colour text written does not read back");
            // Texts are compared, not colours, so what the first writing leaves out is no failure;
            // the second writing just has to repeat it.
            const std::optional<QString> again = ThemeInfo::textForColor(*back, ignoringAlpha);
            if (again != written)
                return QStringLiteral("a colour text is not written the same again");
        }
    }
    const std::optional<ThemeInfo> info = ThemeInfo::fromJSON(input);
    if (!info)
        return {};
    // Starts from the parsed theme, so the layout of the input JSON plays no part in the
    // comparison.
    const std::optional<ThemeInfo> back = ThemeInfo::fromJSON(info->toJSON());
    if (!back)
        return QStringLiteral("the theme written does not read back");
    if (*back != *info)
        return QStringLiteral("the theme reads back differently once written");
    return {};
}

QString colorArchive(const QByteArray& input) {
    const std::optional<ThemeColor> color = ThemeColorArchiver::colorFromArchivedData(input);
    if (!color)
        return {};
    const std::optional<QByteArray> archive = ThemeColorArchiver::archivedData(*color);
    if (!archive)
        return {};
    const std::optional<ThemeColor> back = ThemeColorArchiver::colorFromArchivedData(*archive);
    if (!back)
        return QStringLiteral("the colour archived does not read back");
    // Compares the two archives byte for byte, not with the input. A second archiving that gives
    // nothing fails too, since archive is known to hold a value.
    if (ThemeColorArchiver::archivedData(*back) != archive)
        return QStringLiteral("the colour reads back differently once archived");
    return {};
}

} // namespace fuzzharness
