/*
 * Turns a theme colour into a keyed archive and back, with ArchivedColor as the one class that
 * passes through the coder in both directions. Writing picks its keys by the kind of colour: a
 * system colour goes out by name with a nested RGB copy, the others as component text. Reading
 * follows the same keys, and component text that does not parse ends as an ArchivedColor holding
 * no colour, which the caller receives as none. Keys, colour space numbers and the text format
 * must therefore change on both sides together.
 */
#include "themes/ThemeColorArchiver.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedCoding.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <QStringList>

#include <cmath>

namespace {

const QString kClassName = QStringLiteral("NSColor");

// Seventeen significant digits are enough for any finite double to read back as the same value.
// The closing NUL belongs to the data: 0.5 and 1 become "0.5 1" plus one zero byte, which
// numbers() cuts off again.
QByteArray componentText(std::initializer_list<double> values) {
    QStringList parts;
    for (double v : values)
        parts << QString::number(v, 'g', 17);
    QByteArray text = parts.join(QLatin1Char(' ')).toLatin1();
    text.append('\0');
    return text;
}

// Components stored as text: numbers separated by spaces, ended by a NUL.
std::optional<QList<double>> numbers(QByteArray data) {
    // Null data gives none, but data that is merely empty gives an empty list, so callers still
    // have to check the count.
    if (data.isNull())
        return std::nullopt;
    const qsizetype nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    QList<double> values;
    for (const QByteArray& part : data.split(' ')) {
        // Leading, trailing or doubled spaces produce empty parts, which are passed over instead
        // of failing the whole text.
        if (part.isEmpty())
            continue;
        bool ok = false;
        const double v = part.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return std::nullopt;
        values << v;
    }
    return values;
}

// One colour object of the archive. A system colour carries, beside its catalogue and name, the
// colour it had when it was written, for readers that do not know the name.
class ArchivedColor : public platform::KeyedCoding {
public:
    explicit ArchivedColor(std::optional<ThemeColor> color) : color(std::move(color)) {}

    QString archiveClassName() const override { return kClassName; }

    // Needs a colour that is present and has components, since both optionals are dereferenced
    // here. archivedData turns pattern colours away before it gets this far.
    void encodeWithCoder(platform::KeyedArchiver& coder) const override {
        if (color->type() == ThemeColor::Type::System) {
            coder.encodeInteger(6, QStringLiteral("NSColorSpace"));
            coder.encodeString(QStringLiteral("System"), QStringLiteral("NSCatalogName"));
            coder.encodeString(ThemeColor::systemColorName(color->systemColorName()),
                               QStringLiteral("NSColorName"));
            const RGBAComponents now = *color->rgbaComponents();
            // The nested copy is component-based, so encoding it takes the path below and the
            // nesting ends after one level.
            coder.encodeObject(std::make_shared<ArchivedColor>(
                                   ThemeColor::calibratedRGB(now.red, now.green, now.blue, now.alpha)),
                               QStringLiteral("NSColor"));
            // A system colour given an alpha of its own keeps it.
            if (*color != ThemeColor::system(color->systemColorName()))
                coder.encodeDouble(now.alpha, QStringLiteral("NSAlpha"));
            return;
        }
        const RGBAComponents c = *color->rgbaComponents();
        if (color->colorSpace() == ThemeColor::ColorSpace::Gray) {
            coder.encodeInteger(3, QStringLiteral("NSColorSpace"));
            // Red stands for the white level, which a grey has in all three channels.
            coder.encodeData(componentText({c.red, c.alpha}), QStringLiteral("NSWhite"));
        } else {
            coder.encodeInteger(color->colorSpace() == ThemeColor::ColorSpace::SRGB ? 2 : 1,
                                QStringLiteral("NSColorSpace"));
            coder.encodeData(componentText({c.red, c.green, c.blue, c.alpha}), QStringLiteral("NSRGB"));
        }
    }

    static std::shared_ptr<platform::KeyedCoding> decode(platform::KeyedUnarchiver& coder) {
        // An object comes back even when no colour could be read; the failure travels in its empty
        // color field.
        return std::make_shared<ArchivedColor>(decodeColor(coder));
    }

    std::optional<ThemeColor> color;

private:
    static std::optional<ThemeColor> decodeColor(platform::KeyedUnarchiver& coder) {
        switch (coder.decodeInteger(QStringLiteral("NSColorSpace"))) {
        case 1:
        case 2: {
            const auto c = numbers(coder.decodeData(QStringLiteral("NSRGB")));
            if (!c || c->size() < 3 || c->size() > 4)
                return std::nullopt;
            // Three numbers mean an opaque colour: "1 0 0" reads as red with alpha 1.
            const double alpha = c->size() == 4 ? c->at(3) : 1.0;
            if (coder.decodeInteger(QStringLiteral("NSColorSpace")) == 2)
                return ThemeColor::sRGB(c->at(0), c->at(1), c->at(2), alpha);
            return ThemeColor::calibratedRGB(c->at(0), c->at(1), c->at(2), alpha);
        }
        case 3:
        // Both spaces become calibrated white, and the encoder writes that as 3, so a colour read
        // from space 4 does not keep its number when archived again.
        case 4: {
            const auto c = numbers(coder.decodeData(QStringLiteral("NSWhite")));
            if (!c || c->isEmpty() || c->size() > 2)
                return std::nullopt;
            return ThemeColor::calibratedWhite(c->at(0), c->size() == 2 ? c->at(1) : 1.0);
        }
        case 6: {
            if (coder.decodeString(QStringLiteral("NSCatalogName")) == QLatin1String("System")) {
                if (const auto name =
                        ThemeColor::systemColorFromName(coder.decodeString(QStringLiteral("NSColorName")))) {
                    ThemeColor result = ThemeColor::system(*name);
                    // Whether the key is there matters in itself: without it the system colour
                    // gets no alpha of its own. A non-finite alpha is ignored and the colour kept.
                    if (coder.decodeObject(QStringLiteral("NSAlpha")).isReal()) {
                        const double alpha = coder.decodeDouble(QStringLiteral("NSAlpha"));
                        if (std::isfinite(alpha))
                            result = result.withAlphaComponent(alpha);
                    }
                    return result;
                }
            }
            // A colour of a catalogue we do not know: the colour it was written with.
            if (const auto fallback = coder.decodeObjectOfClass<ArchivedColor>(QStringLiteral("NSColor")))
                return fallback->color;
            return std::nullopt;
        }
        default:
            return std::nullopt;
        }
    }
};

} // namespace

std::optional<QByteArray> ThemeColorArchiver::archivedData(const ThemeColor& color) {
    if (color.type() == ThemeColor::Type::Pattern)
        return std::nullopt;
    const QByteArray data =
        platform::KeyedArchiver::archivedDataWithRootObject(std::make_shared<ArchivedColor>(color));
    if (data.isEmpty())
        return std::nullopt;
    return data;
}

std::optional<ThemeColor> ThemeColorArchiver::colorFromArchivedData(const QByteArray& data) {
    // Built once, on the first call. The one registered class serves both the root object and the
    // nested fallback colour.
    static const platform::KeyedUnarchiver::ClassRegistry registry = [] {
        platform::KeyedUnarchiver::ClassRegistry r;
        r.registerClass(kClassName, &ArchivedColor::decode);
        return r;
    }();
    const platform::ArchiveValue root = platform::KeyedUnarchiver::unarchiveObjectWithData(data, registry);
    // None can arise in two ways: the root is not an ArchivedColor, or it is one whose color field
    // is empty.
    const auto color = root.toObject<ArchivedColor>();
    if (!color)
        return std::nullopt;
    return color->color;
}
