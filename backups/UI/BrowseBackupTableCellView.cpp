/*
 * Lays out one row of the backups browser from five labels and fills it from a BackupFile. The
 * constructor sets what is the same for every backup, setBackup the texts and which labels show,
 * and setSelected only the colour roles, so the last two can be called in either order.
 */
#include "backups/UI/BrowseBackupTableCellView.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "backups/BackupDateFormatting.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>

BrowseBackupTableCellView::BrowseBackupTableCellView(QWidget* parent)
    : QWidget(parent), m_libraryName(new QLabel(this)), m_separatorIcon(new QLabel(this)),
      m_backupName(new QLabel(this)), m_snippetsCount(new QLabel(this)), m_sourceIndicator(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(4);
    layout->addWidget(m_libraryName);
    layout->addWidget(m_separatorIcon);
    layout->addWidget(m_backupName);
    layout->addWidget(m_snippetsCount);
    layout->addStretch(1);
    layout->addWidget(m_sourceIndicator);
    m_snippetsCount->setForegroundRole(QPalette::PlaceholderText);
    // The icons are painted once, in the text colour at construction; setSelected recolours only
    // the text labels.
    const QColor color = palette().color(QPalette::Text);
    m_separatorIcon->setPixmap(
        SymbolImage::pixmap(QStringLiteral("chevron.right"), 10, color, devicePixelRatioF()));
    m_sourceIndicator->setPixmap(
        SymbolImage::pixmap(QStringLiteral("person"), 14, color, devicePixelRatioF()));
    m_sourceIndicator->setToolTip(QYLocalizedString("Manual backup"));
    m_libraryName->hide();
    m_separatorIcon->hide();
}

void BrowseBackupTableCellView::setBackup(const BackupFile& backup, bool hasMultipleLibraries) {
    m_backupName->setText(backupdates::mediumDateMediumTime(backup.meta.dateCreated));
    // Only the last extension is cut: "My.Notes.lib" gives "My.Notes", and a name without a dot is
    // kept whole.
    const qsizetype dot = backup.meta.filename.lastIndexOf(QLatin1Char('.'));
    m_libraryName->setText(dot >= 0 ? backup.meta.filename.left(dot) : backup.meta.filename);
    m_libraryName->setVisible(hasMultipleLibraries);
    m_separatorIcon->setVisible(hasMultipleLibraries);
    // The translated text keeps its %d placeholder, which is replaced here, so a translation may
    // put the number anywhere; 12 gives "(12 snippets)" in English.
    m_snippetsCount->setText(QYLocalizedString("(%d snippets)", "Snippet count for given backup.")
                                 .replace(QStringLiteral("%d"), QString::number(backup.meta.snippetsCount)));
    // Automatic and migrated backups show no indicator.
    m_sourceIndicator->setVisible(backup.meta.source == BackupSource::manual);
}

void BrowseBackupTableCellView::setSelected(bool selected) {
    const QPalette::ColorRole text = selected ? QPalette::HighlightedText : QPalette::Text;
    m_libraryName->setForegroundRole(text);
    m_backupName->setForegroundRole(text);
    m_snippetsCount->setForegroundRole(selected ? QPalette::HighlightedText : QPalette::PlaceholderText);
}
