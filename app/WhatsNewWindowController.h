/*
 * A dialog whose owner passes in one flag through loadContent and reads state back through
 * accessors; every flag starts as false.
 */
#pragma once

#include <QDialog>

class WhatsNewWindowController : public QDialog {
    Q_OBJECT
public:
    explicit WhatsNewWindowController(QWidget* parent = nullptr);

    /* The last call wins. */
    void loadContent(bool showAppRatings);

    bool didOpenLink() const { return m_didOpenLink; }
    bool didRate() const { return m_didRate; }
    bool showsAppRatings() const { return m_showAppRatings; }

private:
    bool m_showAppRatings = false;
    bool m_didOpenLink = false;
    bool m_didRate = false;
};
