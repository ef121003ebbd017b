/*
 * Lets the user pick an export type and options, proposes a matching file name, and writes the
 * library in the chosen form. The position of the chosen title in m_availableTypes steers the
 * rest: setCurrentType() derives the boxes, filter and name from it, and reallyExportToURL() the
 * writer. Plain JSON, XML and zip go to exporter classes, while the library copy and the legacy
 * forms are made here from the data center. Legacy XML is converted from the legacy JSON object,
 * so both carry the same content. Call prepareForOpening() before the panel is shown again, so
 * that name and boxes are current.
 */
#include "exchange/UI/QYExportPanelAccessoryViewController.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Environment/EnvironmentFunctions.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/SuppressibleAlertDefaults.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/MainWindowProvider.h"
#include "exchange/LibraryExporter.h"
#include "exchange/ZipLibraryExporter.h"
#include "library/QYDataCenter.h"
#include "library/QYSnippet.h"
#include "library/QYSnippetPart.h"
#include "library/QYTag.h"
#include "platform/appkit/SheetQueue.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/PropertyList.h"
#include "services/AnalyticsManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// An empty function stands for the system clock, as now() shows.
std::function<QDateTime()>& exportClock() {
    static std::function<QDateTime()> value;
    return value;
}

// A default-constructed QTimeZone is invalid, which timeZone() takes to mean the system's zone.
QTimeZone& zone() {
    static QTimeZone value;
    return value;
}

struct TypeInfo {
    const char* title;
    const char* extension;
};
// Other code tests positions in this table: 0 is the library copy, 1 JSON, 2 XML and 3 the zip.
// viewDidLoad() lists the titles in the same order, so adding or moving a type means changing the
// index tests in setCurrentType(), exportToURL() and reallyExportToURL() as well.
constexpr TypeInfo kTypes[] = {{"Quillery Library", "quillerylibrary"},
                               {"JSON Document", "json"},
                               {"XML Document", "xml"},
                               {"Plain Text Files (Zip Archive)", "zip"}};

// The description is a key that is localized here. The underlying error supplies the reason, which
// stays empty when that error is null.
platform::Error panelError(qint64 code, const char* description, const platform::Error& underlying) {
    return errorWithCode(code, QYLocalizedString(description),
                         underlying.isNull() ? QString() : userDescription(underlying), QString(), underlying);
}

// Goes down through lists and maps and stops at the first string that XML cannot carry. Map values
// are looked at but not keys, and other types, such as numbers, count as holding no such text.
bool holdsTextXmlCannotCarry(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return platform::PropertyList::characterXmlCannotCarry(value.toString()).has_value();
    case QMetaType::QVariantList:
        for (const QVariant& item : value.toList())
            if (holdsTextXmlCannotCarry(item))
                return true;
        return false;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (holdsTextXmlCannotCarry(it.value()))
                return true;
        return false;
    }
    default:
        return false;
    }
}

// The title of the first snippet of a legacy dictionary holding text XML cannot carry.
std::optional<QString> snippetXmlCannotCarry(const QVariantMap& dictionary) {
    // Nothing is found when the text lies outside the snippets, for instance in the library name;
    // the caller then keeps its general error.
    for (const QVariant& snippet : dictionary.value(QStringLiteral("Snippets")).toList())
        if (holdsTextXmlCannotCarry(snippet))
            return snippet.toMap().value(QStringLiteral("Title")).toString();
    return std::nullopt;
}

void track(const QString& description) {
    AnalyticsManager::shared().track(AnalyticsName::Export, description);
}

} // namespace

// Both values are shared by the whole process. An empty function and the default zone bring back
// the system clock and zone.
void QYExportPanelAccessoryViewController::setClockForTesting(std::function<QDateTime()> value,
                                                              const QTimeZone& timeZone) {
    exportClock() = std::move(value);
    zone() = timeZone;
}

