/*
 * Exercises the export panel's accessory controller: the types it offers, the file name it
 * proposes, its option boxes, the files it writes and the errors it returns. A test picks a type,
 * sets the boxes and exports, in that order, because changing the type clears the option box. The
 * clock, analytics, main window provider and alert defaults are shared by the whole process, so
 * tests set what they depend on. FixedClock and ExportEvents undo their clock and sender hooks
 * when they go out of scope.
 */
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Settings/SuppressibleAlertDefaults.h"
#include "QuilleryKit/UI/MainWindowProvider.h"
#include "exchange/UI/QYExportPanelAccessoryViewController.h"
#include "platform/appkit/SheetQueue.h"
#include "platform/foundation/PropertyList.h"
#include "services/AnalyticsManager.h"
#include "tests/exchange/ExchangeTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <mutex>

using namespace exchangetest;

namespace {

// The export clock stands still at 1 May 2024, 00:15 in UTC+2.
struct FixedClock {
    // In UTC this moment is still 30 April, 22:15. An export that took its date from UTC would
    // therefore propose 2024-04-30 and fail the name checks. The early hour also reaches the
    // special case of the legacy hour format.
    FixedClock() {
        QYExportPanelAccessoryViewController::setClockForTesting(
            [] { return QDateTime(QDate(2024, 5, 1), QTime(0, 15), QTimeZone(7200)); }, QTimeZone(7200));
    }
    // The clock is static state, so without this reset it would stay fixed for tests that run
    // later in the same process.
    ~FixedClock() { QYExportPanelAccessoryViewController::setClockForTesting(nullptr); }
};

// Reads the name through Qt's property system. An unknown property yields an empty string here,
// not a compile error.
QString proposedName(const QYExportPanelAccessoryViewController& controller) {
    return controller.property("proposedFilename").toString();
}

// One snippet for each folder situation: inside a folder and tagged, uncategorized, and pointing
// to a folder that is not in the tree. No attachment files are added. Several tests rely on the
// total of three snippets and one root folder.
void addSampleContent(TestLibrary& library) {
    auto work = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Work"));
    library.store->setRootFolderNodes({work});
    auto tag = std::make_shared<QYTag>(QStringLiteral("t"));
    library.store->setTags({tag});
    library.store->addSnippetsFromArray(
        {snippet(QStringLiteral("one"), work->UUID(), {{QStringLiteral("f"), QStringLiteral("PythonLexer"), QStringLiteral("1")}},
                 {tag->UUID()}),
         snippet(QStringLiteral("loose"), QYCategoryNode::UncategorizedUUID,
                 {{QStringLiteral("g"), QStringLiteral("TextLexer"), QStringLiteral("2")}}),
         snippet(QStringLiteral("orphan"), QStringLiteral("NO-SUCH-FOLDER"),
                 {{QStringLiteral("h"), QStringLiteral("TextLexer"), QStringLiteral("3")}})});
    library.settle();
}

// The descriptions of the "Export" usage events, with the user's consent given.
class ExportEvents {
public:
    ExportEvents() {
        AnalyticsManager::shared().setConsentProvider([] { return true; });
        // The sender captures this object, so the destructor has to remove it before the members
        // it writes to are gone. Reports with another name are ignored.
        AnalyticsManager::shared().setSender([this](const AnalyticsReport& report) {
            std::lock_guard lock(m_mutex);
            if (report.name == QLatin1String("Export"))
                m_descriptions.append(report.properties.value(QStringLiteral("Description")));
        });
    }
    ~ExportEvents() { AnalyticsManager::shared().setSender({}); }
    // Hands over the events gathered since the previous call and leaves the list empty, so each
    // export can be checked by itself. Events are processed before the lock is taken: a report
    // delivered on this thread locks the same mutex, which is not recursive.
    QStringList take() {
        testsupport::processEvents(std::chrono::milliseconds(50));
        std::lock_guard lock(m_mutex);
        return std::exchange(m_descriptions, {});
    }

private:
    std::mutex m_mutex;
    QStringList m_descriptions;
};

} // namespace

