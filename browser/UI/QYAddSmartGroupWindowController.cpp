/*
 * Edits a smart group's condition together with either its name or its sort method. The assistant
 * flag chooses which of the two is shown and whether a name is required. The predicate editor
 * holds the condition, m_predicateName the name and m_sortMethod the sort; OK checks that the
 * condition can be read back before it ends the sheet with 1. The note label carries two messages:
 * that a stored condition could not be read, and that the present one cannot be saved.
 */
#include "browser/UI/QYAddSmartGroupWindowController.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/UI/Views/PopoverHelpButton.h"
#include "browser/UI/QYPredicateEditor.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using platform::Predicate;

QYAddSmartGroupWindowController::QYAddSmartGroupWindowController(QWidget* parent)
    : QDialog(parent), m_predicateEditor(new QYPredicateEditor(this)),
      m_smartGroupNameLabel(new QLabel(QYLocalizedString("Name:"), this)),
      m_smartGroupNameField(new QLineEdit(this)),
      m_sortOptionLabel(new QLabel(QYLocalizedString("Sort by:"), this)),
      m_sortOptionSelector(new QComboBox(this)), m_noteLabel(new QLabel(this)),
      m_okButton(new QPushButton(QYLocalizedString("OK"), this)),
      m_cancelButton(new QPushButton(QYLocalizedString("Cancel"), this)),
      m_helpButton(new PopoverHelpButton(this)) {
    setObjectName(WindowNibName);
    setWindowTitle(QYLocalizedString("Smart Group"));
    resize(640, 320);
    m_smartGroupNameField->setObjectName(QStringLiteral("smartGroupNameField"));
    // The item data are the method values of SnippetSortDescriptors, 1 to 3. setSortMethod finds
    // the item by them, so they must stay in step with that enum.
    m_sortOptionSelector->addItem(QYLocalizedString("Date Modified"), 1);
    m_sortOptionSelector->addItem(QYLocalizedString("Date Created"), 2);
    m_sortOptionSelector->addItem(QYLocalizedString("Title"), 3);
    m_noteLabel->setObjectName(QStringLiteral("parseNote"));
    m_noteLabel->setWordWrap(true);
    m_noteLabel->hide();
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setDefault(true);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_helpButton->setObjectName(QStringLiteral("helpButton"));
    m_helpButton->setHelpText(
        QYLocalizedString("A smart group lists every snippet that matches its conditions, in any folder. It "
                          "follows your snippets as they change; nothing is moved or copied into it."));
    m_helpButton->setEdgeValue(PopoverHelpButton::MaxY);

    auto* scroll = new QScrollArea(this);
    scroll->setWidget(m_predicateEditor);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(160);

    auto* nameRow = new QHBoxLayout();
    nameRow->addWidget(m_smartGroupNameLabel);
    nameRow->addWidget(m_smartGroupNameField, 1);
    nameRow->addWidget(m_sortOptionLabel);
    nameRow->addWidget(m_sortOptionSelector);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(m_helpButton);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addWidget(m_noteLabel);
    layout->addWidget(scroll, 1);
    layout->addLayout(buttons);

    // textEdited reports typing but not setText or clear, so code that changes the field must set
    // m_predicateName itself. An emptied field is stored as a null name, the state that disables
    // OK.
    connect(m_smartGroupNameField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_predicateName = text.isEmpty() ? QString() : text;
        updateOkButton();
    });
    // Connected after the items are added: adding the first one changes the current index and
    // would otherwise write m_sortMethod.
    connect(m_sortOptionSelector, &QComboBox::currentIndexChanged, this,
            [this] { m_sortMethod = m_sortOptionSelector->currentData().toInt(); });
    // Changes signalled before the sheet is visible come from code, not from the user; the
    // isVisible test keeps them from hiding the note.
    connect(m_predicateEditor, &QYPredicateEditor::predicateChanged, this, [this] {
        // A condition the user touched replaces the one that could not be read.
        if (!m_noteLabel->isHidden() && isVisible())
            m_noteLabel->hide();
    });
    connect(m_okButton, &QPushButton::clicked, this, &QYAddSmartGroupWindowController::completeAndAdd);
    connect(m_cancelButton, &QPushButton::clicked, this, &QYAddSmartGroupWindowController::cancel);
    setAssistantPredicateEditor(false);
}

