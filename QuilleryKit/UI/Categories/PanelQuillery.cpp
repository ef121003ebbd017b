#include "QuilleryKit/UI/Categories/PanelQuillery.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

namespace PanelQuillery {
namespace {

const char* const kPackagePathProperty = "_quilleryChosenPackage";

QStringList nameFilters(const QStringList& types) {
    QStringList patterns;
    for (const QString& type : types)
        patterns.append(QStringLiteral("*.") + type);
    return patterns.isEmpty() ? QStringList{} : QStringList{patterns.join(QLatin1Char(' '))};
}

} // namespace

bool isPackage(const QString& path, const QStringList& types) {
    const QFileInfo info(path);
    return info.isDir() && types.contains(info.suffix(), Qt::CaseInsensitive);
}

QFileDialog* exportPanel(const QString& filename, const QStringList& allowedTypes, QWidget* parent) {
    auto* panel = new QFileDialog(parent);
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

QFileDialog* importPanel(const QStringList& allowedTypes, const QString& message, QWidget* parent) {
    auto* panel = new QFileDialog(parent);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setWindowTitle(QYLocalizedString("Import"));
    panel->setLabelText(QFileDialog::Accept, QYLocalizedString("Import"));
    panel->setNameFilters(nameFilters(allowedTypes));
    setMessage(panel, message);
    // Opening a package chooses it: the panel goes back to where it was and answers the package.
    QObject::connect(panel, &QFileDialog::directoryEntered, panel,
                     [panel, allowedTypes](const QString& directory) {
                         if (!isPackage(directory, allowedTypes))
                             return;
                         panel->setProperty(kPackagePathProperty, QDir::cleanPath(directory));
                         panel->setDirectory(QFileInfo(directory).absolutePath());
                         static_cast<QDialog*>(panel)->done(QDialog::Accepted);
                     });
    return panel;
}

void setMessage(QFileDialog* panel, const QString& message) {
    if (!panel || message.isEmpty())
        return;
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout())) {
        auto* label = new QLabel(message, panel);
        label->setObjectName(QStringLiteral("panelMessage"));
        label->setWordWrap(true);
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
}

QString chosenPath(const QFileDialog* panel) {
    if (!panel)
        return {};
    const QString package = panel->property(kPackagePathProperty).toString();
    if (!package.isEmpty())
        return package;
    const QStringList files = panel->selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

void selectItemWithIdentifier(QComboBox* popUp, const QString& identifier) {
    if (!popUp)
        return;
    popUp->setCurrentIndex(popUp->findData(identifier, IdentifierRole, Qt::MatchExactly));
}

} // namespace PanelQuillery
