#include "themes/ThemeColorArchiver.h"

#include <QStringList>

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

QByteArray componentText(std::initializer_list<double> values) {
    QStringList parts;
    for (double v : values)
        parts << QString::number(v, 'g', 17);
    QByteArray text = parts.join(QLatin1Char(' ')).toLatin1();
    text.append('\0');
    return text;
}

plist_t newData(const QByteArray& bytes) {
    return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
}

// Builds the archive's object table as we write it: one NSColor object per colour, its class
// entry, and the strings it refers to.
class ArchiveWriter {
public:
    ArchiveWriter() : m_objects(plist_new_array()) {
        plist_array_append_item(m_objects, plist_new_string("$null"));
    }

    uint64_t addString(const QString& text) {
        plist_array_append_item(m_objects, plist_new_string(text.toUtf8().constData()));
        return count() - 1;
    }

    uint64_t colorClass() {
        if (m_colorClass)
            return m_colorClass;
        plist_t entry = plist_new_dict();
        plist_dict_set_item(entry, "$classname", plist_new_string("NSColor"));
        plist_t classes = plist_new_array();
        plist_array_append_item(classes, plist_new_string("NSColor"));
        plist_array_append_item(classes, plist_new_string("NSObject"));
        plist_dict_set_item(entry, "$classes", classes);
        plist_array_append_item(m_objects, entry);
        m_colorClass = count() - 1;
        return m_colorClass;
    }

    // Reserves the slot first so that the root colour is object 1, as archivers write it.
    uint64_t addColor(const ThemeColor& color) {
        const uint64_t slot = count();
        plist_array_append_item(m_objects, plist_new_string("$placeholder"));
        plist_t object = plist_new_dict();
        if (color.type() == ThemeColor::Type::System) {
            plist_dict_set_item(object, "NSColorSpace", plist_new_uint(6));
            plist_dict_set_item(object, "NSCatalogName", plist_new_uid(addString(QStringLiteral("System"))));
            plist_dict_set_item(
                object, "NSColorName",
                plist_new_uid(addString(ThemeColor::systemColorName(color.systemColorName()))));
            const RGBAComponents now = *color.rgbaComponents();
            const ThemeColor fallback = ThemeColor::calibratedRGB(now.red, now.green, now.blue, now.alpha);
            plist_dict_set_item(object, "NSColor", plist_new_uid(addColor(fallback)));
            // A system colour given its own alpha: kept beside the name so that it reads back alike.
            const ThemeColor plain = ThemeColor::system(color.systemColorName());
            if (color != plain)
                plist_dict_set_item(object, "NSAlpha", plist_new_real(now.alpha));
        } else {
            const RGBAComponents c = *color.rgbaComponents();
            if (color.colorSpace() == ThemeColor::ColorSpace::Gray) {
                plist_dict_set_item(object, "NSColorSpace", plist_new_uint(3));
                plist_dict_set_item(object, "NSWhite", newData(componentText({c.red, c.alpha})));
            } else {
                plist_dict_set_item(
                    object, "NSColorSpace",
                    plist_new_uint(color.colorSpace() == ThemeColor::ColorSpace::SRGB ? 2 : 1));
                plist_dict_set_item(object, "NSRGB",
                                    newData(componentText({c.red, c.green, c.blue, c.alpha})));
            }
        }
        plist_dict_set_item(object, "$class", plist_new_uid(colorClass()));
        plist_array_set_item(m_objects, object, uint32_t(slot));
        return slot;
    }

    QByteArray finish(uint64_t root) {
        PlistPtr archive(plist_new_dict());
        plist_dict_set_item(archive.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
        plist_dict_set_item(archive.get(), "$version", plist_new_uint(100000));
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, "root", plist_new_uid(root));
        plist_dict_set_item(archive.get(), "$top", top);
        plist_dict_set_item(archive.get(), "$objects", m_objects);
        m_objects = nullptr;
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(archive.get(), &bytes, &length);
        QByteArray data(bytes, qsizetype(length));
        plist_to_bin_free(bytes);
        return data;
    }

    ~ArchiveWriter() {
        if (m_objects)
            plist_free(m_objects);
    }

private:
    uint64_t count() const { return plist_array_get_size(m_objects); }
    plist_t m_objects;
    uint64_t m_colorClass = 0;
};

class ArchiveReader {
public:
    explicit ArchiveReader(plist_t objects) : m_objects(objects) {}

