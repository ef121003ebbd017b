/*
 * Resolves the colours of one theme. A colour request first passes followAppearance(), which
 * empties both caches once the desktop's appearance generation has moved, then looks in the
 * ThemeInfo, and falls back to a computed default that is cached. Default rules call the public
 * getters again, so a colour that the theme defines also shapes the defaults built on it, and
 * these calls must never form a circle. The static functions reach the theme manager through an
 * accessor shared by the whole process and guarded by a mutex, while the caches of a theme have no
 * lock.
 */
#include "themes/Theme.h"

#include "QuilleryKit/Logging/Logger.h"
#include "themes/MutableTheme.h"
#include "themes/SystemAppearance.h"
#include "themes/SystemTheme.h"
#include "themes/ThemeManager.h"

#include <QMutex>

namespace {

// Guards s_managerAccessor and is held just long enough to replace or copy it.
QMutex s_accessorMutex;
std::function<ThemeManager&()> s_managerAccessor;

const QString kLiteralNumber = QStringLiteral("Literal.Number");
const QString kLiteralString = QStringLiteral("Literal.String");

// Shortens the two literal families to the names used as keys in syntaxColors:
// "Literal.Number.Integer" becomes "Number.Integer" and "Literal.String" becomes "String". Other
// names pass through unchanged.
QString mappedLexicalClass(const QString& lexicalClass) {
    QString mapped = lexicalClass;
    mapped.replace(kLiteralNumber, QStringLiteral("Number"));
    mapped.replace(kLiteralString, QStringLiteral("String"));
    return mapped;
}

// Moves brightness by delta and saturation by half of it the other way: 0.08 adds 0.08 brightness
// and takes 0.04 saturation. Empty if the colour has no components, as with a pattern.
std::optional<ThemeColor> bright(const ThemeColor& color, double delta) {
    return color.adjustingBrightness(delta);
}
// Mixes in proportion instead of adding a fixed step, so a light background keeps its hue while
// each channel shrinks by the fraction: 253 with 0.10 gives about 228.
std::optional<ThemeColor> towardBlack(const ThemeColor& color, double fraction) {
    return color.blendedColor(fraction, ThemeColor::blackColor());
}
std::optional<ThemeColor> towardWhite(const ThemeColor& color, double fraction) {
    return color.blendedColor(fraction, ThemeColor::whiteColor());
}
ThemeColor whiteAlpha(double alpha) {
    return ThemeColor::whiteColor().withAlphaComponent(alpha);
}

} // namespace

// The generation is taken at construction, when both caches are still empty, so the first lookup
// does not clear anything unless the appearance changes in between. The virtual calls inside
// description() resolve to Theme's own versions here, as the derived part does not exist yet.
Theme::Theme(const ThemeInfo& themeInfo)
    : m_themeInfo(themeInfo), m_appearanceGeneration(SystemAppearance::generation()) {
    QY_LOG(verbose, coreUI, QStringLiteral("INIT: ") + description());
}

// By now the derived part is gone, so a subclass is logged with Theme's own class name and the
// ThemeInfo held in this base.
Theme::~Theme() {
    QY_LOG(verbose, coreUI, QStringLiteral("DEINIT: ") + description());
}

ThemeInfo Theme::themeInfo() const {
    return m_themeInfo;
}
QString Theme::name() const {
    return themeInfo().name;
}
QString Theme::identifier() const {
    return themeInfo().identifier;
}

// Passing an empty function is allowed and brings back the fallback manager in themeManager().
void Theme::setThemeManagerAccessor(std::function<ThemeManager&()> accessor) {
    QMutexLocker lock(&s_accessorMutex);
    s_managerAccessor = std::move(accessor);
}

// Copies the accessor under the lock and calls it after the lock is released. QMutex is not
// recursive, so an accessor that itself came back to themeManager() or setThemeManagerAccessor()
// would deadlock if it ran with the lock held.
ThemeManager& Theme::themeManager() {
    std::function<ThemeManager&()> accessor;
    {
        QMutexLocker lock(&s_accessorMutex);
        accessor = s_managerAccessor;
    }
    if (accessor)
        return accessor();
    // Lives as long as the process, like the session's own manager.
    static ThemeManager* fallback = new ThemeManager();
    // The static pointer is initialised once even if several threads arrive together, and the
    // manager is never deleted, so references to it stay valid during process shutdown.
    return *fallback;
}