// Each export must report exactly one event, whose description is built from the type and the
// boxes. The sample library has no attachment files, yet "(attachments)" is expected, so the text
// follows the box and not the content.
TEST(ExportPanel, EveryExportSendsItsEventBeforeItsOutcome) {
    FixedClock clock;
    TestLibrary library;
    addSampleContent(library);
    library.save();
    // Marks the legacy notice as already dismissed, so the legacy rows do not ask for a sheet.
    SuppressibleAlertDefaults::shared().setLegacyExportFormat(true);
    ExportEvents events;
    QYExportPanelAccessoryViewController controller;
    // The index selects from availableTypes(). The option flag means legacy format for JSON and
    // XML (1 and 2) and metadata for the zip (3).
    const struct {
        int index;
        bool option;
        bool attachments;
        QString path;
        QString description;
    } cases[] = {
        {0, false, false, QStringLiteral("a.quillerylibrary"), QStringLiteral("Quillery")},
        {1, false, true, QStringLiteral("a.json"), QStringLiteral("JSON (attachments)")},
        {2, false, false, QStringLiteral("a.xml"), QStringLiteral("XML")},
        {3, true, true, QStringLiteral("a.zip"), QStringLiteral("Text Zip (metadata, attachments)")},
        {3, false, false, QStringLiteral("b.zip"), QStringLiteral("Text Zip")},
        {2, true, false, QStringLiteral("b.xml"), QStringLiteral("XML (legacy)")},
        // A failed legacy write still reports its event.
        {1, true, false, QStringLiteral("missing/c.json"), QStringLiteral("JSON (legacy)")},
    };
    for (const auto& c : cases) {
        controller.setCurrentType(controller.availableTypes().at(c.index));
        // Has to come after the type is set, since that clears this box. The attachments box keeps
        // its state between types, so every row sets it explicitly.
        controller.checkbox()->setChecked(c.option);
        controller.includeAttachmentsCheckbox()->setChecked(c.attachments);
        // The result is not checked, because the last row is meant to fail and only the event
        // matters here.
        controller.exportToURL(library.dir.filePath(c.path));
        EXPECT_EQ(events.take(), QStringList{c.description}) << c.path.toStdString();
    }
}

