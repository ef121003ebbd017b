#pragma once

#include <QFileDialog>
#include <QStringList>

// An open panel to which a package (a folder whose extension is one of the package types) is one
// file, as it is to the user: opening it in any way (a double-click, the accept button, its path
// typed and Return) chooses it whole and never enters it. Other folders are entered as usual.
// Qt's own dialog, never the desktop's: only it lets the program see the choice before the
// folder is opened.
class PackageOpenPanel : public QFileDialog {
    Q_OBJECT
public:
    explicit PackageOpenPanel(const QStringList& packageTypes, QWidget* parent = nullptr);

    QStringList packageTypes() const { return m_packageTypes; }
    // Whether the path is a folder whose extension is one of the types.
    static bool isPackage(const QString& path, const QStringList& types);
    bool isPackage(const QString& path) const { return isPackage(path, m_packageTypes); }
    // What the user chose: the package chosen whole, else the selected files; empty until the
    // panel was accepted.
    QStringList chosenPaths() const;

    void accept() override;

private:
    void directoryWasEntered(const QString& directory);
    void choose(const QStringList& paths);

    QStringList m_packageTypes;
    QStringList m_chosenPackages;
};