std::shared_ptr<Theme> Theme::current() {
    return themeManager().currentTheme();
}

std::shared_ptr<Theme> Theme::themeWithIdentifier(const QString& identifier) {
    return themeManager().theme(identifier);
}

// Has to run before a cache is read. It is const because lookups are const; the caches and the
// generation are mutable for that reason.
void Theme::followAppearance() const {
    // Read once, so the value compared is the value stored. A change that comes later is noticed
    // by the next lookup.
    const quint64 generation = SystemAppearance::generation();
    if (generation == m_appearanceGeneration)
        return;
    m_appearanceGeneration = generation;
    // Every cached answer may rest on the old appearance: the system colours turned into
    // components, the accent, the style-dependent variants of adaptive themes and the line-number
    // greys. Dropping them all keeps the answers equal to the current values.
    m_appColorsCache.clear();
    m_syntaxColorsCache.clear();
}

// Looks for the exact key and does not climb to parent types, so a caller can tell a colour set by
// the theme from an inherited or default one. It bypasses the cache for the same reason.
std::optional<ThemeColor> Theme::primitiveColorForLexicalClass(const QString& lexicalClass) const {
    const ThemeInfo info = themeInfo();
    const auto it = info.syntaxColors.constFind(mappedLexicalClass(lexicalClass));
    if (it == info.syntaxColors.constEnd())
        return std::nullopt;
    return *it;
}

// Tries the mapped name, then drops one dotted part at a time from the end.
// "Literal.Number.Integer" is looked up as "Number.Integer", then "Number"; if neither has a
// colour, the defaults below apply.
ThemeColor Theme::colorForLexicalClass(const QString& lexicalClass) const {
    followAppearance();
    if (const auto cached = m_syntaxColorsCache.constFind(lexicalClass);
        cached != m_syntaxColorsCache.constEnd())
        return *cached;

    const QString mapped = mappedLexicalClass(lexicalClass);
    const ThemeInfo info = themeInfo();
    std::optional<ThemeColor> result;
    QString current = mapped;
    for (;;) {
        if (const auto it = info.syntaxColors.constFind(current); it != info.syntaxColors.constEnd()) {
            result = *it;
            break;
        }
        const qsizetype dot = current.lastIndexOf(QLatin1Char('.'));
        if (dot < 0)
            break;
        current.truncate(dot);
    }
    // Reached only when no parent has a colour either. A theme that sets "LineNumbers" but not
    // "LineNumbers.Highlight" therefore gets its own line number colour for both, and not the 0.65
    // default.
    if (!result) {
        // Line numbers are white on dark themes and black on light ones; the alpha of 0.35 or 0.65
        // sets their strength, so they blend with whatever background lies below.
        const double white = isDark() ? 1.0 : 0.0;
        if (mapped == QLatin1String("Invisibles"))
            result = ThemeColor::system(SystemColor::tertiaryLabel);
        else if (mapped == QLatin1String("LineNumbers"))
            result = ThemeColor::calibratedWhite(white, 0.35);
        else if (mapped == QLatin1String("LineNumbers.Highlight"))
            result = ThemeColor::calibratedWhite(white, 0.65);
        else
            result = foregroundColor();
    }
    // The key is the name as the caller gave it, before mapping. The stored answer may rest on the
    // foreground colour or on isDark(), so a change to an app colour can outdate entries here as
    // well.
    m_syntaxColorsCache.insert(lexicalClass, *result);
    return *result;
}

// The theme's own colour is checked before the cache, so it wins even if a default for the same
// key was cached earlier. The cache holds computed defaults and nothing else.
ThemeColor Theme::color(Definition definition) const {
    followAppearance();
    const QString key = rawValue(definition);
    const ThemeInfo info = themeInfo();
    if (const auto it = info.appColors.constFind(key); it != info.appColors.constEnd())
        return *it;
    if (const auto cached = m_appColorsCache.constFind(key); cached != m_appColorsCache.constEnd())
        return *cached;
    // defaultColor() may call color() for other definitions and insert into the same hash, so the
    // value is finished before this entry is added and no iterator is used across the call.
    const ThemeColor value = defaultColor(definition).value_or(ThemeColor::redColor());
    m_appColorsCache.insert(key, value);
    return value;
}

