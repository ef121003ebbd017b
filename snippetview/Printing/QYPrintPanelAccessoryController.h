#pragma once

#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <utility>

class QCheckBox;
class QComboBox;
class QLabel;
class QPrinter;

// A print job's settings: the printer (paper, margins, orientation) and the options the print
// panel's accessory stores with the job.
struct QYPrintInfo {
    QPrinter* printer = nullptr;
    QVariantMap dictionary;

    // The settings every print command starts from; they keep what the last command set.
    static QYPrintInfo& shared();
};

// The print panel's options tab: whether pages get a header and footer, whether the background
// prints, and the theme. The options live in the job's settings dictionary and the print view
// (the code view or the Markdown preview made for the job) follows each change. The panel here
// draws no live preview: `refreshPreview` only announces that the printed page changed.
class Theme;

class QYPrintPanelAccessoryController : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool printsHeadersAndFooters READ printsHeadersAndFooters WRITE setPrintsHeadersAndFooters NOTIFY
                   printsHeadersAndFootersChanged)
    Q_PROPERTY(bool printsBackground READ printsBackground WRITE setPrintsBackground NOTIFY printsBackgroundChanged)
    Q_PROPERTY(QString mainThemeName READ mainThemeName WRITE setMainThemeName NOTIFY mainThemeNameChanged)
public:
    static inline const QString headerAndFooterKey = QStringLiteral("NSPrintHeaderAndFooter");
    static inline const QString printBackgroundKey = QStringLiteral("QYPrintBackground");
    static inline const QString mainThemeNameKey = QStringLiteral("QYPrintMainThemeName");

    explicit QYPrintPanelAccessoryController(QWidget* parent = nullptr);
    ~QYPrintPanelAccessoryController() override;

    // The job's settings, given when the panel attaches: the options take their attach values
    // (the current theme, no header and footer, background on).
    QYPrintInfo* representedObject() const { return m_printInfo; }
    void setRepresentedObject(QYPrintInfo* printInfo);

    void setValueForPrintOption(const QVariant& value, const QString& key);
    QVariant valueForPrintOption(const QString& key) const;

    bool printsHeadersAndFooters() const;
    void setPrintsHeadersAndFooters(bool prints);
    bool printsBackground() const;
    void setPrintsBackground(bool prints);
    QString mainThemeName() const;
    void setMainThemeName(const QString& identifier);

    // The printed view: a QYPrintingTextView or a QYMarkdownView.
    QWidget* printView() const { return m_printView; }
    void setPrintView(QWidget* view) { m_printView = view; }

    void refreshPreview();
    static QStringList keyPathsForValuesAffectingPreview();
    // The themes the Theme menu offers: the current one first, then every other visible built-in
    // and user theme by name.
    static QList<std::shared_ptr<Theme>> printableThemes();

    // Name and description of each option, in the panel's order.
    QList<std::pair<QString, QString>> localizedSummaryItems() const;

signals:
    void printsHeadersAndFootersChanged();
    void printsBackgroundChanged();
    void mainThemeNameChanged();
    void localizedSummaryItemsChanged();

private:
    void updateControls();
    // The preview takes the theme's styles, unless a theme with light text would print on a
    // light page (backgrounds off, or a light print background): then it prints plain (dark
    // text, no theme colours).
    void applyThemeToPreview();

    QYPrintInfo* m_printInfo = nullptr;
    QPointer<QWidget> m_printView;
    QCheckBox* m_headerAndFooterBox = nullptr;
    QCheckBox* m_backgroundBox = nullptr;
    QComboBox* m_themePopUp = nullptr;
    QLabel* m_summary = nullptr;
    bool m_updatingControls = false;
};
