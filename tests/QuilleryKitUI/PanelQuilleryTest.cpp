#include "QuilleryKit/UI/Categories/PanelQuillery.h"
#include "QuilleryKit/UI/QYWKScriptMessageHandler.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

TEST(PanelQuillery, APackageIsChosenWholeAndNeverEntered) {
    QTemporaryDir dir;
    const QString package = dir.path() + QStringLiteral("/old.quillerylibrary");
    ASSERT_TRUE(QDir().mkpath(package + QStringLiteral("/Database")));
    EXPECT_TRUE(PanelQuillery::isPackage(package, {QStringLiteral("quillerylibrary")}));
    EXPECT_FALSE(PanelQuillery::isPackage(dir.path(), {QStringLiteral("quillerylibrary")}));

    std::unique_ptr<QFileDialog> panel(
        PanelQuillery::importPanel({QStringLiteral("quillerylibrary")}, QString()));
    panel->setDirectory(dir.path());
    emit panel->directoryEntered(package);
    EXPECT_EQ(panel->result(), QDialog::Accepted);
    EXPECT_EQ(PanelQuillery::chosenPath(panel.get()), package);
    EXPECT_EQ(QDir(panel->directory()).absolutePath(), QDir(dir.path()).absolutePath());
}

TEST(PanelQuillery, SelectItemWithIdentifierClearsTheSelectionForAnUnknownOne) {
    QComboBox popUp;
    popUp.addItem(QStringLiteral("Python"));
    popUp.setItemData(0, QStringLiteral("Python3Lexer"), PanelQuillery::IdentifierRole);
    popUp.addItem(QStringLiteral("Plain Text"));
    popUp.setItemData(1, QStringLiteral("TextLexer"), PanelQuillery::IdentifierRole);
    PanelQuillery::selectItemWithIdentifier(&popUp, QStringLiteral("TextLexer"));
    EXPECT_EQ(popUp.currentIndex(), 1);
    PanelQuillery::selectItemWithIdentifier(&popUp, QStringLiteral("Nope"));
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
    receiver.reset();
    EXPECT_FALSE(handler.hasDelegate());
    handler.postMessage(QStringLiteral("late"));
}
