/*
 * Adds one help button to a message box and remembers which page it stands for. A second call to
 * addHelpButton() only changes the page, since the button is made once.
 */
#include "QuilleryKit/UI/Views/HelpButtonAlert.h"

#include "QuilleryKit/AppShell/ExternalURLLauncher.h"

#include <QGridLayout>
#include <QToolButton>

HelpButtonAlert::HelpButtonAlert(QWidget* parent) : QMessageBox(parent) {}

HelpButtonAlert* HelpButtonAlert::addHelpButton(int page) {
    m_helpPage = page;
    if (!m_helpButton) {
        // Beside the buttons, not among them: the button box would close the alert.
        auto* button = new QToolButton(this);
        button->setText(QStringLiteral("?"));
        button->setObjectName(QStringLiteral("HelpButton"));
        connect(button, &QToolButton::clicked, this,
                [this] { ExternalURLLauncher::shared().alertShowHelp(this); });
        // rowCount() is the first row below the grid's present ones, so no existing cell is
        // shared.
        if (auto* grid = qobject_cast<QGridLayout*>(layout()))
            grid->addWidget(button, grid->rowCount(), 0, Qt::AlignLeft | Qt::AlignBottom);
        m_helpButton = button;
    }
    return this;
}
