/*
 * Works out the values an item is drawn from: title, symbol name and two colours. configure()
 * copies title and symbol from the attachment, so a later rename needs refreshTitle(). The colours
 * depend only on the theme and the selected state, and setUpUserInterface() recomputes them at
 * construction, on a theme change and on a selection change.
 */
#include "snippetview/Attachments/AttachmentsViewCompactItem.h"

#include "themes/Theme.h"
#include "themes/ThemeManager.h"

#include <QGuiApplication>
#include <QPalette>
#include <QStyleHints>

#include <tuple>

AttachmentsViewCompactItem::AttachmentsViewCompactItem(QObject* parent) : AttachmentsViewItem(parent) {
    // Called from a constructor, this runs the version of this class, even for an object of a
    // derived class.
    setUpUserInterface();
    // With the item as receiver, the connection ends when the item is destroyed.
    connect(&Theme::themeManager(), &ThemeManager::ApplicationThemeDidChangeNotification, this,
            &AttachmentsViewCompactItem::setUpUserInterface);
}

QString AttachmentsViewCompactItem::symbolNameForFormat(RecognizedFileFormat format) {
    switch (format.value()) {
    case RecognizedFileFormat::swiftSource: return QStringLiteral("swift");
    case RecognizedFileFormat::image: return QStringLiteral("photo");
    case RecognizedFileFormat::video: return QStringLiteral("play.rectangle");
    case RecognizedFileFormat::audio: return QStringLiteral("music.note.list");
    case RecognizedFileFormat::archive: return QStringLiteral("doc.zipper");
    case RecognizedFileFormat::document: return QStringLiteral("doc.richtext");
    case RecognizedFileFormat::sourceCode: return QStringLiteral("ellipsis.curlybraces");
    case RecognizedFileFormat::plainText: return QStringLiteral("doc.plaintext");
    case RecognizedFileFormat::text: return QStringLiteral("doc.text");
    case RecognizedFileFormat::rawImage: return QStringLiteral("camera");
    case RecognizedFileFormat::calendarEvent: return QStringLiteral("calendar");
    case RecognizedFileFormat::emailMessage: return QStringLiteral("envelope");
    case RecognizedFileFormat::diskImage: return QStringLiteral("internaldrive");
    case RecognizedFileFormat::book: return QStringLiteral("book.closed");
    case RecognizedFileFormat::font: return QStringLiteral("textformat");
    case RecognizedFileFormat::contact: return QStringLiteral("person.text.rectangle");
    case RecognizedFileFormat::unknown: break;
    }
    // Reached by the unknown format and by a value without a case of its own. configure() uses the
    // same symbol for an attachment without a file, so the two look alike.
    return QStringLiteral("paperclip");
}

// The first colour is the fill, the second the text; setUpUserInterface() relies on that order. A
// selected item takes the theme's colours unchanged, without the blend below.
std::pair<QColor, QColor> AttachmentsViewCompactItem::colors(const Theme& theme, bool selected) {
    if (selected)
        return {theme.tagBackgroundSelectedColor().toQColor(), theme.tagTitleSelectedColor().toQColor()};
    // Theme::isDark answers the style rule: light, dark, the system's appearance for adaptive
    // themes, the background's luminance (below 0.5 is dark) for automatic ones.
    const bool dark = theme.isDark();
    const ThemeColor background = theme.tagBackgroundColor();
    // A slight shift away from the theme's tag background: towards white on a dark theme, towards
    // black on a light one. If the blend gives no colour, the plain background is used.
    const std::optional<ThemeColor> blended =
        background.blendedColor(0.02, dark ? ThemeColor::calibratedWhite(1) : ThemeColor::calibratedWhite(0));
    return {(blended ? *blended : background).toQColor(), theme.tagTitleColor().toQColor()};
}

void AttachmentsViewCompactItem::setUpUserInterface() {
    const std::shared_ptr<Theme> theme = Theme::current();
    // Without a theme the previous colours stay. Before the first successful call they are default
    // QColors, which are invalid.
    if (!theme)
        return;
    std::tie(m_fill, m_text) = colors(*theme, isSelected());
}

void AttachmentsViewCompactItem::selectionDidChange() {
    // setSelected() stores the new state before calling this, so isSelected() already gives the
    // new value.
    setUpUserInterface();
}

void AttachmentsViewCompactItem::configure(AttachmentsCollectionController* parentController,
                                           const QYUserAttachment::Ptr& userAttachment) {
    AttachmentsViewItem::configure(parentController, userAttachment);
    // A null attachment is allowed: it gives an empty title and the paperclip.
    m_title = userAttachment ? userAttachment->customName() : QString();
    m_symbolName = userAttachment && userAttachment->file() ? symbolNameForFormat(userAttachment->file()->format())
                                                            : QStringLiteral("paperclip");
}

void AttachmentsViewCompactItem::refreshTitle() {
    // Without an attachment the old title is kept, not cleared.
    if (m_userAttachment)
        m_title = m_userAttachment->customName();
}

void AttachmentsViewCompactItem::prepareForReuse() {
    AttachmentsViewItem::prepareForReuse();
    // Only what came from the attachment is cleared. The colours remain, as they do not depend on
    // it.
    m_title.clear();
    m_symbolName.clear();
}
