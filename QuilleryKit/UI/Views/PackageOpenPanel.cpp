#include "QuilleryKit/UI/Views/PackageOpenPanel.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

PackageOpenPanel::PackageOpenPanel(const QStringList& packageTypes, QWidget* parent)
    : QFileDialog(parent), m_packageTypes(packageTypes) {
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    // A double-click (or Return in the list) opens a folder before anything else can look at it.
    connect(this, &QFileDialog::directoryEntered, this, &PackageOpenPanel::directoryWasEntered);
}

bool PackageOpenPanel::isPackage(const QString& path, const QStringList& types) {
    const QFileInfo info(path);
    return info.isDir() && types.contains(info.suffix(), Qt::CaseInsensitive);
}

QStringList PackageOpenPanel::chosenPaths() const {
    if (result() != QDialog::Accepted)
        return {};
    return m_chosenPackages.isEmpty() ? selectedFiles() : m_chosenPackages;
}

void PackageOpenPanel::accept() {
    // The panel's own accept opens any folder among the chosen items; packages among plain files
    // are taken as they stand.
    const QStringList selected = selectedFiles();
    const auto isPackagePath = [this](const QString& path) { return isPackage(path); };
    const bool allChoosable = std::all_of(selected.begin(), selected.end(), [&](const QString& path) {
        return isPackage(path) || QFileInfo(path).isFile();
    });
    if (!selected.isEmpty() && allChoosable && std::any_of(selected.begin(), selected.end(), isPackagePath)) {
        choose(selected);
        return;
    }
    m_chosenPackages.clear();
    QFileDialog::accept();
}

void PackageOpenPanel::directoryWasEntered(const QString& directory) {
    if (!isPackage(directory))
        return;
    // Back where the package is shown, and the package is the answer.
    setDirectory(QFileInfo(directory).absolutePath());
    choose({directory});
}

void PackageOpenPanel::choose(const QStringList& paths) {
    m_chosenPackages.clear();
    for (const QString& path : paths)
        m_chosenPackages.append(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    QDialog::accept();
}
