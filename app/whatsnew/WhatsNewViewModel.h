#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

// One feature of the release, as WhatsNew.json lists it.
struct WhatsNewFeature {
    QString imageName;
    std::optional<QString> tintColor;
    QString title;
    QString details;

    // The named system colour of `tintColor` (exact name); for none or an unknown name, the
    // current theme's accent colour (asked at the moment the row is shown).
    QColor color(bool dark, const std::function<QColor()>& accentColor) const;

    friend bool operator==(const WhatsNewFeature&, const WhatsNewFeature&) = default;
};

// The rows of the what's-new sheet: one per feature, in file order, then the rating row when
// asked for. A missing or unreadable file gives no rows at all.
struct WhatsNewViewModel {
    struct RateRow {
        friend bool operator==(const RateRow&, const RateRow&) = default;
    };
    using Row = std::variant<WhatsNewFeature, RateRow>;

    static inline const QString defaultResourcePath = QStringLiteral(":/whatsnew/WhatsNew.json");

    explicit WhatsNewViewModel(bool showAppRatings, const QString& resourcePath = defaultResourcePath);

    QList<Row> rows;

    // The features of a JSON array; nothing (and the error text) when any entry lacks a required
    // key or has one of the wrong type.
    static std::optional<QList<WhatsNewFeature>> decode(const QByteArray& json, QString* error = nullptr);
};