void QYAddSmartGroupWindowController::setAssistantPredicateEditor(bool assistant) {
    m_assistant = assistant;
    m_smartGroupNameLabel->setVisible(!assistant);
    m_smartGroupNameField->setVisible(!assistant);
    m_sortOptionLabel->setVisible(assistant);
    m_sortOptionSelector->setVisible(assistant);
    m_helpButton->setVisible(!assistant);
    updateOkButton();
}

void QYAddSmartGroupWindowController::setPredicateName(const QString& name) {
    m_predicateName = name;
    // Equal text is not set again, which leaves the cursor where it is.
    if (m_smartGroupNameField->text() != name)
        m_smartGroupNameField->setText(name);
    updateOkButton();
}

QString QYAddSmartGroupWindowController::predicateString() const {
    return m_predicateEditor->predicate().predicateFormat();
}

bool QYAddSmartGroupWindowController::setPredicateString(const QString& predicateString) {
    Predicate::ParseError error;
    const std::optional<Predicate> parsed =
        Predicate::fromFormat(predicateString, QYPredicateEditorRows::keyPaths(), &error);
    // There are two ways to fail: the text does not parse, and error holds the reason, or it
    // parses but the editor does not accept it. The second has no parse error, so the tooltip
    // below is left empty.
    if (parsed && m_predicateEditor->setPredicate(*parsed)) {
        m_noteLabel->hide();
        m_noteLabel->clear();
        return true;
    }
    // Nothing of the stored text is kept in the editor; it shows the reset condition and says why.
    m_predicateEditor->setPredicate(
        *Predicate::fromFormat(ResetPredicateString, QYPredicateEditorRows::keyPaths()));
    // The note comes after the editor's reset, because on a visible sheet a predicateChanged from
    // that reset would hide it again.
    m_noteLabel->setText(
        QYLocalizedString("The stored condition could not be read and is shown reset. Cancel keeps "
                          "the stored condition; OK replaces it with the one below."));
    m_noteLabel->setToolTip(parsed ? QString() : error.toString());
    m_noteLabel->show();
    return false;
}

QString QYAddSmartGroupWindowController::parseNote() const {
    // isHidden tells whether the note itself was hidden, even while the sheet is not on screen;
    // isVisible would miss a note set before the sheet opens.
    return m_noteLabel->isHidden() ? QString() : m_noteLabel->text();
}

void QYAddSmartGroupWindowController::resetPredicateAndTitle() {
    // Going through setPredicateString also clears a note left by an earlier condition. The sort
    // method is not reset.
    setPredicateString(ResetPredicateString);
    m_smartGroupNameField->clear();
    m_predicateName = QString();
    updateOkButton();
}

void QYAddSmartGroupWindowController::setSortMethod(int method) {
    // The value is kept even if no item carries it: with 7 the selector stays where it was and
    // m_sortMethod is 7.
    m_sortMethod = method;
    const int index = m_sortOptionSelector->findData(method);
    if (index >= 0)
        m_sortOptionSelector->setCurrentIndex(index);
}

bool QYAddSmartGroupWindowController::okButtonEnabled() const {
    // Assistant mode hides the name field, so it does not ask for a name.
    return m_assistant || !m_predicateName.isNull();
}

void QYAddSmartGroupWindowController::updateOkButton() {
    m_okButton->setEnabled(okButtonEnabled());
}

void QYAddSmartGroupWindowController::completeAndAdd() {
    // The name field may still be in editing: its text is the name.
    const QString typed = m_smartGroupNameField->text();
    // In assistant mode the hidden field is not read, so a name given through setPredicateName is
    // kept as it is.
    if (!m_assistant)
        m_predicateName = typed.isEmpty() ? QString() : typed;
    if (!okButtonEnabled())
        return;
    // What is saved must read back: a condition longer or deeper than the reader takes would be
    // stored and then list nothing. Say so here and keep the sheet open.
    Predicate::ParseError error;
    // Uses the same key paths as setPredicateString, so the text is tested the way it will be read
    // when the group is edited again.
    if (!Predicate::fromFormat(predicateString(), QYPredicateEditorRows::keyPaths(), &error)) {
        m_noteLabel->setText(QYLocalizedString(
            "This condition is too long to be saved. Shorten its texts or remove rows, then try again."));
        m_noteLabel->setToolTip(error.toString());
        m_noteLabel->show();
        QApplication::beep();
        return;
    }
    done(1);
}

void QYAddSmartGroupWindowController::cancel() {
    // Edits are not rolled back: the name, sort method and condition keep their current values, so
    // the return code is what marks the sheet as cancelled.
    done(0);
}
