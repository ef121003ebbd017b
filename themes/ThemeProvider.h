#pragma once

#include <QObject>

#include <memory>

class MutableTheme;

// Whoever holds the theme being edited (the theme editor). A QObject so that the theme manager
// and the token-type tree can refer to it weakly.
class ThemeProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The theme being edited, or none.
    virtual std::shared_ptr<MutableTheme> managedTheme() const = 0;
};
