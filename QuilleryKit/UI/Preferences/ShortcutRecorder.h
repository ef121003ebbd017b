#pragma once

#include <QKeySequenceEdit>
#include <QVariant>

namespace platform {

// Records one keyboard shortcut for the global-shortcut monitor. The value is what the monitor
// reads from the settings: {"keyCode": the design's virtual key code, "modifierFlags": its
// modifier flags} (see GlobalShortcut), or an invalid QVariant when none is set. A key without
// modifiers is accepted; clearing the field (its clear button, or Backspace/Delete alone while
// recording) removes the shortcut.
class ShortcutRecorder : public QKeySequenceEdit {
    Q_OBJECT
    Q_PROPERTY(QVariant objectValue READ objectValue WRITE setObjectValue NOTIFY objectValueChanged)
public:
    explicit ShortcutRecorder(QWidget* parent = nullptr);

    QVariant objectValue() const { return m_value; }
    // Shows the stored value; a value that is no shortcut shows nothing.
    void setObjectValue(const QVariant& value);

    // The key sequence shown for a stored shortcut; empty for none.
    static QKeySequence keySequenceForValue(const QVariant& value);

signals:
    // The user recorded or cleared a shortcut.
    void objectValueChanged(const QVariant& value);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void commit(const QVariant& value);

    QVariant m_value;
};

} // namespace platform
