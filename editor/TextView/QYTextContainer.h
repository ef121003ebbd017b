#pragma once

#include "platform/foundation/UserDefaults.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The geometry of the editor's text area: the padding on both sides of every line, and the
// hanging indent of the continuation lines of a soft-wrapped line when "Preferences
// EnableWrapIndent" is on. The layout manager asks it for the place of every line it lays out.
class QYTextContainer : public QObject {
    Q_OBJECT
public:
    // Space between the edge of the text area and the text, on both sides.
    static constexpr double lineFragmentPadding = 5;

    explicit QYTextContainer(QObject* parent = nullptr);

    QString editorFontDefaultKey() const { return m_editorFontDefaultKey; }
    // The width of one space of the editor font; nothing until first needed and after every
    // change of the editor font.
    std::optional<double> spaceWidth() const { return m_spaceWidth; }

    struct LineFragment {
        double x = 0;
        double width = 0;
    };
    // Where the line of `paragraph` (one line of text, without its line break) that starts at
    // `index` goes, given the place it would take unindented. The first line of a paragraph is
    // never moved; a continuation line is indented by the wrap-indent size plus the paragraph's
    // own indentation, in space widths, unless that leaves it no wider than two spaces. A
    // right-to-left line is narrowed but stays where it is.
    LineFragment lineFragmentRect(LineFragment proposed, const QString& paragraph, qsizetype index,
                                  bool rightToLeft);

    // The width of the text area, padding included, while lines wrap at the view's edge; none
    // while lines are as long as their text. Asked of the view each time, so a layout made while
    // the view resizes sees the new width.
    using WidthTracker = std::function<std::optional<double>()>;
    void setWidthTracker(WidthTracker tracker) { m_widthTracker = std::move(tracker); }
    std::optional<double> trackedWidth() const { return m_widthTracker ? m_widthTracker() : std::nullopt; }

private:
    QString m_editorFontDefaultKey;
    WidthTracker m_widthTracker;
    std::optional<double> m_spaceWidth;
    platform::UserDefaults::Observation m_fontObservation;
};