// Holds the rule for each colour a theme leaves out. Most rules have a dark and a light branch and
// start from another getter, which follows the theme's own value for that colour. An empty result
// makes color() show red.
std::optional<ThemeColor> Theme::defaultColor(Definition definition) const {
    using D = Definition;
    switch (definition) {
    // This rule must not ask isDark(): with the automatic style isDark() reads the background
    // colour, and the two would call each other without end. The same light grey therefore serves
    // every style.
    case D::background:
        return ThemeColor::calibratedRGB(253 / 255.0, 253 / 255.0, 253 / 255.0, 1);
    case D::foreground:
        return isDark() ? whiteAlpha(0.9) : ThemeColor::calibratedRGB(34 / 255.0, 34 / 255.0, 34 / 255.0, 1);
    case D::controlAccent: {
        const ThemeColor accent = ThemeColor::system(SystemColor::controlAccent);
        if (isDark())
            return accent;
        // A light theme keeps an orange accent off its light backgrounds.
        const auto hsb = accent.hsbaComponents();
        // Hue runs from 0 to 1, so the limits are 37 and 47 degrees. An accent of red 1, green
        // 0.7, blue 0 has hue 0.7 / 6 = 0.117, or 42 degrees, and is replaced. An accent without
        // components is kept.
        if (hsb && hsb->hue > 37.0 / 360.0 && hsb->hue < 47.0 / 360.0)
            return ThemeColor::system(SystemColor::selectedContentBackground);
        return accent;
    }
    case D::selectedContentBackground: {
        const ThemeColor selected = ThemeColor::system(SystemColor::selectedContentBackground);
        if (isDark())
            return selected;
        // Gives the saturation step itself; the one-argument form would take 0.05 off instead of
        // 0.039.
        return selected.adjustingBrightness(0.1, -0.039);
    }
    // On the default background a light divider is 253 × 0.87, about 220 of 255. On a dark
    // background of brightness 0.12 it has brightness 0.21.
    case D::sectionDivider:
    case D::subsectionDivider:
        return isDark() ? bright(backgroundColor(), 0.09) : towardBlack(backgroundColor(), 0.13);
    case D::itemDivider:
        return isDark() ? bright(backgroundColor(), 0.07) : towardBlack(backgroundColor(), 0.10);
    case D::sidebarBackground:
        return backgroundColor();
    case D::sidebarSelectionUnemphasized:
        return isDark() ? bright(sidebarBackgroundColor(), 0.08)
                        : towardBlack(sidebarBackgroundColor(), 0.08);
    case D::snippetsListBackground:
        return backgroundColor();
    case D::snippetsListSelectionUnemphasized:
        return isDark() ? bright(snippetsListBackgroundColor(), 0.08)
                        : towardBlack(snippetsListBackgroundColor(), 0.08);
    case D::searchTokenNameBackground:
        return isDark() ? bright(snippetsListBackgroundColor(), 0.08)
                        : towardBlack(snippetsListBackgroundColor(), 0.135);
    case D::searchTokenValueBackground:
        return isDark() ? bright(snippetsListBackgroundColor(), 0.12)
                        : towardBlack(snippetsListBackgroundColor(), 0.075);
    // The name part is a little darker than the accent and the value part lighter. A negative step
    // raises saturation: brightness 0.80 and saturation 0.60 become 0.75 and 0.625.
    case D::searchTokenNameSelectionBackground:
        return bright(controlAccentColor(), -0.05);
    case D::searchTokenValueSelectionBackground:
        return bright(controlAccentColor(), 0.1);
    case D::searchTokenNameSelectedText:
    case D::searchTokenValueSelectedText:
        return ThemeColor::calibratedWhite(1.0, 0.7);
    case D::tagBorder:
        return isDark() ? bright(editorBackgroundColor(), 0.08) : towardBlack(editorBackgroundColor(), 0.09);
    case D::tagBorderSelected:
        return controlAccentColor();
    case D::tagBackground:
        return isDark() ? bright(editorBackgroundColor(), 0.04) : towardBlack(editorBackgroundColor(), 0.04);
    case D::tagBackgroundSelected:
        return controlAccentColor();
    case D::tagTitle:
        return ThemeColor::system(SystemColor::secondaryLabel);
    case D::tagTitleSelected:
        return ThemeColor::calibratedWhite(1.0, 0.7);
    // The active segment is meant to be the lighter of the pair in both styles. On light themes it
    // is the plain editor background and the inactive one is darkened; on dark themes the inactive
    // one is plain and the active one brightened.
    case D::inactiveSegmentBackground:
        return isDark() ? std::optional(editorBackgroundColor()) : towardBlack(editorBackgroundColor(), 0.05);
    case D::activeSegmentBackground:
        return isDark() ? bright(editorBackgroundColor(), 0.03) : std::optional(editorBackgroundColor());
    case D::inactiveSegmentText:
        return isDark() ? bright(editorBackgroundColor(), 0.22) : towardBlack(editorBackgroundColor(), 0.4);
    case D::activeSegmentText:
        return isDark() ? towardWhite(editorBackgroundColor(), 0.7)
                        : towardBlack(editorBackgroundColor(), 0.7);
    // Starts from the inactive segment colour, not the editor background, so the hover shade stays
    // close to it when a theme sets its own.
    case D::mouseOverInactiveSegmentBackground:
        return isDark() ? bright(inactiveSegmentBackgroundColor(), 0.015)
                        : towardBlack(inactiveSegmentBackgroundColor(), 0.03);
    case D::snippetTitle:
        return ThemeColor::system(SystemColor::label);
    case D::diagramAccent:
        return controlAccentColor();
    case D::editorBackground:
        return backgroundColor();
    case D::selectedTextBackground:
        return isDark() ? whiteAlpha(0.15) : ThemeColor::system(SystemColor::selectedTextBackground);
    case D::printBackground:
        return ThemeColor::whiteColor();
    case D::markdownCodeHighlightBackground:
        return isDark() ? whiteAlpha(0.075) : ThemeColor::fromHexString(QStringLiteral("#FFFFD3"));
    case D::currentLine:
        return isDark() ? bright(editorBackgroundColor(), 0.03) : towardBlack(editorBackgroundColor(), 0.05);
    // Dark themes get a fully transparent divider; their toolbar background below is already
    // darker than the editor.
    case D::toolbarDivider:
        return isDark() ? ThemeColor::clearColor() : subsectionDividerColor();
    case D::toolbarBackground:
        return isDark() ? towardBlack(editorBackgroundColor(), 0.15) : std::optional(editorBackgroundColor());
    case D::toolbarStandaloneBackground:
        return isDark() ? towardBlack(editorBackgroundColor(), 0.15)
                        : towardBlack(editorBackgroundColor(), 0.04);
    // The assistant colours below build on this one, which leads through the snippets list
    // background to the theme background. Setting any link in that chain changes the defaults
    // after it.
    case D::assistantBackground:
        return snippetsListBackgroundColor();
    case D::assistantSelectionUnemphasized:
        return isDark() ? bright(assistantBackgroundColor(), 0.08)
                        : towardBlack(assistantBackgroundColor(), 0.08);
    case D::assistantToolbarBackground:
        return isDark() ? towardBlack(assistantBackgroundColor(), 0.13)
                        : towardBlack(assistantBackgroundColor(), 0.04);
    case D::assistantDivider:
    case D::assistantPopoverOutline:
    case D::assistantPopoverDivider:
        return isDark() ? bright(assistantBackgroundColor(), 0.06)
                        : towardBlack(assistantBackgroundColor(), 0.15);
    }
    // The switch has no default label, which lets compilers warn about a definition that has no
    // rule. At run time such a definition ends here.
    return std::nullopt;
}

