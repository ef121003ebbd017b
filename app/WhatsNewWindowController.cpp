/*
 * Builds a small dialog with a version heading above a Close button, and keeps the flag passed to
 * loadContent.
 */
#include "app/WhatsNewWindowController.h"

#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

WhatsNewWindowController::WhatsNewWindowController(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("WhatsNewWindowController"));
    setWindowTitle(QYLocalizedString("What's New"));
    // A layout set on the dialog makes the widgets added to it the dialog's children, so they are
    // destroyed with it.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QYLocalizedString("What's New in Quillery %1")
                                     .arg(Environment::whatsNewContentVersion().asString())));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Close has the reject role, so a click arrives as rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void WhatsNewWindowController::loadContent(bool showAppRatings) {
    m_showAppRatings = showAppRatings;
}
