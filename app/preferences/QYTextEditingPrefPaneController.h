#pragma once

#include "QuilleryKit/UI/Preferences/PreferencePane.h"
#include "platform/foundation/UserDefaults.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The Text Editing pane: the editor font, the indent method and the other editor settings. Most
// controls are bound to their settings directly; the pane itself handles the indent method, the
// font panel, the font reset and the font sample.
class QYTextEditingPrefPaneController : public QWidget, public PreferencePane {
    Q_OBJECT
public:
    explicit QYTextEditingPrefPaneController(QWidget* parent = nullptr);
    ~QYTextEditingPrefPaneController() override;

    QString viewIdentifier() const override { return QStringLiteral("QYTextEditingPrefPaneController"); }
    QString toolbarItemLabel() const override;
    QIcon toolbarItemImage() const override;
    QWidget* paneWidget() override { return this; }

    QLabel* fontDemoField() const { return m_fontDemoField; }
    QComboBox* indentMethodSelector() const { return m_indentMethodSelector; }
    QPushButton* resetFontButton() const { return m_resetFontButton; }
    QLineEdit* fieldForKey(const QString& key) const;

    // The item's tag: 1 spaces, 2 tabs; another tag changes nothing.
    void changeIndentMethod(int tag);
    Q_INVOKABLE void selectFont(QObject* sender = nullptr);
    Q_INVOKABLE void resetFont(QObject* sender = nullptr);
    void updateDemoField();
    void updateResetFontButton();

private:
    QLabel* m_fontDemoField = nullptr;
    QComboBox* m_indentMethodSelector = nullptr;
    QPushButton* m_resetFontButton = nullptr;
    QList<QLineEdit*> m_fields;
    platform::UserDefaults::Observation m_fontObservation;
};