// Walks through the types as a user would, by the selector, and checks that the file name, the
// dialog's filter and the option box all follow the choice.
TEST(ExportPanel, TypesNameTheFileAndConfigureTheBoxes) {
    FixedClock clock;
    TestLibrary library;
    QYExportPanelAccessoryViewController controller;
    std::unique_ptr<QFileDialog> panel(new QFileDialog);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    controller.setSavePanel(panel.get());
    // isVisible() is true only while the parents are shown too, so the visibility checks need the
    // controller itself on screen.
    controller.show();
    EXPECT_EQ(controller.availableTypes(),
              (QStringList{QStringLiteral("Quillery Library"), QStringLiteral("JSON Document"),
                           QStringLiteral("XML Document"), QStringLiteral("Plain Text Files (Zip Archive)")}));
    EXPECT_EQ(proposedName(controller), QStringLiteral("Quillery (2024-05-01).quillerylibrary"));
    EXPECT_FALSE(controller.checkbox()->isVisible());
    EXPECT_FALSE(controller.includeAttachmentsCheckbox()->isVisible());

    const struct {
        int index;
        QString name;
        QString box;
    } cases[] = {{1, QStringLiteral("Quillery (2024-05-01).json"), QStringLiteral("Use legacy format")},
                 {2, QStringLiteral("Quillery (2024-05-01).xml"), QStringLiteral("Use legacy format")},
                 {3, QStringLiteral("Quillery (2024-05-01).zip"), QStringLiteral("Include metadata")}};
    for (const auto& c : cases) {
        controller.typeSelector()->setCurrentIndex(c.index);
        EXPECT_EQ(controller.currentTypeIndex(), c.index);
        EXPECT_EQ(proposedName(controller), c.name);
        // Takes the part after the last dot, so "Quillery (2024-05-01).json" leads to the single
        // filter "*.json".
        EXPECT_EQ(panel->nameFilters(), QStringList{QStringLiteral("*.") + c.name.section(u'.', -1)});
        EXPECT_TRUE(controller.checkbox()->isVisible());
        EXPECT_EQ(controller.checkbox()->text(), c.box);
        EXPECT_FALSE(controller.includeAttachmentsCheckbox()->isVisible()) << "the library has no attachment files";
    }

    // The option box resets with every type; the attachments box keeps its state, even hidden.
    controller.setCurrentType(QStringLiteral("JSON Document"));
    controller.checkbox()->setChecked(true);
    controller.includeAttachmentsCheckbox()->setChecked(false);
    controller.setCurrentType(QStringLiteral("XML Document"));
    EXPECT_FALSE(controller.primaryOptionSelected());
    EXPECT_FALSE(controller.includeAttachments());

    // Attachments that arrive later show the box at the next opening.
    library.store->addAttachmentsInArray({QYAttachmentFile::create(
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".txt", QByteArray("x"))});
    library.settle();
    // The attachments box is brought up to date by this call. The chosen type has to survive it,
    // hence the check that index 2, XML, is still current.
    controller.prepareForOpening();
    EXPECT_TRUE(controller.hasAttachments());
    EXPECT_TRUE(controller.includeAttachmentsCheckbox()->isVisible());
    EXPECT_EQ(controller.currentTypeIndex(), 2);
}

// Dates are converted to the configured zone and then printed with midnight as hour 24 of the same
// day. 30 April 22:00 UTC becomes 1 May 00:00 at +0200 and prints as "2024-05-01 24:00:00",
// without moving back a day. An invalid date prints as "(null)".
TEST(ExportPanel, LegacyDatesCountHoursFromOneTo24) {
    FixedClock clock;
    const struct {
        QDateTime date;
        QString text;
    } cases[] = {
        {QDateTime(QDate(2024, 5, 1), QTime(0, 15), QTimeZone(7200)), QStringLiteral("2024-05-01 24:15:00 +0200")},
        {QDateTime(QDate(2024, 5, 1), QTime(13, 5, 9), Qt::UTC), QStringLiteral("2024-05-01 15:05:09 +0200")},
        {QDateTime(QDate(2024, 4, 30), QTime(22, 0), Qt::UTC), QStringLiteral("2024-05-01 24:00:00 +0200")},
        {QDateTime(), QStringLiteral("(null)")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QYExportPanelAccessoryViewController::legacyDateString(c.date), c.text);
    // A negative offset with a half hour checks sign and minutes: 03:04 UTC minus 5:30 is 21:34 on
    // the day before, written with "-0530".
    QYExportPanelAccessoryViewController::setClockForTesting(
        [] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::UTC); }, QTimeZone(-5 * 3600 - 1800));
    EXPECT_EQ(QYExportPanelAccessoryViewController::legacyDateString(QYExportPanelAccessoryViewController::now()),
              QStringLiteral("2024-01-01 21:34:00 -0530"));
}