// A missing option, a value that is not text and an unknown style name all count as automatic, so
// isDark() then judges by the background.
Theme::Style Theme::style() const {
    const ThemeInfo info = themeInfo();
    const auto it = info.options.constFind(rawValue(Option::style));
    if (it == info.options.constEnd() || !it->isText())
        return Style::automatic;
    return themeStyleFromRawValue(it->text()).value_or(Style::automatic);
}

// Only a stored boolean true counts; a missing option or a value of another type, such as the text
// "true", gives false.
bool Theme::boolOption(Option option) const {
    const ThemeInfo info = themeInfo();
    const auto it = info.options.constFind(rawValue(option));
    return it != info.options.constEnd() && it->isBool() && it->boolValue();
}

// An explicit style decides first, adaptive follows the desktop, and automatic measures the
// background. Many default rules depend on the answer, so it must not rely on a colour whose rule
// asks isDark() again.
bool Theme::isDark() const {
    switch (style()) {
    case Style::light:
        return false;
    case Style::dark:
        return true;
    case Style::adaptive:
        return isSystemAppearanceDark();
    case Style::automatic:
        break;
    }
    // A background without components, such as a pattern, counts as light.
    const auto rgba = backgroundColor().rgbaComponents();
    if (!rgba)
        return false;
    // Weights green most and blue least, as the eye does, and ignores alpha. A grey of 30/255
    // gives 0.118 and is dark; the default 253/255 gives 0.992 and is light. Exactly 0.5 is light.
    const double luminance = (299.0 * rgba->red + 587.0 * rgba->green + 114.0 * rgba->blue) / 1000.0;
    return luminance < 0.5;
}