QDateTime QYExportPanelAccessoryViewController::now() {
    // The first pair of brackets fetches the stored function, the second calls it.
    return exportClock() ? exportClock()() : QDateTime::currentDateTime();
}

QTimeZone QYExportPanelAccessoryViewController::timeZone() {
    return zone().isValid() ? zone() : QTimeZone::systemTimeZone();
}

QYExportPanelAccessoryViewController::QYExportPanelAccessoryViewController(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QYExportPanelAccessoryViewController"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->addStretch();
    layout->addWidget(new QLabel(QYLocalizedString("Format:"), this));
    m_typeSelector = new QComboBox(this);
    m_typeSelector->setObjectName(QStringLiteral("exportTypeSelector"));
    layout->addWidget(m_typeSelector);
    m_checkbox = new QCheckBox(this);
    m_checkbox->setObjectName(QStringLiteral("exportOptionCheckbox"));
    layout->addWidget(m_checkbox);
    m_includeAttachmentsCheckbox = new QCheckBox(QYLocalizedString("Include attachments"), this);
    m_includeAttachmentsCheckbox->setObjectName(QStringLiteral("includeAttachmentsCheckbox"));
    m_includeAttachmentsCheckbox->setChecked(true);
    layout->addWidget(m_includeAttachmentsCheckbox);
    layout->addStretch();
    // Handles a choice made in the combo box. Changes made by setCurrentType() do not arrive here,
    // since it blocks the combo box's signals.
    connect(m_typeSelector, &QComboBox::currentTextChanged, this, [this](const QString& title) {
        if (title != m_currentType)
            setCurrentType(title);
    });
    // Must come last, since it uses the combo box and both check boxes.
    viewDidLoad();
}

void QYExportPanelAccessoryViewController::viewDidLoad() {
    QStringList titles;
    for (const TypeInfo& type : kTypes)
        titles.append(QYLocalizedString(type.title));
    // The titles must be in place before setCurrentType(), which looks its title up in
    // m_availableTypes.
    setAvailableTypes(titles);
    setCurrentType(titles.first());
    m_checkbox->hide();
    m_includeAttachmentsCheckbox->hide();
    // The library is tested first, so that defaultCenter() is not asked for attachments without a
    // valid one.
    m_hasAttachments = QYDataCenter::hasValidLibrary() && !QYDataCenter::defaultCenter().attachments().isEmpty();
}

void QYExportPanelAccessoryViewController::setAvailableTypes(const QStringList& types) {
    m_availableTypes = types;
    // Clearing and refilling the combo box would emit currentTextChanged, and the handler would
    // replace m_currentType with an empty title or the first one. A current type missing from the
    // new list gives index -1, which means no selection.
    const QSignalBlocker blocker(m_typeSelector);
    m_typeSelector->clear();
    m_typeSelector->addItems(types);
    m_typeSelector->setCurrentIndex(int(types.indexOf(m_currentType)));
}

QFileDialog* QYExportPanelAccessoryViewController::savePanel() const {
    return m_savePanel;
}

void QYExportPanelAccessoryViewController::setSavePanel(QFileDialog* panel) {
    m_savePanel = panel;
    // A panel given after the type was chosen gets its filter, suffix and name this way. The
    // option box is cleared as a side effect.
    if (panel && !m_currentType.isNull())
        setCurrentType(m_currentType);
}

int QYExportPanelAccessoryViewController::currentTypeIndex() const {
    // Counts in m_availableTypes, not in kTypes, so both must keep the same order. An unknown
    // title gives -1.
    return int(m_availableTypes.indexOf(m_currentType));
}

