#pragma once

#include "platform/foundation/Error.h"
#include "themes/SystemTheme.h"
#include "themes/Theme.h"
#include "themes/ThemeProvider.h"
#include "themes/UserTheme.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ThemeSettings;

// The one registry of themes in the process and the source of the current theme.
//
// It resolves identifiers (cached themes first, then the built-in themes, then user theme files),
// keeps each user theme as "<identifier>.json" in the Themes folder of the application's data
// folder, keeps the user's preferred light and dark themes, an optional overriding theme and the
// hidden built-ins in the settings, computes the current theme, and announces theme changes.
//
// Everything runs on the main thread except the work of loadAllThemes(), which runs on a
// background queue; the cache of resolved themes is guarded by a lock for that reason.
class ThemeManager : public QObject {
    Q_OBJECT
public:
    static QString lightThemeDefaultsKey();
    static QString darkThemeDefaultsKey();
    static QString overridingThemeDefaultsKey();
    static QString hiddenSystemThemesDefaultsKey();
    // The name the theme change notice is known by.
    static QString appThemeDidChangeNotificationName() {
        return QStringLiteral("QYAppThemeDidChangeNotification");
    }
    static QString defaultLightThemeIdentifier() { return QStringLiteral("systemMaterialLight"); }
    static QString defaultDarkThemeIdentifier() { return QStringLiteral("systemMojaveDark"); }

    // The built-in themes, in the order of the built-in map.
    static const QList<SystemTheme::Class>& systemThemeClasses();
    static const QHash<SystemTheme::Name, SystemTheme::Class>& systemThemeMap();

    // Identifiers become file names: only the forms the program makes are accepted (an UUID, or
    // "system" followed by letters and digits), so that no identifier can name a path outside
    // the Themes folder.
    static bool isValidThemeIdentifier(const QString& identifier);

    explicit ThemeManager(std::shared_ptr<ThemeSettings> settings = nullptr, QObject* parent = nullptr);
    ~ThemeManager() override;

    // The theme with the identifier, or none. A miss is reported and logged once per identifier.
    std::shared_ptr<Theme> theme(const QString& identifier);
    // The theme in effect now: the theme being edited, else the overriding theme, else the
    // preferred dark or light theme for the desktop's appearance. Never none.
    std::shared_ptr<Theme> currentTheme();
    std::shared_ptr<Theme> lightTheme();
    std::shared_ptr<Theme> darkTheme();
    std::shared_ptr<Theme> overridingTheme();

    // The stored identifiers, or the defaults when absent.
    QString lightThemeName() const;
    QString darkThemeName() const;
    std::optional<QString> overridingThemeName() const;
    // Each setter writes only on a change.
    void setLightThemeName(const QString& identifier);
    void setDarkThemeName(const QString& identifier);
    void setOverridingThemeName(const std::optional<QString>& identifier);

    bool syncWithSystem() const;
    // Only the cache is consulted.
    bool hasUserThemes() const;

    // Refills the cache on a background queue with the visible built-ins and the user themes, then
    // calls the completion on the main queue (not at all when the manager has gone meanwhile).
    // A user theme file that cannot be read or decoded is skipped, logged, and reported to the
    // completion; the other themes load.
    void loadAllThemes(std::function<void(std::optional<platform::Error>)> completion);

    struct UserThemesResult {
        QList<std::shared_ptr<UserTheme>> themes;
        // Creating or listing the folder failed: nothing was loaded.
        std::optional<platform::Error> error;
        // Files that could not be read or decoded, each with its path in the error.
        QList<platform::Error> skipped;
    };
    UserThemesResult loadUserThemes() const;

    bool save(const std::shared_ptr<Theme>& theme, platform::Error* error = nullptr);
    bool remove(const std::shared_ptr<Theme>& theme, platform::Error* error = nullptr);
    bool resetAll(platform::Error* error = nullptr);
    bool unhideSystemTheme(const QString& identifier);
    void replacePreferredThemeIdentifier(const QString& oldIdentifier, const QString& newIdentifier);
    std::optional<QString> fileURL(const QString& identifier, platform::Error* error = nullptr) const;
    std::optional<QString> themesDirectory() const;

    // Posts the notice (signal ApplicationThemeDidChangeNotification), logs it, and when animated
    // plays the cross-fade.
    void postThemeDidChangeNotification(bool animated);
    void playThemeTransition();
    static QString themeDidChangeLogMessage(bool animated, const Theme& currentTheme);

    void resetThemeDefaults();
    void setSystemTheme(const QString& identifier, bool hidden);

    ThemeProvider* editController() const;
    void setEditController(ThemeProvider* controller);

    // A snapshot of the cache: identifier to theme.
    QHash<QString, std::shared_ptr<Theme>> registrar() const;
    QStringList errorsLoggedForMissingThemeIdentifiers() const;

    platform::Error applicationSupportURLNotFoundError();
    platform::Error cannotSaveSystemThemeError();

    // Where the Themes folder is; tests point it elsewhere or nowhere.
    void setThemesDirectoryProvider(std::function<std::optional<QString>()> provider);
    // Reports a custom error (type, description) to the usage service.
    void setCustomErrorReporter(std::function<void(const QString&, const QString&)> reporter);
    // Plays the cross-fade; installed by the interface layer.
    void setTransitionPlayer(std::function<void()> player);
    // Gives the windows the light or dark look of the theme in effect; installed by the interface
    // layer and handed the current theme's look before every theme change notice, so that the
    // listeners already draw in it.
    void setAppearanceApplier(std::function<void(bool dark)> applier);
    void applyCurrentAppearance();

signals:
    // The theme change notice: posted on the main thread, with Theme::current() already answering
    // the new theme. Listeners read the current theme again and reapply their colours.
    void ApplicationThemeDidChangeNotification();

private:
    struct State;
    void effectiveAppearanceDidChange();
    std::shared_ptr<Theme> preferredTheme(const std::optional<QString>& stored,
                                          const QString& fallbackIdentifier,
                                          const SystemTheme::Class& fallbackClass);
    void storeInRegistrar(const QString& identifier, const std::shared_ptr<Theme>& theme);
    void reportMissingTheme(const QString& identifier);

    std::shared_ptr<State> d;
    QPointer<ThemeProvider> m_editController;
    std::optional<platform::Error> m_applicationSupportURLNotFoundError;
    std::optional<platform::Error> m_cannotSaveSystemThemeError;
    std::function<void(const QString&, const QString&)> m_customErrorReporter;
    std::function<void()> m_transitionPlayer;
    std::function<void(bool dark)> m_appearanceApplier;
};
