/*
 * Draws an accent-coloured frame over a view as a child widget of it. The frame is built on first
 * use, moved to whichever view showOver is given, restyled on theme changes, and kept at the
 * view's size by an event filter.
 */
#include "exchange/UI/DragImportOverlayWindowController.h"

#include "themes/Theme.h"
#include "themes/ThemeManager.h"

#include <QEvent>

namespace {

// Keeps the overlay the size of the view it covers.
class ResizeFollower : public QObject {
public:
    ResizeFollower(QWidget* overlay, QObject* parent) : QObject(parent), m_overlay(overlay) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Comparing with the current parent makes a filter left on a former view do nothing once
        // the overlay has moved.
        if (event->type() == QEvent::Resize && m_overlay && watched == m_overlay->parentWidget())
            m_overlay->setGeometry(m_overlay->parentWidget()->rect());
        // Never consumes the event, so the view still handles its own resize.
        return false;
    }

private:
    QPointer<QWidget> m_overlay;
};

} // namespace

DragImportOverlayWindowController::DragImportOverlayWindowController(QObject* parent) : QObject(parent) {}

// Once showOver has given the box a parent, that view owns and deletes it; only a box without one
// is deleted here.
DragImportOverlayWindowController::~DragImportOverlayWindowController() {
    if (m_box && !m_box->parent())
        delete m_box;
}

QFrame* DragImportOverlayWindowController::window() {
    if (!m_box)
        windowDidLoad();
    return m_box;
}

void DragImportOverlayWindowController::windowDidLoad() {
    m_box = new QFrame;
    m_box->setObjectName(QStringLiteral("DragImportOverlay"));
    // Drags and clicks reach the list beneath.
    m_box->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The style sheet draws the border as the box's background: a box without one would show
    // nothing. Its fill is transparent, so the list stays readable beneath.
    m_box->setFocusPolicy(Qt::NoFocus);
    m_box->hide();
    setUpUserInterface();
    connect(&Theme::themeManager(), &ThemeManager::ApplicationThemeDidChangeNotification, this,
            &DragImportOverlayWindowController::setUpUserInterface);
}

void DragImportOverlayWindowController::setUpUserInterface() {
    if (!m_box)
        return;
    const auto theme = Theme::current();
    // Without a theme, or with an invalid accent, the palette's highlight colour is used.
    QColor accent = theme ? theme->controlAccentColor().toQColor() : QColor();
    if (!accent.isValid())
        accent = m_box->palette().color(QPalette::Highlight);
    // HexArgb keeps the accent's alpha: opaque red becomes #ffff0000. The selector matches the
    // object name set in windowDidLoad.
    m_box->setStyleSheet(QStringLiteral("#DragImportOverlay { background: transparent; border: 3px solid %1; "
                                        "border-radius: 6px; }")
                             .arg(accent.name(QColor::HexArgb)));
}

void DragImportOverlayWindowController::showOver(QWidget* view) {
    QFrame* overlay = window();
    if (!view)
        return;
    if (overlay->parentWidget() != view) {
        overlay->setParent(view);
        // The filter is a child of the overlay, so it goes away with it.
        view->installEventFilter(new ResizeFollower(overlay, overlay));
    }
    overlay->setGeometry(view->rect());
    overlay->raise();
    // Needed on each call, as setParent hides the widget it moves.
    overlay->show();
}

void DragImportOverlayWindowController::hide() {
    if (m_box)
        m_box->hide();
}
