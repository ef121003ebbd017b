/*
 * Drives the options of a print job: two check boxes and a theme menu write into the job's
 * settings dictionary, and the setters pass the choice on to the code view or Markdown preview
 * that gets printed. A setter stores its value first; storing announces a summary change, which
 * copies the dictionary back into the controls, and then the setter updates the view and emits its
 * own signal. The print view has to be set before the job's settings are given, because setting it
 * applies no option by itself.
 */
#include "snippetview/Printing/QYPrintPanelAccessoryController.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "markdown/UI/QYMarkdownView.h"
#include "snippetview/Printing/QYPrintingTextView.h"
#include "themes/Theme.h"
#include "themes/ThemeManager.h"
#include "themes/ThemeSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPrinter>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>

// Made on the first call instead of at start-up, since a QPrinter needs the application object to
// exist. The lambda runs once, so later calls get the same printer and dictionary.
QYPrintInfo& QYPrintInfo::shared() {
    static QYPrintInfo* info = [] {
        auto* made = new QYPrintInfo;
        made->printer = new QPrinter(QPrinter::HighResolution);
        return made;
    }();
    return *info;
}

QYPrintPanelAccessoryController::QYPrintPanelAccessoryController(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QYPrintPanelAccessoryController"));
    setWindowTitle(QYLocalizedString("Snippet"));
    auto* layout = new QFormLayout(this);
    m_headerAndFooterBox = new QCheckBox(QYLocalizedString("Print header and footer"), this);
    m_headerAndFooterBox->setObjectName(QStringLiteral("printsHeadersAndFooters"));
    m_backgroundBox = new QCheckBox(QYLocalizedString("Print background"), this);
    m_backgroundBox->setObjectName(QStringLiteral("printsBackground"));
    m_themePopUp = new QComboBox(this);
    m_themePopUp->setObjectName(QStringLiteral("mainThemeName"));
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summary"));
    // The summary contains theme names, so a name with markup in it is shown as typed instead of
    // being rendered.
    m_summary->setTextFormat(Qt::PlainText);
    layout->addRow(m_headerAndFooterBox);
    layout->addRow(m_backgroundBox);
    layout->addRow(QYLocalizedString("Theme:"), m_themePopUp);
    layout->addRow(m_summary);

    // The menu is filled before its signal is connected: the first added item moves the index from
    // -1 to 0, which would otherwise count as a choice and overwrite the theme. The identifier is
    // the item's data, and updateControls finds the item by it, whatever text is shown.
    const QList<std::shared_ptr<Theme>> themes = printableThemes();
    for (const std::shared_ptr<Theme>& theme : themes)
        m_themePopUp->addItem(theme->name().isEmpty() ? theme->identifier() : theme->name(), theme->identifier());

    connect(m_headerAndFooterBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_updatingControls)
            setPrintsHeadersAndFooters(on);
    });
    connect(m_backgroundBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_updatingControls)
            setPrintsBackground(on);
    });
    // The index is -1 when nothing is selected, and there is no identifier to store then.
    connect(m_themePopUp, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_updatingControls && index >= 0)
            setMainThemeName(m_themePopUp->itemData(index).toString());
    });
    connect(this, &QYPrintPanelAccessoryController::localizedSummaryItemsChanged, this,
            &QYPrintPanelAccessoryController::updateControls);
}

QYPrintPanelAccessoryController::~QYPrintPanelAccessoryController() = default;