void QYExportPanelAccessoryViewController::setCurrentType(const QString& type) {
    m_currentType = type;
    {
        const QSignalBlocker blocker(m_typeSelector);
        m_typeSelector->setCurrentIndex(int(m_availableTypes.indexOf(type)));
    }
    const QString date = now().toTimeZone(timeZone()).toString(QStringLiteral("yyyy-MM-dd"));
    const int index = currentTypeIndex();
    // The box means metadata for the zip but legacy format for JSON and XML, so a tick made for
    // one type must not carry over to another.
    m_checkbox->setChecked(false);
    // An unknown title is still stored as the current type, but the boxes' visibility, the panel
    // and the proposed name stay as they were.
    if (index < 0 || index > 3)
        return;
    if (index == 0) {
        m_checkbox->setText(QString());
        m_checkbox->hide();
        m_includeAttachmentsCheckbox->hide();
    } else {
        m_checkbox->setText(index == 3 ? QYLocalizedString("Include metadata") : QYLocalizedString("Use legacy format"));
        m_checkbox->show();
        // The box keeps its state while hidden: it is read all the same.
        m_includeAttachmentsCheckbox->setVisible(m_hasAttachments);
    }
    const QString extension = QString::fromLatin1(kTypes[index].extension);
    const QString name = QYLocalizedString("Quillery (%@).%@");
    QString filled = name;
    // Once the date is filled in, the first placeholder left is the extension, giving for example
    // "Quillery (2024-03-05).json". A translation must therefore keep both placeholders, with the
    // date first.
    filled.replace(filled.indexOf(QStringLiteral("%@")), 2, date);
    filled.replace(filled.indexOf(QStringLiteral("%@")), 2, extension);
    if (m_savePanel) {
        m_savePanel->setNameFilters({QStringLiteral("*.") + extension});
        // Qt adds this suffix when the user types a name without one.
        m_savePanel->setDefaultSuffix(extension);
        m_savePanel->selectFile(filled);
    }
    // Keeps the proposed name readable even when no panel is set.
    setProperty("proposedFilename", filled);
}

void QYExportPanelAccessoryViewController::prepareForOpening() {
    m_hasAttachments = QYDataCenter::hasValidLibrary() && !QYDataCenter::defaultCenter().attachments().isEmpty();
    // setCurrentType() clears the option box, so the user's choice is kept aside and put back
    // afterwards.
    const bool option = m_checkbox->isChecked();
    setCurrentType(m_currentType);
    m_checkbox->setChecked(option);
}

bool QYExportPanelAccessoryViewController::primaryOptionSelected() const {
    return m_checkbox->isChecked();
}

bool QYExportPanelAccessoryViewController::includeAttachments() const {
    return m_includeAttachmentsCheckbox->isChecked();
}

bool QYExportPanelAccessoryViewController::exportToURL(const QString& path, platform::Error* error) {
    const int index = currentTypeIndex();
    const bool result = reallyExportToURL(path, error);
    SuppressibleAlertDefaults& defaults = SuppressibleAlertDefaults::shared();
    // The notice follows a successful legacy JSON or XML export. The flag is set whatever the user
    // answers, so later exports skip the notice.
    if (result && (index == 1 || index == 2) && primaryOptionSelected() && !defaults.legacyExportFormat()) {
        QWidget* window = MainWindowProvider::mainWindow();
        QMessageBox* alert = AlertQuillery::informativeWithMessage(
            QYLocalizedString("Legacy Export Format"),
            QYLocalizedString("Please note that libraries exported with the legacy JSON format cannot be imported "
                              "back to Quillery. This option will be removed in a future release."),
            QYLocalizedString("Don’t Show Again"), window);
        alert->setObjectName(QStringLiteral("legacyExportNotice"));
        platform::SheetQueue::present(alert, window);
        defaults.setLegacyExportFormat(true);
    }
    return result;
}

