/*
 * Keeps one shared record of the desktop's look, fed by the application palette and by the
 * setters, and answers colour questions from it. Palette events and changes of scheme or accent
 * all end in refresh(), which works out the effective darkness, moves the generation on and emits
 * the signal. The windows' own look is kept apart and affects only how named colours resolve.
 * m_mutex guards the fields and isn't recursive, so each method releases it before calling another
 * one that locks.
 */
#include "themes/SystemAppearance.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QThread>

// Atomic and outside m_mutex, so generation() can be read without taking the lock.
std::atomic<quint64> SystemAppearance::s_generation{1};

namespace {

// Splits 0xRRGGBB into fractions of 255: 0x0a84ff gives 10/255, 132/255 and 255/255, or about
// 0.04, 0.52 and 1.
RGBAComponents rgb(quint32 value, double alpha = 1) {
    return {((value >> 16) & 0xff) / 255.0, ((value >> 8) & 0xff) / 255.0, (value & 0xff) / 255.0, alpha};
}

RGBAComponents grey(double white, double alpha) {
    return {white, white, white, alpha};
}

// Null without an application object and also under a plain QCoreApplication, which has no palette
// to read.
QGuiApplication* guiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

} // namespace

SystemAppearance& SystemAppearance::shared() {
    // Never deleted, so no destructor runs during static destruction, when the application object
    // may already be gone.
    static SystemAppearance* instance = new SystemAppearance();
    return *instance;
}

SystemAppearance::SystemAppearance() {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application there is no thread to move to and nothing to filter; the fields keep
    // their defaults, which mean light and no palette accent.
    if (!app)
        return;
    if (QThread::currentThread() == app->thread()) {
        attachToApplication();
    } else {
        // First used from a background queue: live on the main thread like the palette does.
        moveToThread(app->thread());
        // Queued so that the filter is installed and the palette read on the main thread. Until
        // its event loop gets there, the defaults above are what callers see, unless a setter has
        // refreshed the state first.
        QMetaObject::invokeMethod(
            this, [this] { attachToApplication(); }, Qt::QueuedConnection);
    }
}

void SystemAppearance::attachToApplication() {
    if (QGuiApplication* app = guiApplication())
        app->installEventFilter(this);
    refresh();
}

// A filter on the application object sees the events of other objects as well, hence the check of
// `watched`: one palette change is also delivered to windows and would otherwise refresh
// repeatedly. The event is passed on, not consumed.
bool SystemAppearance::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance())
        refresh();
    return QObject::eventFilter(watched, event);
}

// Copies the last readings under the lock, reads the palette without it, then stores and compares
// under the lock again. The signal goes out after the lock is released, because a slot that calls
// isDark() would otherwise deadlock.
void SystemAppearance::refresh(bool forceAnnouncement) {
    bool readsPalette;
    bool paletteDark;
    bool hasAccent;
    RGBAComponents accent;
    {
        // A palette of the program's own keeps the last reading of the desktop's.
        QMutexLocker lock(&m_mutex);
        readsPalette = !m_paletteIsOwn;
        paletteDark = m_paletteDark;
        hasAccent = m_hasPaletteAccent;
        accent = m_paletteAccent;
    }
    if (readsPalette && guiApplication()) {
        const QPalette palette = QGuiApplication::palette();
        // Dark means a window colour in the lower half of lightness: #1e1e1e has 30/255, about
        // 0.12, and counts as dark.
        paletteDark = palette.color(QPalette::Window).lightnessF() < 0.5;
        const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight).toRgb();
        hasAccent = highlight.isValid();
        accent = {highlight.redF(), highlight.greenF(), highlight.blueF(), 1};
    }
    bool changed;
    {
        QMutexLocker lock(&m_mutex);
        const bool wasDark = m_dark;
        // Alpha is left out because an accent read from the palette has alpha 1.
        const bool accentChanged = hasAccent != m_hasPaletteAccent || accent.red != m_paletteAccent.red ||
                                   accent.green != m_paletteAccent.green ||
                                   accent.blue != m_paletteAccent.blue;
        m_paletteDark = paletteDark;
        m_hasPaletteAccent = hasAccent;
        m_paletteAccent = accent;
        // A stated scheme wins over the palette: Light on a dark palette gives m_dark false while
        // m_paletteDark stays true.
        m_dark = m_scheme == ColorScheme::Dark || (m_scheme == ColorScheme::NoPreference && m_paletteDark);
        changed = forceAnnouncement || wasDark != m_dark || accentChanged;
    }
    if (changed) {
        // Moved on before the signal, so that slots asking for colours already find the old cached
        // ones outdated.
        ++s_generation;
        emit effectiveAppearanceChanged();
    }
}

