#pragma once

#include <QMessageBox>

#include <optional>

class QAbstractButton;

// An alert with a help button that opens one of the program's help pages; pressing it leaves the
// alert open.
class HelpButtonAlert : public QMessageBox {
    Q_OBJECT
    Q_PROPERTY(QVariant helpPage READ helpPageValue)
public:
    explicit HelpButtonAlert(QWidget* parent = nullptr);

    // Shows the help button for the page (an ExternalPage raw value); answers the alert itself.
    HelpButtonAlert* addHelpButton(int page);
    std::optional<int> helpPage() const { return m_helpPage; }
    QAbstractButton* helpButton() const { return m_helpButton; }

private:
    QVariant helpPageValue() const { return m_helpPage ? QVariant(*m_helpPage) : QVariant(); }

    std::optional<int> m_helpPage;
    QAbstractButton* m_helpButton = nullptr;
};