// Needs an existing data center; reallyExportToURL() checks for one before it calls this.
bool QYExportPanelAccessoryViewController::writeLibraryPackage(const QString& path, platform::Error* error) {
    QYDataCenter& store = *QYDataCenter::existingDefaultCenter();
    platform::Error loadError;
    const platform::FileWrapper::Ptr tree = store.packageWrapper(&loadError);
    if (!tree) {
        if (error)
            *error = panelError(NoValidLibrary, "No valid library could be found.", loadError);
        return false;
    }
    // The tree changes on the store's file-system queue (edits, saves): the copy is written from
    // there too, so it is one state of the library and never a tree half-way through a change.
    bool written = false;
    platform::Error writeError;
    platform::OperationQueue& queue = store.fileSystemQueue();
    // Waiting for an operation on a suspended queue could block without end, so the export fails
    // with an error instead.
    if (queue.isSuspended()) {
        writeError = errorWithCode(1369, QYLocalizedString("The library is being changed by another program."),
                                   QYLocalizedString("Please try again later."));
    } else {
        // The block fills written and writeError by reference, which works only because
        // waitUntilFinished() comes before they go out of scope.
        const std::shared_ptr<platform::BlockOperation> operation =
            platform::BlockOperation::create([tree, path, &written, &writeError] {
                written = tree->writeToPath(path, platform::FileWrapper::Atomic, QString(), &writeError);
            });
        queue.addOperation(operation);
        operation->waitUntilFinished();
    }
    if (!written && error)
        *error = panelError(FailedToWriteLibrary, "Failed to write library data.", writeError);
    // Reached after a failed write too, so this counts attempts.
    track(QStringLiteral("Quillery"));
    return written;
}

bool QYExportPanelAccessoryViewController::reallyExportToURL(const QString& path, platform::Error* error) {
    const int index = currentTypeIndex();
    const bool option = primaryOptionSelected();
    const bool attachments = includeAttachments();
    const QString withAttachments = attachments ? QStringLiteral(" (attachments)") : QString();

    // These types and the zip return before the library check further down, which serves the
    // library copy and the legacy forms. They are also tracked before the exporter runs, whatever
    // its result.
    if ((index == 1 || index == 2) && !option) {
        std::unique_ptr<EncodingLibraryExporter> exporter;
        if (index == 1)
            exporter = std::make_unique<JSONLibraryExporter>(path);
        else
            exporter = std::make_unique<XMLLibraryExporter>(path);
        exporter->setIncludeAttachments(attachments);
        track((index == 1 ? QStringLiteral("JSON") : QStringLiteral("XML")) + withAttachments);
        return exporter->exportAndReturnError(error);
    }
    if (index == 3) {
        ZipLibraryExporter exporter(path);
        exporter.setIncludesMetadata(option);
        exporter.setIncludesAttachments(attachments);
        // Both options give "Text Zip (metadata, attachments)"; neither gives plain "Text Zip".
        QStringList parts;
        if (option)
            parts.append(QStringLiteral("metadata"));
        if (attachments)
            parts.append(QStringLiteral("attachments"));
        track(parts.isEmpty() ? QStringLiteral("Text Zip")
                              : QStringLiteral("Text Zip (%1)").arg(parts.join(QStringLiteral(", "))));
        return exporter.exportAndReturnError(error);
    }
    if (index < 0 || index > 3) {
        if (error)
            *error = errorWithCode(UnexpectedOptions, QYLocalizedString("Unexpected export options."));
        return false;
    }

    platform::Error loadError;
    QYDataCenter* store = QYDataCenter::existingDefaultCenter();
    // The wrapper is requested here just to learn whether the package can be loaded. Without a
    // store, loadError stays null and the reported error has no reason text.
    if (!store || !store->packageWrapper(&loadError)) {
        if (error)
            *error = panelError(NoValidLibrary, "No valid library could be found.", loadError);
        return false;
    }
    // Neither this copy nor the legacy forms depend on the include-attachments box.
    if (index == 0)
        return writeLibraryPackage(path, error);

    // The legacy format.
    QByteArray bytes;
    if (index == 1) {
        bytes = QJsonDocument(legacyJSONObject()).toJson(QJsonDocument::Indented);
        if (bytes.isEmpty()) {
            if (error)
                *error = panelError(FailedToGenerateJSON, "Failed to generate JSON data.", platform::Error());
            return false;
        }
    } else {
        QString serialisationError;
        const QVariantMap dictionary = legacyDictionary();
        bytes = platform::PropertyList::toData(dictionary, platform::PropertyList::Format::Xml, &serialisationError);
        // Empty output is the sign of failure. The general error is set first and replaced only
        // when a snippet can be named as the cause.
        if (bytes.isEmpty()) {
            if (error) {
                *error = panelError(FailedToGenerateXML, "Failed to generate XML data.",
                                    errorWithCode(0, serialisationError));
                // Text XML cannot carry: the user learns which snippet holds it.
                if (const std::optional<QString> title = snippetXmlCannotCarry(dictionary))
                    *error = errorWithCode(
                        FailedToGenerateXML, QYLocalizedString("Failed to generate XML data."),
                        QYLocalizedString("The snippet %1 holds a character that an XML file cannot carry. Remove "
                                          "it from the snippet, or export as JSON, which keeps every character.")
                            .arg(localizedQuoted(*title)),
                        serialisationError);
            }
            return false;
        }
    }
    platform::Error writeError;
    const bool written = exchangefiles::writeFileAtomically(path, bytes, &writeError);
    if (!written && error) {
        *error = index == 1 ? panelError(FailedToWriteJSON, "Failed to write JSON data.", writeError)
                            : panelError(FailedToWriteXML, "Failed to write XML data.", writeError);
    }
    // Reached after a failed write too, but not after a failed conversion, which returns earlier.
    track(index == 1 ? QStringLiteral("JSON (legacy)") : QStringLiteral("XML (legacy)"));
    return written;
}

