/*
 * Ties a check box or a text field to one key of the user defaults, in both directions. Each bind
 * function fills the control first, then stores edits from the control's signal, and adds an
 * observer that carries outside changes back. The lambdas hold `defaults` by reference, so it must
 * outlive each bound control.
 */
#include "app/preferences/SettingsBindings.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>

namespace SettingsBindings {
namespace {

// Keeps the observation alive as a child of the control.
class ObservationHolder : public QObject {
public:
    ObservationHolder(QObject* parent, platform::UserDefaults::Observation observation)
        : QObject(parent), m_observation(std::move(observation)) {}

private:
    platform::UserDefaults::Observation m_observation;
};

QString displayText(const QVariant& value) {
    // Six significant digits keep the text short: 1.0 shows as 1 and 1.2345678 as 1.23457.
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 6);
    return value.toString();
}

} // namespace

void bindCheckBox(QAbstractButton* button, const QString& key, platform::UserDefaults& defaults) {
    button->setChecked(defaults.boolForKey(key));
    QPointer<QAbstractButton> guarded(button);
    QObject::connect(button, &QAbstractButton::toggled, button, [&defaults, key](bool on) {
        // Storing and the observer below can each trigger the other; the comparisons on both sides
        // end that exchange once they agree.
        if (defaults.boolForKey(key) != on)
            defaults.setBool(on, key);
    });
    new ObservationHolder(button, defaults.addObserver(key, [&defaults, guarded](const QString& changed) {
        if (guarded && guarded->isChecked() != defaults.boolForKey(changed))
            guarded->setChecked(defaults.boolForKey(changed));
    }));
}

void bindLineEdit(QLineEdit* field, const QString& key, platform::UserDefaults& defaults,
                  Transform reverseTransform) {
    field->setText(displayText(defaults.objectForKey(key)));
    QPointer<QLineEdit> guarded(field);
    QObject::connect(field, &QLineEdit::editingFinished, field, [&defaults, key, guarded, reverseTransform] {
        if (!guarded)
            return;
        const QVariant stored = reverseTransform(QVariant(guarded->text()));
        defaults.setObject(stored, key);
        // Return leaves the focus in the field, and the observer skips a focused field, so the
        // stored value is shown here.
        guarded->setText(displayText(defaults.objectForKey(key)));
    });
    new ObservationHolder(field, defaults.addObserver(key, [&defaults, guarded](const QString& changed) {
        if (guarded && !guarded->hasFocus())
            guarded->setText(displayText(defaults.objectForKey(changed)));
    }));
}

} // namespace SettingsBindings