// Merges three sources by identifier, and the first to supply an identifier wins: the registrar,
// then the built-ins not hidden in the settings, then the user themes. A built-in is made only
// when the map lacks it.
QList<std::shared_ptr<Theme>> QYPrintPanelAccessoryController::printableThemes() {
    // The manager's cache is filled only once the themes preferences have loaded it: the
    // built-ins and the user themes are added here so that the menu never holds just one theme.
    QHash<QString, std::shared_ptr<Theme>> byIdentifier = Theme::themeManager().registrar();
    const QStringList hidden = ThemeSettings::standard()->stringArray(ThemeSettings::HiddenSystemThemesKey);
    for (const SystemTheme::Class& builtIn : ThemeManager::systemThemeClasses()) {
        if (!hidden.contains(builtIn.identifier()) && !byIdentifier.contains(builtIn.identifier())) {
            if (const std::shared_ptr<Theme> theme = builtIn.make())
                byIdentifier.insert(builtIn.identifier(), theme);
        }
    }
    for (const auto& theme : Theme::themeManager().loadUserThemes().themes) {
        if (theme && !byIdentifier.contains(theme->identifier()))
            byIdentifier.insert(theme->identifier(), theme);
    }
    // The current theme is left out of the sorted rest and put in front, so it appears once even
    // when the registrar holds it too. Without a current theme the list is just the sorted rest.
    const std::shared_ptr<Theme> current = Theme::current();
    QList<std::shared_ptr<Theme>> others;
    for (const auto& theme : std::as_const(byIdentifier)) {
        if (theme && (!current || theme->identifier() != current->identifier()))
            others.append(theme);
    }
    // The hash gives its values in no fixed order, so without the sort the menu could change from
    // one run to the next.
    std::sort(others.begin(), others.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a->name(), b->name()) < 0;
    });
    QList<std::shared_ptr<Theme>> themes;
    if (current)
        themes.append(current);
    themes.append(others);
    return themes;
}

// Reads the theme and the background option back from the dictionary, so a setter must store its
// value before calling this. A missing or unknown theme ends in the plain style.
void QYPrintPanelAccessoryController::applyThemeToPreview() {
    auto* preview = qobject_cast<QYMarkdownView*>(m_printView);
    if (!preview)
        return;
    const QString identifier = mainThemeName();
    const std::shared_ptr<Theme> theme = identifier.isEmpty() ? nullptr : Theme::themeWithIdentifier(identifier);
    // The page is the theme's print background when backgrounds print, white otherwise; most dark
    // themes print on white too, and their light text would be lost there.
    const bool lightText = theme && (theme->isDark() || theme->foregroundColor().toQColor().lightnessF() > 0.6);
    // A dark theme whose print background has lightness 0.1 keeps its styles while backgrounds
    // print; with backgrounds off the page counts as light and the same theme prints plain. A
    // theme with dark text keeps its styles either way.
    const bool lightPage =
        !theme || !printsBackground() || theme->printBackgroundColor().toQColor().lightnessF() > 0.5;
    if (theme && !(lightText && lightPage)) {
        preview->setExcludesThemeStyles(false);
        preview->setEditorTheme(theme);
    } else {
        preview->setExcludesThemeStyles(true);
    }
}

// Goes through the setters so that the dictionary, the controls and the view all take the start
// values, replacing what an earlier job left in the dictionary. The background comes last: the
// theme step still sees the old background option, and this step decides the preview's styles
// again with the new one. With a null job nothing is stored.
void QYPrintPanelAccessoryController::setRepresentedObject(QYPrintInfo* printInfo) {
    m_printInfo = printInfo;
    const std::shared_ptr<Theme> current = Theme::current();
    setMainThemeName(current ? current->identifier() : QString());
    setPrintsHeadersAndFooters(false);
    setPrintsBackground(true);
}

// Without a job this neither stores nor signals, so the controls stay as they are. With one, the
// signal runs updateControls before the calling setter goes on to the view.
void QYPrintPanelAccessoryController::setValueForPrintOption(const QVariant& value, const QString& key) {
    if (!m_printInfo)
        return;
    m_printInfo->dictionary.insert(key, value);
    emit localizedSummaryItemsChanged();
}

// A key that was never stored gives an invalid value, which the getters turn into false or an
// empty string.
QVariant QYPrintPanelAccessoryController::valueForPrintOption(const QString& key) const {
    return m_printInfo ? m_printInfo->dictionary.value(key) : QVariant();
}

bool QYPrintPanelAccessoryController::printsHeadersAndFooters() const {
    return valueForPrintOption(headerAndFooterKey).toBool();
}

void QYPrintPanelAccessoryController::setPrintsHeadersAndFooters(bool prints) {
    setValueForPrintOption(prints, headerAndFooterKey);
    if (auto* code = qobject_cast<QYPrintingTextView*>(m_printView))
        code->setPrintsHeaderAndFooter(prints);
    else if (auto* preview = qobject_cast<QYMarkdownView*>(m_printView))
        preview->setDisplaysHeaderAndFooter(prints);
    emit printsHeadersAndFootersChanged();
}

