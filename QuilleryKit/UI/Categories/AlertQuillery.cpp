#include "QuilleryKit/UI/Categories/AlertQuillery.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPalette>
#include <QPushButton>

#include <algorithm>

namespace AlertQuillery {
namespace {

const char* const kKeyProperty = "quillery.keyEquivalent";
const char* const kDestructiveProperty = "hasDestructiveAction";
const char* const kOrderProperty = "quillery.buttonOrder";
const char* const kFilterName = "quillery.alertKeys";

// The red of a destructive button's title, in the shade that reads on the button: the alert's
// buttons are light or dark with the theme, and the light theme's deep red is all but lost on a
// dark button.
void colourDestructiveButton(QAbstractButton* button, const QMessageBox* alert) {
    const bool darkButton = alert->palette().color(QPalette::Button).lightnessF() < 0.5;
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, darkButton ? QColor(0xff, 0x69, 0x61) : QColor(0xd7, 0x00, 0x15));
    button->setPalette(palette);
}

// Gives Return and Escape to the buttons that own them, and to nobody else: without it Qt
// would let a focused button take Return, and make a lone button or a reject button the
// Escape button by itself. A change of the alert's look recolours its destructive buttons.
class AlertKeyFilter : public QObject {
public:
    explicit AlertKeyFilter(QMessageBox* alert) : QObject(alert), m_alert(alert) {
        setObjectName(QString::fromLatin1(kFilterName));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_alert && event->type() == QEvent::PaletteChange) {
            for (QAbstractButton* button : alertButtons(m_alert)) {
                if (hasDestructiveAction(button))
                    colourDestructiveButton(button, m_alert);
            }
            return false;
        }
        if (watched != m_alert || event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        KeyEquivalent wanted;
        if (key == Qt::Key_Escape)
            wanted = KeyEquivalent::Escape;
        else if (key == Qt::Key_Return || key == Qt::Key_Enter)
            wanted = KeyEquivalent::Return;
        else
            return false;
        for (QAbstractButton* button : alertButtons(m_alert)) {
            if (keyEquivalent(button) == wanted && button->isEnabled()) {
                button->click();
                break;
            }
        }
        return true;
    }

private:
    QMessageBox* m_alert;
};

QString kept(const char* key, const char* comment) {
    return QYLocalizedString(key, comment);
}

} // namespace

QString okButtonTitle() {
    static const QString title = kept("OK", "Alert ok button title");
    return title;
}
QString cancelButtonTitle() {
    static const QString title = kept("Cancel", "Alert cancel button title");
    return title;
}
QString deleteButtonTitle() {
    static const QString title = kept("Delete", "Alert delete button title");
    return title;
}
QString dismissButtonTitle() {
    static const QString title = kept("Dismiss", "Alert dismiss button title");
    return title;
}
QString standardCannotUndoText() {
    static const QString text = kept("You can’t undo this action.", "Alert informative text");
    return text;
}

QMessageBox* addButton(QMessageBox* alert, const QString& title, KeyEquivalent key, bool destructive) {
    if (!alert->findChild<QObject*>(QString::fromLatin1(kFilterName), Qt::FindDirectChildrenOnly))
        alert->installEventFilter(new AlertKeyFilter(alert));

    // One role for all, so the buttons keep the order they were added in.
    QPushButton* button = alert->addButton(title, QMessageBox::ActionRole);
    button->setProperty(kOrderProperty, alertButtons(alert).size());
    button->setProperty(kKeyProperty, static_cast<int>(key));
    button->setAutoDefault(false);
    switch (key) {
    case KeyEquivalent::Return:
        alert->setDefaultButton(button);
        break;
    case KeyEquivalent::Escape:
        alert->setEscapeButton(button);
        break;
    case KeyEquivalent::None:
        if (alert->defaultButton() == button)
            alert->setDefaultButton(static_cast<QPushButton*>(nullptr));
        break;
    }
    if (destructive) {
        button->setProperty(kDestructiveProperty, true);
        colourDestructiveButton(button, alert);
    }
    return alert;
}

QList<QAbstractButton*> alertButtons(const QMessageBox* alert) {
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* button : alert->buttons()) {
        if (button->property(kOrderProperty).isValid())
            buttons.append(button);
    }
    std::stable_sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->property(kOrderProperty).toInt() < b->property(kOrderProperty).toInt();
    });
    return buttons;
}

KeyEquivalent keyEquivalent(const QAbstractButton* button) {
    const QVariant value = button->property(kKeyProperty);
    return value.isValid() ? static_cast<KeyEquivalent>(value.toInt()) : KeyEquivalent::None;
}

bool hasDestructiveAction(const QAbstractButton* button) {
    return button->property(kDestructiveProperty).toBool();
}

int alertResponse(const QMessageBox* alert) {
    const int index = alertButtons(alert).indexOf(alert->clickedButton());
    return index < 0 ? 0 : FirstButtonReturn + index;
}

void presentDebugAlert(const std::function<QString()>&, const std::function<QString()>&) {}

namespace detail {
void configure(QMessageBox* alert, QMessageBox::Icon style, const QString& message, const QString& info) {
    // An alert on a window is that window's sheet and takes its look: a previewed theme can make
    // a window dark while the application's palette stays the desktop's. Qt hands a palette down
    // to a child window only when asked, and works it out again when the parent is set.
    if (QWidget* parent = alert->parentWidget()) {
        alert->setAttribute(Qt::WA_WindowPropagation);
        alert->setParent(parent, alert->windowFlags());
    }
    alert->setIcon(style);
    alert->setText(message);
    alert->setInformativeText(info);
}
} // namespace detail

} // namespace AlertQuillery
