#pragma once

#include "platform/foundation/UserDefaults.h"

#include <QVariant>

#include <functional>
#include <memory>

class QAbstractButton;
class QLineEdit;
class QObject;

// Controls bound both ways to a setting of the standard user defaults: the control shows the
// value and follows later changes, and an edit stores at once. Each binding lives as long as the
// control.
namespace SettingsBindings {

using Transform = std::function<QVariant(const QVariant&)>;

void bindCheckBox(QAbstractButton* button, const QString& key, platform::UserDefaults& defaults);
// The field stores the reverse-transformed text when editing finishes and then shows what was
// stored.
void bindLineEdit(QLineEdit* field, const QString& key, platform::UserDefaults& defaults,
                  Transform reverseTransform);

} // namespace SettingsBindings