ThemeAppearance Theme::appearance() const {
    return isDark() ? ThemeAppearance::darkAqua : ThemeAppearance::aqua;
}

ThemeAppearance Theme::vibrantAppearance() const {
    return isDark() ? ThemeAppearance::vibrantDark : ThemeAppearance::vibrantLight;
}

bool Theme::isSystemAppearanceDark() {
    return SystemAppearance::shared().isDark();
}

ThemeTextAttributes Theme::linkTextAttributes() const {
    ThemeTextAttributes attributes;
    attributes.foregroundColor = controlAccentColor();
    attributes.underlineColor = controlAccentColor();
    attributes.underlineStyle = 1;
    attributes.cursor = Qt::PointingHandCursor;
    return attributes;
}

ThemeTextAttributes Theme::selectedTextAttributes() const {
    ThemeTextAttributes attributes;
    attributes.backgroundColor = selectedTextBackgroundColor();
    return attributes;
}

// The arguments go in with a single arg() call, which replaces all markers in one pass. With
// chained calls a theme name containing "%3" would be filled in by mistake.
QString Theme::description() const {
    const ThemeInfo info = themeInfo();
    return QStringLiteral("%1 \"%2\" %3").arg(className(), info.name, info.identifier);
}

// The check for an editable theme comes first because it returns this very object, so edits then
// reach everyone who shares it. shared_from_this() requires that a shared_ptr already owns the
// theme.
std::shared_ptr<MutableTheme> Theme::toMutable() {
    if (auto self = std::dynamic_pointer_cast<MutableTheme>(shared_from_this()))
        return self;
    if (dynamic_cast<const SystemTheme*>(this))
        return MutableTheme::initWithDuplicating(*this, std::nullopt);
    return MutableTheme::initWithUpdating(*this);
}

// Writes what themeInfo() returns. Defaults computed by this class stay in the cache and are not
// added to the file.
bool Theme::saveTo(const QString& path, platform::Error* error) const {
    return themeInfo().writeFile(path, error);
}

// Brings the caches up to date first, so keys from an earlier appearance are not reported. Colours
// that the theme defines do not appear, and the order is that of the hash, which is not fixed.
QStringList Theme::appColorsCacheKeys() const {
    followAppearance();
    return m_appColorsCache.keys();
}

QStringList Theme::syntaxColorsCacheKeys() const {
    followAppearance();
    return m_syntaxColorsCache.keys();
}

// Removes this one entry. Defaults derived from it stay cached: evicting the background leaves a
// cached sidebar background in place, and clearAppColorsCache() is what drops those too.
void Theme::evictAppColorsCacheForKey(const QString& key) const {
    m_appColorsCache.remove(key);
    QY_LOG(debug, coreUI, QStringLiteral("AppColors Cache evicted for key: ") + key);
}

void Theme::clearAppColorsCache() const {
    m_appColorsCache.clear();
    QY_LOG(debug, coreUI, QStringLiteral("AppColors Cache cleared."));
}

// Needed after a change to a parent token type or to the foreground colour as well, since entries
// of other token types may have taken their value from it.
void Theme::clearSyntaxColorsCache() const {
    m_syntaxColorsCache.clear();
    QY_LOG(debug, coreUI, QStringLiteral("SyntaxColors Cache cleared."));
}
