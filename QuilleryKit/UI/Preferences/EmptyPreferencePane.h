#pragma once

#include "QuilleryKit/UI/Preferences/PreferencePane.h"

#include <QWidget>

// A pane whose content is not part of this build yet: it keeps its place in the toolbar, under
// its own name and symbol, and shows nothing.
class EmptyPreferencePane : public QWidget, public PreferencePane {
    Q_OBJECT
public:
    EmptyPreferencePane(const QString& identifier, const QString& label, const QString& symbol,
                        QWidget* parent = nullptr);

    QString viewIdentifier() const override { return m_identifier; }
    QString toolbarItemLabel() const override { return m_label; }
    QIcon toolbarItemImage() const override;
    QWidget* paneWidget() override { return this; }
    QSize sizeHint() const override { return QSize(560, 240); }

private:
    QString m_identifier;
    QString m_label;
    QString m_symbol;
};