bool SystemAppearance::isDark() const {
    QMutexLocker lock(&m_mutex);
    return m_dark;
}

SystemAppearance::ColorScheme SystemAppearance::colorScheme() const {
    QMutexLocker lock(&m_mutex);
    return m_scheme;
}

void SystemAppearance::setColorScheme(ColorScheme scheme) {
    {
        QMutexLocker lock(&m_mutex);
        if (m_scheme == scheme)
            return;
        m_scheme = scheme;
    }
    // Announces only if the outcome differs: going from NoPreference to Dark on a dark palette
    // changes nothing visible.
    refresh();
}

void SystemAppearance::setAccentColor(const std::optional<RGBAComponents>& accent) {
    {
        QMutexLocker lock(&m_mutex);
        // Two absent accents are equal. Alpha counts here, unlike in refresh(), since a stated
        // accent may have any alpha.
        const bool same =
            accent.has_value() == m_statedAccent.has_value() &&
            (!accent || (accent->red == m_statedAccent->red && accent->green == m_statedAccent->green &&
                         accent->blue == m_statedAccent->blue && accent->alpha == m_statedAccent->alpha));
        if (same)
            return;
        m_statedAccent = accent;
    }
    // Forced, because refresh() compares only darkness and the palette's accent and wouldn't
    // notice a new stated one.
    refresh(true);
}

bool SystemAppearance::reduceMotion() const {
    QMutexLocker lock(&m_mutex);
    return m_reduceMotion;
}

void SystemAppearance::setReduceMotion(bool reduce) {
    QMutexLocker lock(&m_mutex);
    m_reduceMotion = reduce;
}

quint64 SystemAppearance::generation() {
    return s_generation.load();
}

void SystemAppearance::setWindowAppearance(std::optional<bool> dark) {
    {
        QMutexLocker lock(&m_mutex);
        // None and false are different values here, so going from none to false on a light desktop
        // still moves the generation on.
        if (m_windowDark == dark)
            return;
        m_windowDark = dark;
    }
    // The cached colours of the themes hold system colours resolved in the old look.
    ++s_generation;
}

bool SystemAppearance::isWindowAppearanceDark() const {
    QMutexLocker lock(&m_mutex);
    return m_windowDark.value_or(m_dark);
}

// Only sets the flag; the next refresh() acts on it. Set it before installing the program's own
// palette, or the resulting palette event would be read as the desktop's.
void SystemAppearance::setApplicationPaletteIsOwn(bool own) {
    QMutexLocker lock(&m_mutex);
    m_paletteIsOwn = own;
}

// The raw palette reading, which a stated scheme doesn't affect; isDark() gives the combined
// answer.
bool SystemAppearance::isDesktopPaletteDark() const {
    QMutexLocker lock(&m_mutex);
    return m_paletteDark;
}

RGBAComponents SystemAppearance::systemColorComponents(SystemColor name) const {
    return systemColorComponents(name, isWindowAppearanceDark());
}

RGBAComponents SystemAppearance::systemColorComponents(SystemColor name, bool dark) const {
    QMutexLocker lock(&m_mutex);
    // The accent follows the palette's highlight when there is a palette; the fixed values are
    // those of a desktop without one.
    const RGBAComponents accent = m_statedAccent       ? *m_statedAccent
                                  : m_hasPaletteAccent ? m_paletteAccent
                                                       : (dark ? rgb(0x0a84ff) : rgb(0x007aff));
    switch (name) {
    case SystemColor::controlAccent:
        return accent;
    case SystemColor::selectedContentBackground:
        // Follows the accent when there is one; only the fixed fallback differs from that of
        // controlAccent.
        if (m_statedAccent || m_hasPaletteAccent)
            return accent;
        return dark ? rgb(0x0058d0) : rgb(0x0063e1);
    case SystemColor::selectedTextBackground:
        return dark ? rgb(0x3f638b) : rgb(0xb3d7ff);
    case SystemColor::label:
        // The labels are white or black with partial opacity, so their final shade depends on the
        // background they are drawn over.
        return dark ? grey(1, 0.85) : grey(0, 0.85);
    case SystemColor::secondaryLabel:
        return dark ? grey(1, 0.55) : grey(0, 0.5);
    case SystemColor::tertiaryLabel:
        return dark ? grey(1, 0.25) : grey(0, 0.26);
    case SystemColor::controlBackground:
        return dark ? rgb(0x1e1e1e) : grey(1, 1);
    case SystemColor::separator:
        return dark ? grey(1, 0.1) : grey(0, 0.1);
    }
    return grey(0, 1);
}