// Pins the legacy dictionary key by key, first as JSON and then as a property list, and follows
// the one-time notice through showing, dismissal and a failed write.
TEST(ExportPanel, LegacyJSONAndXMLHoldTheOldDictionaryAndTheNoticeShowsOnce) {
    FixedClock clock;
    TestLibrary library;
    addSampleContent(library);
    QWidget mainWindow;
    mainWindow.show();
    // The lambda refers to a local widget, which is why the provider is cleared at the end of the
    // test.
    MainWindowProvider::setProvider([&] { return &mainWindow; });
    SuppressibleAlertDefaults::shared().setLegacyExportFormat(false);

    QYExportPanelAccessoryViewController controller;
    controller.setCurrentType(QStringLiteral("JSON Document"));
    controller.checkbox()->setChecked(true);
    const QString jsonPath = library.dir.filePath(QStringLiteral("legacy.json"));
    platform::Error error;
    ASSERT_TRUE(controller.exportToURL(jsonPath, &error)) << userDescription(error).toStdString();
    const QJsonObject top = QJsonDocument::fromJson(readFile(jsonPath)).object();
    EXPECT_EQ(top.value(QStringLiteral("Library Name")).toString(), QStringLiteral("main.quillerylibrary"));
    EXPECT_EQ(top.value(QStringLiteral("Date Exported")).toString(), QStringLiteral("2024-05-01 24:15:00 +0200"));
    // The count is stored as a string, not as a number, and the comparison with a QJsonValue would
    // notice a change of type.
    EXPECT_EQ(top.value(QStringLiteral("Snippets Count")), QJsonValue(QStringLiteral("3")));
    // Indexed by title so that the checks do not depend on the order in which snippets are
    // written.
    QHash<QString, QJsonObject> byTitle;
    for (const QJsonValue& value : top.value(QStringLiteral("Snippets")).toArray())
        byTitle.insert(value.toObject().value(QStringLiteral("Title")).toString(), value.toObject());
    EXPECT_EQ(byTitle.value(QStringLiteral("one")).value(QStringLiteral("Folder")).toString(), QStringLiteral("Work"));
    EXPECT_EQ(byTitle.value(QStringLiteral("one")).value(QStringLiteral("Tags")).toArray(), QJsonArray{QStringLiteral("t")});
    EXPECT_EQ(byTitle.value(QStringLiteral("loose")).value(QStringLiteral("Folder")).toString(), QStringLiteral("Uncategorized"));
    EXPECT_EQ(byTitle.value(QStringLiteral("loose")).value(QStringLiteral("Tags")).toArray(), QJsonArray{});
    // The legacy format writes "(null)" for a folder that cannot be found, while the zip export
    // files such a snippet under (Uncategorized).
    EXPECT_EQ(byTitle.value(QStringLiteral("orphan")).value(QStringLiteral("Folder")).toString(), QStringLiteral("(null)"));
    const QJsonObject fragment =
        byTitle.value(QStringLiteral("one")).value(QStringLiteral("Fragments")).toArray().first().toObject();
    // QJsonObject returns its keys sorted, so this checks which keys exist and not their order in
    // the file.
    EXPECT_EQ(fragment.keys(), (QStringList{QStringLiteral("Content"), QStringLiteral("Date Created"),
                                            QStringLiteral("Date Modified"), QStringLiteral("Language"),
                                            QStringLiteral("Note"), QStringLiteral("Title")}));
    EXPECT_EQ(fragment.value(QStringLiteral("Language")).toString(), QStringLiteral("Python"));
    EXPECT_EQ(fragment.value(QStringLiteral("Content")).toString(), QStringLiteral("1"));

    auto* notice = qobject_cast<QMessageBox*>(platform::SheetQueue::currentSheet(&mainWindow));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text(), QStringLiteral("Legacy Export Format"));
    EXPECT_EQ(notice->buttons().first()->text(), QStringLiteral("Don’t Show Again"));
    // Clicking the button is what records the dismissal. The flag was set to false above, so the
    // check after the sheet closes proves that the click changed it.
    notice->buttons().first()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !platform::SheetQueue::currentSheet(&mainWindow); }));
    EXPECT_TRUE(SuppressibleAlertDefaults::shared().legacyExportFormat());

    controller.setCurrentType(QStringLiteral("XML Document"));
    controller.checkbox()->setChecked(true);
    const QString xmlPath = library.dir.filePath(QStringLiteral("legacy.xml"));
    ASSERT_TRUE(controller.exportToURL(xmlPath, &error));
    const QVariantMap plist = platform::PropertyList::readFile(xmlPath).toMap();
    EXPECT_EQ(plist.value(QStringLiteral("Snippets Count")).toString(), QStringLiteral("3"));
    EXPECT_EQ(plist.value(QStringLiteral("Snippets")).toList().size(), 3);
    // Gives a late notice time to appear, since checking at once could pass merely because it had
    // not been shown yet.
    testsupport::processEvents(std::chrono::milliseconds(50));
    EXPECT_FALSE(platform::SheetQueue::currentSheet(&mainWindow)) << "the notice is shown once";

    // A failed legacy write: 195, and no notice.
    SuppressibleAlertDefaults::shared().setLegacyExportFormat(false);
    controller.setCurrentType(QStringLiteral("JSON Document"));
    controller.checkbox()->setChecked(true);
    EXPECT_FALSE(controller.exportToURL(library.dir.filePath(QStringLiteral("missing/folder/x.json")), &error));
    EXPECT_EQ(error.code(), 195);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Failed to write JSON data."));
    testsupport::processEvents(std::chrono::milliseconds(50));
    EXPECT_FALSE(platform::SheetQueue::currentSheet(&mainWindow));
    MainWindowProvider::setProvider(nullptr);
}