    std::optional<ThemeColor> color(plist_t reference, int depth) {
        if (depth > 3)
            return std::nullopt;
        plist_t object = dereference(reference);
        if (!object || plist_get_node_type(object) != PLIST_DICT ||
            !isColorClass(plist_dict_get_item(object, "$class")))
            return std::nullopt;
        const auto space = unsignedValue(plist_dict_get_item(object, "NSColorSpace"));
        if (!space)
            return std::nullopt;
        switch (*space) {
        case 1:
        case 2: {
            const auto c = numbers(plist_dict_get_item(object, "NSRGB"));
            if (!c || c->size() < 3 || c->size() > 4)
                return std::nullopt;
            const double alpha = c->size() == 4 ? c->at(3) : 1.0;
            if (*space == 2)
                return ThemeColor::sRGB(c->at(0), c->at(1), c->at(2), alpha);
            return ThemeColor::calibratedRGB(c->at(0), c->at(1), c->at(2), alpha);
        }
        case 3:
        case 4: {
            const auto c = numbers(plist_dict_get_item(object, "NSWhite"));
            if (!c || c->isEmpty() || c->size() > 2)
                return std::nullopt;
            return ThemeColor::calibratedWhite(c->at(0), c->size() == 2 ? c->at(1) : 1.0);
        }
        case 6: {
            const auto catalog = string(plist_dict_get_item(object, "NSCatalogName"));
            const auto name = string(plist_dict_get_item(object, "NSColorName"));
            if (catalog && name && *catalog == QLatin1String("System")) {
                if (const auto system = ThemeColor::systemColorFromName(*name)) {
                    ThemeColor result = ThemeColor::system(*system);
                    plist_t alpha = plist_dict_get_item(object, "NSAlpha");
                    if (alpha && plist_get_node_type(alpha) == PLIST_REAL) {
                        double value = 1;
                        plist_get_real_val(alpha, &value);
                        if (std::isfinite(value))
                            result = result.withAlphaComponent(value);
                    }
                    return result;
                }
            }
            plist_t fallback = plist_dict_get_item(object, "NSColor");
            return fallback ? color(fallback, depth + 1) : std::nullopt;
        }
        default:
            return std::nullopt;
        }
    }

private:
    plist_t dereference(plist_t reference) {
        if (!reference || plist_get_node_type(reference) != PLIST_UID)
            return nullptr;
        uint64_t index = 0;
        plist_get_uid_val(reference, &index);
        if (index == 0 || index >= plist_array_get_size(m_objects))
            return nullptr;
        return plist_array_get_item(m_objects, uint32_t(index));
    }

    bool isColorClass(plist_t reference) {
        plist_t entry = dereference(reference);
        if (!entry || plist_get_node_type(entry) != PLIST_DICT)
            return false;
        plist_t name = plist_dict_get_item(entry, "$classname");
        if (!name || plist_get_node_type(name) != PLIST_STRING)
            return false;
        char* text = nullptr;
        plist_get_string_val(name, &text);
        const bool ok = text && QByteArray(text) == "NSColor";
        std::free(text);
        return ok;
    }

    std::optional<uint64_t> unsignedValue(plist_t node) {
        if (!node || plist_get_node_type(node) != PLIST_UINT)
            return std::nullopt;
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return value;
    }

    std::optional<QString> string(plist_t reference) {
        plist_t node = dereference(reference);
        if (!node || plist_get_node_type(node) != PLIST_STRING)
            return std::nullopt;
        char* text = nullptr;
        plist_get_string_val(node, &text);
        QString result = QString::fromUtf8(text);
        std::free(text);
        return result;
    }

    // Components stored as text: numbers separated by spaces, ended by a NUL.
    std::optional<QList<double>> numbers(plist_t node) {
        if (!node || plist_get_node_type(node) != PLIST_DATA)
            return std::nullopt;
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray data(bytes, qsizetype(length));
        std::free(bytes);
        const qsizetype nul = data.indexOf('\0');
        if (nul >= 0)
            data.truncate(nul);
        QList<double> values;
        for (const QByteArray& part : data.split(' ')) {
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

    plist_t m_objects;
};

} // namespace

std::optional<QByteArray> ThemeColorArchiver::archivedData(const ThemeColor& color) {
    if (color.type() == ThemeColor::Type::Pattern)
        return std::nullopt;
    ArchiveWriter writer;
    const uint64_t root = writer.addColor(color);
    return writer.finish(root);
}

std::optional<ThemeColor> ThemeColorArchiver::colorFromArchivedData(const QByteArray& data) {
    if (data.size() < 8 || !data.startsWith("bplist00"))
        return std::nullopt;
    plist_t raw = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &raw);
    PlistPtr archive(raw);
    if (!raw || plist_get_node_type(raw) != PLIST_DICT)
        return std::nullopt;
    plist_t archiver = plist_dict_get_item(raw, "$archiver");
    plist_t objects = plist_dict_get_item(raw, "$objects");
    plist_t top = plist_dict_get_item(raw, "$top");
    if (!archiver || plist_get_node_type(archiver) != PLIST_STRING || !objects ||
        plist_get_node_type(objects) != PLIST_ARRAY || !top || plist_get_node_type(top) != PLIST_DICT)
        return std::nullopt;
    char* name = nullptr;
    plist_get_string_val(archiver, &name);
    const bool keyed = name && QByteArray(name) == "NSKeyedArchiver";
    std::free(name);
    if (!keyed)
        return std::nullopt;
    ArchiveReader reader(objects);
    return reader.color(plist_dict_get_item(top, "root"), 0);
}
