#pragma once

#include "backups/BackupFile.h"

#include <QWidget>

class QLabel;

// The row of one backup in the backups browser: its date (after the library's name and a
// separator icon when the folder holds backups of several libraries), its snippet count and, for
// a backup the user made, an indicator.
class BrowseBackupTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit BrowseBackupTableCellView(QWidget* parent = nullptr);

    void setBackup(const BackupFile& backup, bool hasMultipleLibraries);
    // Selected rows draw their text in the selection's text colour.
    void setSelected(bool selected);

    QLabel* backupName() const { return m_backupName; }
    QLabel* snippetsCount() const { return m_snippetsCount; }
    QLabel* sourceIndicator() const { return m_sourceIndicator; }
    // The icon between the library's name and the date.
    QLabel* separatorIcon() const { return m_separatorIcon; }
    QLabel* libraryName() const { return m_libraryName; }

private:
    QLabel* m_libraryName;
    QLabel* m_separatorIcon;
    QLabel* m_backupName;
    QLabel* m_snippetsCount;
    QLabel* m_sourceIndicator;
};
