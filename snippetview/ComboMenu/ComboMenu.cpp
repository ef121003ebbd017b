/*
 * Forwards to a pop-up window that is made at the first popUpAt. The setters store their value
 * first and pass it on when a window exists, so settings made before the first opening reach the
 * window at its creation.
 */
#include "snippetview/ComboMenu/ComboMenu.h"

#include "snippetview/ComboMenu/ComboMenuWindowController.h"

ComboMenu::ComboMenu(ComboMenuItemProviding* provider) : m_itemProvider(provider) {}

// The window has no parent widget to delete it, so the menu does; the QPointer is null when no
// window was made, and deleting null does nothing.
ComboMenu::~ComboMenu() {
    delete m_windowController.data();
}

void ComboMenu::popUpAt(const QPoint& point, QWidget* view, bool showSearchBar) {
    if (!m_windowController) {
        m_windowController = new ComboMenuWindowController(m_itemProvider);
        m_windowController->setPlaceholderString(m_placeholderString);
        m_windowController->setForceStateColumn(m_forceStateColumn);
    }
    m_windowController->popUpAt(point, view, showSearchBar);
}

ComboMenuWindowController* ComboMenu::windowController() const {
    return m_windowController.data();
}

void ComboMenu::fadeOut() {
    if (m_windowController)
        m_windowController->fadeOut();
}

bool ComboMenu::isVisible() const {
    return m_windowController && m_windowController->isVisible();
}

void ComboMenu::setPlaceholderString(const QString& placeholder) {
    m_placeholderString = placeholder;
    if (m_windowController)
        m_windowController->setPlaceholderString(placeholder);
}

void ComboMenu::setForceStateColumn(bool force) {
    m_forceStateColumn = force;
    if (m_windowController)
        m_windowController->setForceStateColumn(force);
}