// The two blocks bound the library's lifetime: the first ends by destroying it, so the controller
// in the second finds none loaded.
TEST(ExportPanel, EveryTypeWritesAndAMissingLibraryFails) {
    FixedClock clock;
    {
        TestLibrary library;
        addSampleContent(library);
        library.save();
        QYExportPanelAccessoryViewController controller;
        const struct {
            int index;
            bool option;
            QString name;
        } cases[] = {{0, false, QStringLiteral("copy.quillerylibrary")},
                     {1, false, QStringLiteral("x.json")},
                     {2, false, QStringLiteral("x.xml")},
                     {3, true, QStringLiteral("x.zip")}};
        for (const auto& c : cases) {
            controller.setCurrentType(controller.availableTypes().at(c.index));
            controller.checkbox()->setChecked(c.option);
            const QString path = library.dir.filePath(c.name);
            platform::Error error;
            // Stops at the first type that fails and prints its name, because the package written
            // by the first row is opened again after the loop.
            ASSERT_TRUE(controller.reallyExportToURL(path, &error)) << c.name.toStdString() << userDescription(error).toStdString();
            EXPECT_TRUE(QFileInfo::exists(path)) << c.name.toStdString();
        }
        // The package copy is a library of its own.
        QYDataCenter copy(library.dir.filePath(QStringLiteral("copy.quillerylibrary")));
        // Three snippets means the one with the unknown folder was copied as well.
        EXPECT_EQ(copy.snippets().size(), 3);
        EXPECT_EQ(copy.rootFolderNodes().size(), 1);
    }
    {
        // No library loaded.
        QTemporaryDir dir;
        QYExportPanelAccessoryViewController controller;
        // Without a library the package copy and both legacy formats fail with 154, while the
        // current JSON format reports 250.
        const struct {
            int index;
            bool option;
            qint64 code;
        } cases[] = {{0, false, 154}, {1, true, 154}, {2, true, 154}, {1, false, 250}};
        for (const auto& c : cases) {
            controller.setCurrentType(controller.availableTypes().at(c.index));
            controller.checkbox()->setChecked(c.option);
            platform::Error error;
            EXPECT_FALSE(controller.exportToURL(dir.filePath(QStringLiteral("out")), &error));
            EXPECT_EQ(error.code(), c.code) << c.index;
        }
        // An unknown type name is accepted here and rejected at export with 202, so the export
        // does not fall back to the type chosen before.
        controller.setCurrentType(QStringLiteral("Something else"));
        platform::Error error;
        EXPECT_FALSE(controller.exportToURL(dir.filePath(QStringLiteral("out")), &error));
        EXPECT_EQ(error.code(), 202);
        // Every failing export in this block used the same path, so this one check shows that none
        // of them left a file behind.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out"))));
    }
}