namespace {

// "yyyy-MM-dd kk:mm:ss ZZZ" in the export's time zone: hours counted 1 to 24 (midnight is 24), the
// offset as +hhmm. The zone's offset is looked up once per quarter hour of time (every offset
// change falls on one), since the look-up costs far more than the formatting.
class LegacyDateFormatter {
public:
    explicit LegacyDateFormatter(const QTimeZone& zone) : m_zone(zone) {}

    QString string(const QDateTime& date) {
        // An invalid date gets the same text that legacyText() gives for a missing string.
        if (!date.isValid())
            return stringFromObject(QVariant());
        const qint64 seconds = date.toSecsSinceEpoch();
        // Rounds down for times before 1970 as well. C++ division cuts toward zero, so -1 / 900
        // would fall into bucket 0 with the times just after 1970 began; (-1 - 899) / 900 gives -1
        // instead, and second -901 gives -2.
        const qint64 bucket = seconds >= 0 ? seconds / 900 : (seconds - 899) / 900;
        auto it = m_offsets.constFind(bucket);
        if (it == m_offsets.constEnd())
            it = m_offsets.insert(bucket, m_zone.offsetFromUtc(date));
        const int offset = *it;
        // Adding the offset and reading the sum as UTC yields the local calendar fields without a
        // second zone look-up.
        const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds + offset, Qt::UTC);
        const QDate day = local.date();
        const QTime time = local.time();
        // The offset in whole minutes without its sign: -12600 seconds gives 210, printed as -0330
        // from 210 / 60 and 210 % 60.
        const int absolute = std::abs(offset) / 60;
        char buffer[48];
        // Midnight counts as hour 24 of the day it begins, so five past midnight on 5 March 2024
        // at one hour ahead of UTC reads "2024-03-05 24:05:00 +0100".
        const int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d %c%02d%02d", day.year(),
                                         day.month(), day.day(), time.hour() == 0 ? 24 : time.hour(), time.minute(),
                                         time.second(), offset < 0 ? '-' : '+', absolute / 60, absolute % 60);
        return QString::fromLatin1(buffer, length);
    }

