/*
 * Builds and reads Qt file dialogs and picks combo box entries by their stored identifier. Both
 * panels are returned configured but not shown; the caller runs the dialog and then hands it to
 * chosenPath for the result. Allowed types pass through one helper that turns them into a filter.
 */
#include "QuilleryKit/UI/Categories/PanelQuillery.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/UI/Views/PackageOpenPanel.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace PanelQuillery {
namespace {

// The types share one filter entry, so files of all of them are listed together: {"a", "b"} gives
// the single entry "*.a *.b".
QStringList nameFilters(const QStringList& types) {
    QStringList patterns;
    for (const QString& type : types)
        patterns.append(QStringLiteral("*.") + type);
    return patterns.isEmpty() ? QStringList{} : QStringList{patterns.join(QLatin1Char(' '))};
}

} // namespace

QFileDialog* exportPanel(const QString& filename, const QStringList& allowedTypes, QWidget* parent) {
    // The parent owns the panel; without a parent, the caller has to delete it.
    auto* panel = new QFileDialog(parent);
    // Set before the other properties, as Qt asks for this option. It also gives the dialog the
    // widget layout that setMessage extends.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setWindowTitle(QYLocalizedString("Export"));
    panel->setLabelText(QFileDialog::FileName, QYLocalizedString("Export As:"));
    panel->setLabelText(QFileDialog::Accept, QYLocalizedString("Export"));
    panel->setNameFilters(nameFilters(allowedTypes));
    if (!allowedTypes.isEmpty())
        panel->setDefaultSuffix(allowedTypes.first());
    panel->selectFile(filename);
    return panel;
}

PackageOpenPanel* importPanel(const QStringList& allowedTypes, const QString& message, QWidget* parent) {
    auto* panel = new PackageOpenPanel(allowedTypes, parent);
    panel->setWindowTitle(QYLocalizedString("Import"));
    panel->setLabelText(QFileDialog::Accept, QYLocalizedString("Import"));
    panel->setNameFilters(nameFilters(allowedTypes));
    setMessage(panel, message);
    return panel;
}

void setMessage(QFileDialog* panel, const QString& message) {
    if (!panel || message.isEmpty())
        return;
    // With any other layout, or none, the message is silently left out.
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout())) {
        auto* label = new QLabel(message, panel);
        label->setObjectName(QStringLiteral("panelMessage"));
        label->setWordWrap(true);
        // rowCount() is one past the last used row, so the label gets a new row across all
        // columns.
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
}

QString chosenPath(const QFileDialog* panel) {
    if (!panel)
        return {};
    // Asked first, since a package is a folder chosen as one item. value(0) answers an empty
    // string for an empty list.
    if (const auto* packagePanel = qobject_cast<const PackageOpenPanel*>(panel))
        return packagePanel->chosenPaths().value(0);
    const QStringList files = panel->selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

void selectItemWithIdentifier(QComboBox* popUp, const QString& identifier) {
    if (!popUp)
        return;
    // findData answers -1 when nothing matches, and index -1 clears the combo box.
    popUp->setCurrentIndex(popUp->findData(identifier, IdentifierRole, Qt::MatchExactly));
}

} // namespace PanelQuillery
