#pragma once

#include "snippetview/Attachments/AttachmentsViewItem.h"
#include "library/RecognizedFileFormat.h"

#include <QColor>
#include <QString>

class Theme;

// The item the strip shows: a rounded box with the symbol of the file's kind and the display name,
// in the colours of the current theme.
class AttachmentsViewCompactItem : public AttachmentsViewItem {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("AttachmentsViewCompactItem");

    explicit AttachmentsViewCompactItem(QObject* parent = nullptr);

    void setUpUserInterface() override;
    void selectionDidChange() override;
    void configure(AttachmentsCollectionController* parentController,
                   const QYUserAttachment::Ptr& userAttachment) override;
    void prepareForReuse() override;

    QString title() const { return m_title; }
    QString symbolName() const { return m_symbolName; }
    QColor fillColor() const { return m_fill; }
    QColor textColor() const { return m_text; }
    // Follows a rename made elsewhere.
    void refreshTitle();

    static QString symbolNameForFormat(RecognizedFileFormat format);
    // Fill and text colour of an item of the theme, selected or not.
    static std::pair<QColor, QColor> colors(const Theme& theme, bool selected);

private:
    QString m_title;
    QString m_symbolName;
    QColor m_fill;
    QColor m_text;
};