private:
    QTimeZone m_zone;
    // Offsets in seconds by quarter-hour number since 1970. They last only as long as the
    // formatter, so a long export should share one.
    QHash<qint64, int> m_offsets;
};

// Only a null string is replaced; an empty string that is not null stays empty.
QString legacyText(const QString& value) {
    return value.isNull() ? stringFromObject(QVariant()) : value;
}

} // namespace

QString QYExportPanelAccessoryViewController::legacyDateString(const QDateTime& date) {
    // Makes a new formatter for each call and so gains nothing from its stored offsets, which is
    // fine for single dates.
    return LegacyDateFormatter(timeZone()).string(date);
}

// Builds the whole library in memory, one entry per snippet with its fragments inside. Callers
// must make sure that a data center exists.
QJsonObject QYExportPanelAccessoryViewController::legacyJSONObject() {
    QYDataCenter& store = *QYDataCenter::existingDefaultCenter();
    LegacyDateFormatter dates(timeZone());
    const QString titleKey = QStringLiteral("Title");
    const QString createdKey = QStringLiteral("Date Created");
    const QString modifiedKey = QStringLiteral("Date Modified");
    // Folder titles by UUID, so that the store is asked once per folder and not once per snippet.
    QHash<QString, QString> folderTitles;
    QJsonArray snippets;
    const QList<QYSnippet::Ptr> all = store.snippets();
    for (const QYSnippet::Ptr& snippet : all) {
        QJsonArray fragments;
        for (const QYSnippetPart::Ptr& part : snippet->parts()) {
            QJsonObject fragment;
            fragment.insert(titleKey, legacyText(part->title()));
            fragment.insert(createdKey, dates.string(part->dateCreated()));
            fragment.insert(modifiedKey, dates.string(part->dateModified()));
            fragment.insert(QStringLiteral("Language"),
                            legacyText(part->language() ? part->language()->displayName() : QString()));
            fragment.insert(QStringLiteral("Note"), legacyText(part->note()));
            fragment.insert(QStringLiteral("Content"), legacyText(part->content()));
            fragments.append(fragment);
        }
        QJsonArray tags;
        for (const QYTag::Ptr& tag : snippet->tags()) {
            // Null tags are left out, so the list can be shorter than the snippet's own.
            if (tag)
                tags.append(tag->title());
        }
        const QString folder = snippet->folderUUID();
        QString folderTitle;
        if (folder.isEmpty()) {
            folderTitle = legacyText(QString());
        } else {
            auto it = folderTitles.constFind(folder);
            if (it == folderTitles.constEnd())
                it = folderTitles.insert(folder, legacyText(store.titleForFolderUUID(folder)));
            folderTitle = *it;
        }
        // QJsonObject keeps its keys sorted, so the order of these inserts does not decide the
        // order in the file.
        QJsonObject entry;
        entry.insert(titleKey, legacyText(snippet->title()));
        entry.insert(QStringLiteral("Tags"), tags);
        entry.insert(createdKey, dates.string(snippet->dateCreated()));
        entry.insert(modifiedKey, dates.string(snippet->dateModified()));
        entry.insert(QStringLiteral("Folder"), folderTitle);
        entry.insert(QStringLiteral("Fragments"), fragments);
        snippets.append(entry);
    }
    QJsonObject top;
    top.insert(QStringLiteral("Library Name"), legacyText(store.packageFilename()));
    top.insert(QStringLiteral("Date Exported"), dates.string(now()));
    // The count is written as text, not as a JSON number.
    top.insert(QStringLiteral("Snippets Count"), QString::number(snippets.size()));
    top.insert(QStringLiteral("Snippets"), snippets);
    return top;
}

QVariantMap QYExportPanelAccessoryViewController::legacyDictionary() {
    // The conversion turns objects into maps and arrays into lists, the containers that
    // holdsTextXmlCannotCarry() goes through.
    return legacyJSONObject().toVariantMap();
}