bool QYPrintPanelAccessoryController::printsBackground() const {
    return valueForPrintOption(printBackgroundKey).toBool();
}

// Storing comes first because applyThemeToPreview reads the option back to judge whether the page
// is light.
void QYPrintPanelAccessoryController::setPrintsBackground(bool prints) {
    setValueForPrintOption(prints, printBackgroundKey);
    if (auto* code = qobject_cast<QYPrintingTextView*>(m_printView)) {
        code->setBackgroundColor(prints ? code->printTheme()->printBackgroundColor().toQColor() : QColor(Qt::white));
    } else if (auto* preview = qobject_cast<QYMarkdownView*>(m_printView)) {
        // In a web view, element backgrounds are left out of print unless this attribute is on,
        // whatever the page's styles say.
        if (auto* web = qobject_cast<QWebEngineView*>(preview->documentView()))
            web->settings()->setAttribute(QWebEngineSettings::PrintElementBackgrounds, prints);
        applyThemeToPreview();
    }
    emit printsBackgroundChanged();
}

QString QYPrintPanelAccessoryController::mainThemeName() const {
    return valueForPrintOption(mainThemeNameKey).toString();
}

// For the code view the order matters: the theme is set before the background colour, which is
// taken from printTheme(). A preview, or no view at all, goes to applyThemeToPreview, which does
// nothing unless the view is a preview.
void QYPrintPanelAccessoryController::setMainThemeName(const QString& identifier) {
    setValueForPrintOption(identifier, mainThemeNameKey);
    const std::shared_ptr<Theme> theme = identifier.isEmpty() ? nullptr : Theme::themeWithIdentifier(identifier);
    if (auto* code = qobject_cast<QYPrintingTextView*>(m_printView)) {
        // The code takes the chosen theme's colours; an unknown identifier leaves the current theme.
        code->setPrintTheme(theme ? theme : Theme::current());
        code->reloadTheme();
        code->setBackgroundColor(printsBackground() ? code->printTheme()->printBackgroundColor().toQColor()
                                                    : QColor(Qt::white));
    } else {
        applyThemeToPreview();
    }
    emit mainThemeNameChanged();
}

// Borrows the theme's signal, so a listener can receive it although the theme is the same.
void QYPrintPanelAccessoryController::refreshPreview() {
    emit mainThemeNameChanged();
}

// These strings must match the names declared with Q_PROPERTY in the header; renaming a property
// means changing it here too.
QStringList QYPrintPanelAccessoryController::keyPathsForValuesAffectingPreview() {
    return {QStringLiteral("printsHeadersAndFooters"), QStringLiteral("printsBackground"),
            QStringLiteral("mainThemeName")};
}

QList<std::pair<QString, QString>> QYPrintPanelAccessoryController::localizedSummaryItems() const {
    const QString on = QYLocalizedString("On");
    const QString off = QYLocalizedString("Off");
    // The theme by its name; an identifier that names no theme is shown as it is.
    QString themeName = mainThemeName();
    if (const std::shared_ptr<Theme> theme = themeName.isEmpty() ? nullptr : Theme::themeWithIdentifier(themeName)) {
        if (!theme->name().isEmpty())
            themeName = theme->name();
    }
    return {{QYLocalizedString("Prints Header and Footer"), printsHeadersAndFooters() ? on : off},
            {QYLocalizedString("Prints Background"), printsBackground() ? on : off},
            {QYLocalizedString("Theme"), themeName}};
}

// The flag keeps the control signals raised below from calling the setters, which would store the
// same values again, update the view a second time and re-enter this method.
void QYPrintPanelAccessoryController::updateControls() {
    m_updatingControls = true;
    m_headerAndFooterBox->setChecked(printsHeadersAndFooters());
    m_backgroundBox->setChecked(printsBackground());
    // An identifier that the menu doesn't hold gives -1, and the menu then keeps its selection
    // while the summary still shows the stored theme.
    const int index = m_themePopUp->findData(mainThemeName());
    if (index >= 0)
        m_themePopUp->setCurrentIndex(index);
    QStringList lines;
    for (const auto& [name, description] : localizedSummaryItems())
        lines.append(name + QStringLiteral(": ") + description);
    m_summary->setText(lines.join(QLatin1Char('\n')));
    m_updatingControls = false;
}
