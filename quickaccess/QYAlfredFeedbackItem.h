#pragma once

#include <QString>

#include <optional>

// One result of the Alfred connection's search answer, in the launcher's script-filter format.
struct QYAlfredFeedbackItem {
    QString title;
    QString subtitle;
    QString subShift;
    QString subFn;
    QString subCtrl;
    QString subAlt;
    QString subCmd;
    std::optional<QString> uid;
    std::optional<bool> valid = true;
    std::optional<QString> autocomplete;
    std::optional<QString> icon = QStringLiteral("icon.png");
    std::optional<bool> fileicon;
    std::optional<bool> fileType;
    std::optional<QString> argument;
    std::optional<QString> type;

    // <item uid=… valid=… arg=…><title>…</title><subtitle>…</subtitle><icon>…</icon>
    // <subtitle mod="alt">…</subtitle>…</item>; every value escaped, the modifier subtitles too.
    QString xmlRepresentation() const;
    // Appends the same to `out` (a long answer builds into one buffer).
    void appendXMLRepresentation(QString& out) const;

    // "&", """, "'", "<", ">" as entities, in that order.
    static QString XMLEscapedString(const QString& text);
    static void appendXMLEscaped(QString& out, const QString& text);
};
