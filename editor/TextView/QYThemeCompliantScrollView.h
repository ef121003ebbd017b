#pragma once

#include "platform/appkit/TextFinder.h"

#include <QPointer>

class QYFindBarBackgroundBox;

// The frame of a code view in the theme's colours: it fills the corner between the two scroll
// bars with the document's background, and, when asked to, restyles the find bar whenever the bar
// is added and whenever the theme changes (the owner calls themeDidUpdate()).
class QYThemeCompliantScrollView : public platform::ScrollView {
    Q_OBJECT
public:
    explicit QYThemeCompliantScrollView(QWidget* parent = nullptr);

    bool automaticallyThemeFindBar() const { return m_automaticallyThemeFindBar; }
    void setAutomaticallyThemeFindBar(bool on) { m_automaticallyThemeFindBar = on; }
    // The bar's background is the assistant's background colour instead of the editor's.
    bool useAssistantTheme() const { return m_useAssistantTheme; }
    void setUseAssistantTheme(bool on) { m_useAssistantTheme = on; }

    void setDocumentView(QAbstractScrollArea* view) override;
    void themeDidUpdate();
    void updateFindBar();

    // The corner filled with the document's background: the end of the horizontal scroller, as
    // wide as the vertical one, in the document view's coordinates. Empty with overlay scrollers
    // or unless both scrollers show.
    QRect scrollerCornerRect() const;
    // The background box beneath the find bar, once made.
    QWidget* findBarBackgroundBox() const;

protected:
    void didAddSubview(QWidget* subview) override;

private:
    void installCorner();

    bool m_automaticallyThemeFindBar = false;
    bool m_useAssistantTheme = false;
    QPointer<QWidget> m_corner;
};
