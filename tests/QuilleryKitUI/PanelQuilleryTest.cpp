/*
 * Drives the file panels, a combo box lookup by identifier and the script message handler through
 * real Qt objects. The package test builds one package and one plain folder in a temporary
 * directory, then opens them in four ways, with a new panel for each way so that no selection or
 * directory carries over. What the user would do is imitated by signals, key events or direct
 * calls, and the outcome is read back from the panel. The handler test destroys the receiver
 * between two messages to check what happens to the second.
 */
#include "QuilleryKit/UI/Categories/PanelQuillery.h"
#include "QuilleryKit/UI/QYWKScriptMessageHandler.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

TEST(PanelQuillery, ExportAndImportPanelsAreSetUpForTheirUse) {
    std::unique_ptr<QFileDialog> exporting(
        PanelQuillery::exportPanel(QStringLiteral("Library.json"), {QStringLiteral("json")}));
    EXPECT_EQ(exporting->windowTitle(), QStringLiteral("Export"));
    EXPECT_EQ(exporting->labelText(QFileDialog::FileName), QStringLiteral("Export As:"));
    EXPECT_EQ(exporting->labelText(QFileDialog::Accept), QStringLiteral("Export"));
    EXPECT_EQ(exporting->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(exporting->nameFilters(), QStringList{QStringLiteral("*.json")});
    EXPECT_TRUE(exporting->testOption(QFileDialog::DontUseNativeDialog));

    std::unique_ptr<QFileDialog> importing(
        PanelQuillery::importPanel({QStringLiteral("quillerylibrary")}, QStringLiteral("Choose a library.")));
    EXPECT_EQ(importing->windowTitle(), QStringLiteral("Import"));
    EXPECT_EQ(importing->labelText(QFileDialog::Accept), QStringLiteral("Import"));
    EXPECT_EQ(importing->fileMode(), QFileDialog::ExistingFile);
}

// However the user opens a package (double-click, the accept button on the name in the field or on
// the selected item, its path typed and Return) it is chosen whole; a plain folder is entered.
TEST(PackageOpenPanel, APackageIsChosenWholeAndNeverEntered) {
    QTemporaryDir dir;
    // The canonical path has symbolic links resolved. The later checks compare it with a canonical
    // directory, so they hold even if the temporary directory lies behind a link.
    const QString folder = QDir(dir.path()).canonicalPath();
    const QString package = folder + QStringLiteral("/old.quillerylibrary");
    // Creating the inner Database folder also creates the package around it, so on disk the
    // package is an ordinary directory.
    ASSERT_TRUE(QDir().mkpath(package + QStringLiteral("/Database")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/plain")));
    EXPECT_TRUE(PackageOpenPanel::isPackage(package, {QStringLiteral("quillerylibrary")}));
    EXPECT_FALSE(PackageOpenPanel::isPackage(folder, {QStringLiteral("quillerylibrary")}));

    // fileNameEdit and listView are object names inside Qt's own file dialog. A native dialog has
    // no such children, and findChild() would return null.
    const auto fileNameField = [](QFileDialog* panel) {
        return panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    };
    // The key goes straight to the field, so neither keyboard focus nor an active window is
    // needed.
    const auto typeAndReturn = [](QLineEdit* field, const QString& text) {
        field->setText(text);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(field, &press);
    };
    const auto listView = [](QFileDialog* panel) {
        return panel->findChild<QListView*>(QStringLiteral("listView"));
    };
    const struct {
        const char* how;
        QString opened;
        std::function<void(PackageOpenPanel*, const QString&)> open;
    } cases[] = {
        {"double-click", package,
         [&](PackageOpenPanel* panel, const QString& path) {
             QModelIndex index;
             // The dialog's model fills in the background, so the row may be missing at first.
             // Each attempt starts again at row 0 and walks down until siblingAtRow() gives an
             // invalid index. The index is captured by reference, so the row found is still there
             // for the signal below. A failed ASSERT leaves only this lambda, which is why it
             // returns void.
             ASSERT_TRUE(testsupport::waitUntil([&] {
                 index = listView(panel)->model()->index(0, 0, listView(panel)->rootIndex());
                 for (int row = 0; index.isValid(); index = index.siblingAtRow(++row))
                     if (index.data().toString() == QFileInfo(path).fileName())
                         return true;
                 return false;
             }));
             // Emitting the signal directly avoids depending on whether the desktop style
             // activates items on a single or a double click.
             emit listView(panel)->activated(index);
         }},
        {"name in the field, accept button", package,
         [](PackageOpenPanel* panel, const QString& path) {
             panel->selectFile(path);
             panel->accept();
         }},
        {"path typed, Return", package,
         [&](PackageOpenPanel* panel, const QString& path) { typeAndReturn(fileNameField(panel), path); }},
        {"plain folder typed, Return", folder + QStringLiteral("/plain"),
         [&](PackageOpenPanel* panel, const QString& path) { typeAndReturn(fileNameField(panel), path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        std::unique_ptr<PackageOpenPanel> panel(
            PanelQuillery::importPanel({QStringLiteral("quillerylibrary")}, QString()));
        panel->setDirectory(folder);
        panel->show();
        c.open(panel.get(), c.opened);
        // The path tells the two outcomes apart: three cases open the package, and the last one
        // opens the plain folder.
        if (c.opened == package) {
            EXPECT_EQ(panel->result(), QDialog::Accepted);
            EXPECT_FALSE(panel->isVisible());
            EXPECT_EQ(panel->chosenPaths(), QStringList{package});
            EXPECT_EQ(PanelQuillery::chosenPath(panel.get()), package);
            // The panel still stands in the parent folder, which shows that the package was chosen
            // without being entered.
            EXPECT_EQ(QDir(panel->directory()).canonicalPath(), folder);
        } else {
            EXPECT_TRUE(panel->isVisible());
            EXPECT_EQ(QDir(panel->directory()).canonicalPath(), c.opened);
            EXPECT_TRUE(panel->chosenPaths().isEmpty());
        }
    }
}

TEST(PanelQuillery, SelectItemWithIdentifierClearsTheSelectionForAnUnknownOne) {
    QComboBox popUp;
    // Adding the first item to an empty combo box makes it current, so the later index 1 can come
    // only from the call under test.
    popUp.addItem(QStringLiteral("Python"));
    popUp.setItemData(0, QStringLiteral("Python3Lexer"), PanelQuillery::IdentifierRole);
    popUp.addItem(QStringLiteral("Plain Text"));
    popUp.setItemData(1, QStringLiteral("TextLexer"), PanelQuillery::IdentifierRole);
    PanelQuillery::selectItemWithIdentifier(&popUp, QStringLiteral("TextLexer"));
    EXPECT_EQ(popUp.currentIndex(), 1);
    PanelQuillery::selectItemWithIdentifier(&popUp, QStringLiteral("Nope"));
    // Index -1 is how a combo box says that nothing is selected; the earlier choice of row 1 must
    // not survive.
    EXPECT_EQ(popUp.currentIndex(), -1);
}

namespace {
class Receiver : public QObject, public QYWKScriptMessageHandlerDelegate {
public:
    QVariantList bodies;
    void didReceiveScriptMessage(const QString&, const QVariant& body) override { bodies.append(body); }
};
} // namespace

TEST(QYWKScriptMessageHandler, MessagesAfterTheHandlerWentAreDropped) {
    auto receiver = std::make_unique<Receiver>();
    QYWKScriptMessageHandler handler(receiver.get(), QStringLiteral("detector"));
    handler.postMessage(QStringLiteral("python"));
    EXPECT_EQ(receiver->bodies, QVariantList{QStringLiteral("python")});
    // The handler is not told that its receiver is going; hasDelegate() has to find that out by
    // itself.
    receiver.reset();
    EXPECT_FALSE(handler.hasDelegate());
    // There is no list left to inspect, so the check is that this call returns without reaching
    // the destroyed receiver.
    handler.postMessage(QStringLiteral("late"));
}
