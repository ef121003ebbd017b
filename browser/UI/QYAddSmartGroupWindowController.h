#pragma once

#include <QDialog>
#include <QString>

class PopoverHelpButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QYPredicateEditor;

// The sheet that edits a predicate over snippets: for the sidebar a smart group's name and
// predicate, in assistant mode the predicate and sort method of the quick-access panel's list of
// default snippets. The predicate leaves it as a predicate format string; strings are read and
// written only through platform::Predicate, so nothing beyond its grammar is ever stored.
//
// The sheet ends with OK (code 1) or Cancel (code 0). A stored string that does not parse opens
// with the reset condition and a note saying so; Cancel then keeps the stored string (the owner
// changes nothing), and OK stores what the editor shows.
class QYAddSmartGroupWindowController : public QDialog {
    Q_OBJECT
public:
    static inline const QString WindowNibName = QStringLiteral("QYAddSmartGroupWindowController");
    static inline const QString ResetPredicateString = QStringLiteral("title CONTAINS ''");

    explicit QYAddSmartGroupWindowController(QWidget* parent = nullptr);

    // Set before the window is first shown.
    void setAssistantPredicateEditor(bool assistant);
    bool isAssistantPredicateEditor() const { return m_assistant; }

    // The name; null when none.
    QString predicateName() const { return m_predicateName; }
    void setPredicateName(const QString& name);
    // The edited predicate's format string (an OR compound around a single condition).
    QString predicateString() const;
    // Parses the string (a compound is used as it is, anything else wrapped in OR); a string that
    // does not parse leaves the reset condition and shows a note. False when it did not parse.
    bool setPredicateString(const QString& predicateString);
    // "title CONTAINS ''" and no name.
    void resetPredicateAndTitle();
    int sortMethod() const { return m_sortMethod; }
    void setSortMethod(int method);
    // YES in assistant mode; otherwise YES exactly when there is a name.
    bool okButtonEnabled() const;

    QYPredicateEditor* predicateEditor() const { return m_predicateEditor; }
    QLineEdit* smartGroupNameField() const { return m_smartGroupNameField; }
    QPushButton* okButton() const { return m_okButton; }
    // Explains smart groups; shown for a smart group, not in assistant mode.
    PopoverHelpButton* helpButton() const { return m_helpButton; }
    // The note shown when a stored string could not be read; empty otherwise.
    QString parseNote() const;

public slots:
    // OK: takes the typed name, then ends the sheet with 1.
    void completeAndAdd();
    // Ends the sheet with 0.
    void cancel();

private:
    void updateOkButton();

    bool m_assistant = false;
    QString m_predicateName;
    int m_sortMethod = 1;
    QYPredicateEditor* m_predicateEditor;
    QLabel* m_smartGroupNameLabel;
    QLineEdit* m_smartGroupNameField;
    QLabel* m_sortOptionLabel;
    QComboBox* m_sortOptionSelector;
    QLabel* m_noteLabel;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
    PopoverHelpButton* m_helpButton;
};
