#pragma once

#include "platform/foundation/Error.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QTimeZone>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QFileDialog;

// The bottom of the export panel: the export type (a copy of the library package, a JSON or XML
// exchange file, or a zip of plain files), the option box ("Use legacy format" for JSON and XML,
// "Include metadata" for zip) and the include-attachments box. It names the file after the type
// and, when the user confirms, runs the export for the chosen type and options.
class QYExportPanelAccessoryViewController : public QWidget {
    Q_OBJECT
public:
    enum ErrorCode : qint64 {
        NoValidLibrary = 154,
        FailedToWriteLibrary = 194,
        FailedToWriteJSON = 195,
        FailedToGenerateJSON = 196,
        FailedToGenerateXML = 197,
        FailedToWriteXML = 198,
        UnexpectedOptions = 202,
    };

    explicit QYExportPanelAccessoryViewController(QWidget* parent = nullptr);

    QFileDialog* savePanel() const;
    void setSavePanel(QFileDialog* panel);

    QStringList availableTypes() const { return m_availableTypes; }
    void setAvailableTypes(const QStringList& types);
    QString currentType() const { return m_currentType; }
    void setCurrentType(const QString& type);
    int currentTypeIndex() const;
    bool hasAttachments() const { return m_hasAttachments; }
    void setHasAttachments(bool value) { m_hasAttachments = value; }

    QComboBox* typeSelector() const { return m_typeSelector; }
    QCheckBox* checkbox() const { return m_checkbox; }
    QCheckBox* includeAttachmentsCheckbox() const { return m_includeAttachmentsCheckbox; }

    bool primaryOptionSelected() const;
    bool includeAttachments() const;

    // Before every opening of the panel: the library may have gained or lost attachment files
    // since the last one, and the date in the proposed name may have changed.
    void prepareForOpening();

    // The export with the one-time legacy notice; false with the error filled when given.
    bool exportToURL(const QString& path, platform::Error* error = nullptr);
    // The export itself.
    bool reallyExportToURL(const QString& path, platform::Error* error = nullptr);

    // The older dictionary form of the library (Library Name, Date Exported, Snippets Count,
    // Snippets) and its date text: "yyyy-MM-dd kk:mm:ss ZZZ", hours 1 to 24.
    static QVariantMap legacyDictionary();
    static QJsonObject legacyJSONObject();
    static QString legacyDateString(const QDateTime& date);

    // The clock and time zone of names and legacy dates; tests give their own.
    static void setClockForTesting(std::function<QDateTime()> clock, const QTimeZone& zone = QTimeZone());
    static QDateTime now();
    static QTimeZone timeZone();

private:
    void viewDidLoad();
    bool writeLibraryPackage(const QString& path, platform::Error* error);

    QPointer<QFileDialog> m_savePanel;
    QStringList m_availableTypes;
    QString m_currentType;
    bool m_hasAttachments = false;
    QComboBox* m_typeSelector = nullptr;
    QCheckBox* m_checkbox = nullptr;
    QCheckBox* m_includeAttachmentsCheckbox = nullptr;
};
