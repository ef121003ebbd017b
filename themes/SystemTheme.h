#pragma once

#include "themes/Theme.h"

#include <QList>
#include <QPair>

#include <functional>

// A theme compiled into the program. Each of the thirteen built-in themes is a class derived from
// SystemTheme that supplies, at class level, its display name, identifier, options, interface
// colours and syntax colours; make() turns those tables into a ThemeInfo and a new theme object of
// that class. Built-in themes are never written to a file; they are edited through a copy with a
// new identifier.
class SystemTheme : public Theme {
public:
    // The identifier of a built-in theme, as the key of the theme manager's built-in map.
    class Name {
    public:
        explicit Name(const QString& rawValue) : m_rawValue(rawValue) {}
        QString rawValue() const { return m_rawValue; }
        bool operator==(const Name& other) const { return m_rawValue == other.m_rawValue; }
        bool operator!=(const Name& other) const { return m_rawValue != other.m_rawValue; }

    private:
        QString m_rawValue;
    };

    using OptionTable = QList<QPair<ThemeOption, ThemeOptionValue>>;
    // An entry without a colour is dropped by make(); the definition or token type then takes its
    // default.
    using AppColorTable = QList<QPair<ThemeDefinition, std::optional<ThemeColor>>>;
    using SyntaxColorTable = QList<QPair<QString, std::optional<ThemeColor>>>;

    // The class-level side of one built-in theme class.
    struct Class {
        QString (*displayName)() = nullptr;
        QString (*identifier)() = nullptr;
        OptionTable (*options)() = nullptr;
        AppColorTable (*appColors)() = nullptr;
        SyntaxColorTable (*syntaxColors)() = nullptr;
        std::shared_ptr<SystemTheme> (*create)(const ThemeInfo& themeInfo) = nullptr;

        // A new theme object of the class, made from its tables; every call makes new colours.
        std::shared_ptr<SystemTheme> make() const;
    };

    template <class T> static Class classOf() {
        Class c;
        c.displayName = &T::classDisplayName;
        c.identifier = &T::classIdentifier;
        c.options = &T::classOptions;
        c.appColors = &T::classAppColors;
        c.syntaxColors = &T::classSyntaxColors;
        c.create = [](const ThemeInfo& info) -> std::shared_ptr<SystemTheme> {
            return std::make_shared<T>(info);
        };
        return c;
    }

    explicit SystemTheme(const ThemeInfo& themeInfo) : Theme(themeInfo) {}

    // The class-level tables, here those of the base class itself. (Named apart from the instance's
    // name() and identifier(), which a static of the same name would hide.)
    static QString classDisplayName() { return QStringLiteral("Unknown"); }
    static QString classIdentifier() { return QStringLiteral("systemUnknown"); }
    static OptionTable classOptions() { return {}; }
    static AppColorTable classAppColors() { return {}; }
    static SyntaxColorTable classSyntaxColors() { return {}; }
    static std::shared_ptr<SystemTheme> make() { return classOf<SystemTheme>().make(); }

    // The name whose raw value is the identifier of the object's own class.
    Name systemThemeName() const { return Name(systemThemeIdentifier()); }
    QString className() const override { return QStringLiteral("SystemTheme"); }

    // The 24 roles of the role palettes, in their order.
    enum class Role {
        text,
        operators,
        keyword,
        literal,
        builtin,
        classes,
        function,
        variables,
        attribute,
        tag,
        string,
        stringSpec,
        comment,
        commentSpec,
        preproc,
        preprocFile,
        heading,
        strong,
        emphasized,
        error,
        inserted,
        deleted,
        prompt,
        output,
    };

    // The token types coloured by role, shared by the nine themes with role palettes; entries
    // without a role are listed too (and dropped by make()).
    static const QList<QPair<QString, std::optional<Role>>>& roleSyntaxTable();
    // The role table with one theme's role colours, then its departures: an entry for a token type
    // already in the table replaces it, any other is added at the end.
    static SyntaxColorTable roleSyntaxColors(const std::function<ThemeColor(Role)>& roleColor,
                                             const SyntaxColorTable& departures = {});

    // A role palette of fixed colours: each role's 24-bit RGB value.
    struct RolePalette {
        quint32 text;
        quint32 operators;
        quint32 keyword;
        quint32 literal;
        quint32 builtin;
        quint32 classes;
        quint32 function;
        quint32 variables;
        quint32 attribute;
        quint32 tag;
        quint32 string;
        quint32 stringSpec;
        quint32 comment;
        quint32 commentSpec;
        quint32 preproc;
        quint32 preprocFile;
        quint32 heading;
        quint32 strong;
        quint32 emphasized;
        quint32 error;
        quint32 inserted;
        quint32 deleted;
        quint32 prompt;
        quint32 output;
    };
    static SyntaxColorTable roleSyntaxColors(const RolePalette& palette,
                                             const SyntaxColorTable& departures = {});
    // A colour from its 24-bit RGB value, as colour tables hold it.
    static std::optional<ThemeColor> hexColor(quint32 value) { return ThemeColor::fromHexValue(value); }

    // A colour adjusted by brightness; the colour itself when the adjustment gives none.
    static ThemeColor adjusted(const ThemeColor& color, double brightness);
    static ThemeColor adjusted(const ThemeColor& color, double brightness, double saturation);

protected:
    virtual QString systemThemeIdentifier() const { return classIdentifier(); }
};

inline size_t qHash(const SystemTheme::Name& name, size_t seed = 0) noexcept {
    return qHash(name.rawValue(), seed);
}

// The common ends of every built-in theme class: its own make(), and the identifier and class name
// its objects report.
template <class Derived> class SystemThemeBase : public SystemTheme {
public:
    using SystemTheme::SystemTheme;
    static std::shared_ptr<SystemTheme> make() { return classOf<Derived>().make(); }
    QString className() const override { return Derived::staticClassName(); }

protected:
    QString systemThemeIdentifier() const override { return Derived::classIdentifier(); }
};
