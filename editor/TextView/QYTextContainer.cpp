/*
 * Indents the continuation lines of a wrapped paragraph by shifting and narrowing the proposed
 * fragment, using a space width that is measured on the first wrapped line and dropped when the
 * editor font setting changes.
 */
#include "editor/TextView/QYTextContainer.h"

#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "editor/TextView/TextViewAdditions.h"

#include <QFontMetricsF>

QYTextContainer::QYTextContainer(QObject* parent)
    : QObject(parent), m_editorFontDefaultKey(UserDefaultsKey::editorFont) {
    m_fontObservation = QYUserDefaults::standardUserDefaults().userDefaults().addObserver(
        m_editorFontDefaultKey, [this](const QString&) { m_spaceWidth.reset(); });
}

QYTextContainer::LineFragment QYTextContainer::lineFragmentRect(LineFragment proposed,
                                                                const QString& paragraph, qsizetype index,
                                                                bool rightToLeft) {
    QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    if (index <= 0 || !defaults.enableWrapIndent())
        return proposed;
    if (!m_spaceWidth)
        m_spaceWidth = QFontMetricsF(editorFont(defaults.editorFont())).horizontalAdvance(u' ');
    const qsizetype units = indentUnitsInRange(paragraph, platform::Range{0, index}, defaults.tabSize());
    // With a wrap indent size of 4, 4 units from the paragraph and spaces 8 wide, the indent is
    // 64.
    const double indent = double(defaults.wrapIndentSize() + units) * *m_spaceWidth;
    // At that indent a proposed width of 80 is returned unchanged, since it must exceed 64 + 16.
    // The negated test turns away a NaN width too.
    if (!(proposed.width > indent + 2 * *m_spaceWidth))
        return proposed;
    proposed.width -= indent;
    if (!rightToLeft)
        proposed.x += indent;
    return proposed;
}
