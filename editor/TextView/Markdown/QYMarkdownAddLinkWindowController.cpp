#include "editor/TextView/Markdown/QYMarkdownAddLinkWindowController.h"

#include "platform/appkit/SheetQueue.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int openAdvancedAreaHeight = 92;

// A field left empty is a value not given.
QString fieldValue(const QString& text) {
    return text.isEmpty() ? QString() : text;
}

} // namespace

QYMarkdownAddLinkWindowController::QYMarkdownAddLinkWindowController(QObject* parent) : QObject(parent) {}

QYMarkdownAddLinkWindowController::~QYMarkdownAddLinkWindowController() {
    delete m_window;
}

void QYMarkdownAddLinkWindowController::valuesDidChange(bool insertEnabledBefore) {
    updateWindow();
    emit valuesChanged();
    if (insertEnabled() != insertEnabledBefore)
        emit insertEnabledChanged(insertEnabled());
}

void QYMarkdownAddLinkWindowController::setMainText(const QString& text) {
    const bool before = insertEnabled();
    m_mainText = text;
    valuesDidChange(before);
}

void QYMarkdownAddLinkWindowController::setFirstText(const QString& text) {
    const bool before = insertEnabled();
    m_firstText = text;
    valuesDidChange(before);
}

void QYMarkdownAddLinkWindowController::setSecondText(const QString& text) {
    const bool before = insertEnabled();
    m_secondText = text;
    valuesDidChange(before);
}

void QYMarkdownAddLinkWindowController::setReferenceIdentifier(const QString& identifier) {
    const bool before = insertEnabled();
    m_referenceIdentifier = identifier;
    valuesDidChange(before);
}

void QYMarkdownAddLinkWindowController::setUsesReferenceStyle(bool uses) {
    const bool before = insertEnabled();
    m_usesReferenceStyle = uses;
    valuesDidChange(before);
}

bool QYMarkdownAddLinkWindowController::insertEnabled() const {
    if (m_usesReferenceStyle)
        return !m_referenceIdentifier.isNull() && !m_mainText.isNull();
    return !m_mainText.isNull();
}

void QYMarkdownAddLinkWindowController::clearValues() {
    const bool before = insertEnabled();
    m_mainText = QString();
    m_firstText = QString();
    m_secondText = QString();
    m_referenceIdentifier = QString();
    valuesDidChange(before);
}

void QYMarkdownAddLinkWindowController::setMode(int mode) {
    m_mode = mode;
    if (mode == LinkMode)
        setUpLinkMode();
    else if (mode == ImageMode)
        setUpImageMode();
    else if (mode == FootnoteMode)
        setUpFootnoteMode();
    updateWindow();
}

void QYMarkdownAddLinkWindowController::setUpLinkMode() {
    m_mainTextLabel = tr("Link Address");
    m_firstTextLabel = tr("Link Title");
    m_firstTextPlaceholder = tr("optional");
    setAdvancedAreaHeight(30, false);
    m_advancedButtonHidden = false;
}

void QYMarkdownAddLinkWindowController::setUpImageMode() {
    m_mainTextLabel = tr("Image URL");
    m_firstTextLabel = tr("Image Title");
    m_firstTextPlaceholder = tr("optional");
    setAdvancedAreaHeight(0, false);
    m_advancedButtonHidden = false;
}

void QYMarkdownAddLinkWindowController::setUpFootnoteMode() {
    m_mainTextLabel = tr("Footnote");
    m_firstTextLabel = tr("Identifier");
    m_firstTextPlaceholder = tr("automatic");
    setAdvancedAreaHeight(30, false);
    m_advancedButtonHidden = true;
}

void QYMarkdownAddLinkWindowController::setAdvancedAreaHeight(int height, bool animated) {
    m_advancedAreaHeight = height;
    if (!m_advancedArea)
        return;
    if (!animated) {
        m_advancedArea->setMaximumHeight(height);
        return;
    }
    auto* animation = new QPropertyAnimation(m_advancedArea, "maximumHeight", m_advancedArea);
    animation->setDuration(150);
    animation->setEndValue(height);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QYMarkdownAddLinkWindowController::toggleAdvancedArea() {
    if (m_advancedAreaHeight < 87) {
        setAdvancedAreaHeight(openAdvancedAreaHeight, true);
    } else {
        setAdvancedAreaHeight(m_mode == LinkMode ? 30 : 0, true);
        setUsesReferenceStyle(false);
    }
}

void QYMarkdownAddLinkWindowController::insert() {
    if (!insertEnabled()) {
        if (m_beep)
            m_beep();
        else
            QApplication::beep();
        return;
    }
    if (m_window)
        m_window->done(1);
}

void QYMarkdownAddLinkWindowController::cancel() {
    if (m_window)
        m_window->done(0);
}

void QYMarkdownAddLinkWindowController::beginSheet(QWidget* window, std::function<void(int)> completion) {
    if (m_window)
        return; // one at a time; the sheet already shown keeps its values
    makeWindow(window);
    QDialog* dialog = m_window;
    platform::SheetQueue::present(dialog, window, [dialog, completion = std::move(completion)] {
        if (completion)
            completion(dialog->result());
    });
}

void QYMarkdownAddLinkWindowController::makeWindow(QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("QYMarkdownAddLinkWindowController"));
    m_window = dialog;

    m_mainLabel = new QLabel(dialog);
    m_firstLabel = new QLabel(dialog);
    m_mainField = new QLineEdit(dialog);
    m_firstField = new QLineEdit(dialog);
    m_mainField->setMinimumWidth(320);
    auto* form = new QFormLayout;
    form->addRow(m_mainLabel, m_mainField);
    form->addRow(m_firstLabel, m_firstField);

    m_advancedArea = new QWidget(dialog);
    m_secondField = new QLineEdit(m_advancedArea);
    m_referenceBox = new QCheckBox(tr("Use reference style"), m_advancedArea);
    m_referenceField = new QLineEdit(m_advancedArea);
    auto* advanced = new QFormLayout(m_advancedArea);
    advanced->setContentsMargins(0, 0, 0, 0);
    advanced->addRow(tr("Description"), m_secondField);
    advanced->addRow(QString(), m_referenceBox);
    advanced->addRow(tr("Reference"), m_referenceField);
    m_advancedArea->setMaximumHeight(m_advancedAreaHeight);

    m_advancedButton = new QPushButton(tr("Advanced"), dialog);
    m_advancedButton->setAutoDefault(false);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(m_advancedButton, QDialogButtonBox::ResetRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_insertButton = buttons->addButton(tr("Insert"), QDialogButtonBox::AcceptRole);
    m_insertButton->setDefault(true);

    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(form);
    layout->addWidget(m_advancedArea);
    layout->addWidget(buttons);

    connect(m_mainField, &QLineEdit::textEdited, this,
            [this](const QString& text) { setMainText(fieldValue(text)); });
    connect(m_firstField, &QLineEdit::textEdited, this,
            [this](const QString& text) { setFirstText(fieldValue(text)); });
    connect(m_secondField, &QLineEdit::textEdited, this,
            [this](const QString& text) { setSecondText(fieldValue(text)); });
    connect(m_referenceField, &QLineEdit::textEdited, this,
            [this](const QString& text) { setReferenceIdentifier(fieldValue(text)); });
    connect(m_referenceBox, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_usesReferenceStyle)
            setUsesReferenceStyle(on);
    });
    connect(m_advancedButton, &QPushButton::clicked, this,
            &QYMarkdownAddLinkWindowController::toggleAdvancedArea);
    // The buttons answer through insert and cancel, so a sheet without enough values stays.
    connect(buttons, &QDialogButtonBox::accepted, this, &QYMarkdownAddLinkWindowController::insert);
    connect(buttons, &QDialogButtonBox::rejected, this, &QYMarkdownAddLinkWindowController::cancel);
    connect(dialog, &QDialog::finished, this, [this] {
        m_window = nullptr;
        m_advancedArea = nullptr;
        m_mainField = m_firstField = m_secondField = m_referenceField = nullptr;
    });
    updateWindow();
}

void QYMarkdownAddLinkWindowController::updateWindow() {
    if (!m_window || !m_mainField)
        return;
    m_mainLabel->setText(m_mainTextLabel);
    m_firstLabel->setText(m_firstTextLabel);
    m_firstField->setPlaceholderText(m_firstTextPlaceholder);
    m_advancedButton->setHidden(m_advancedButtonHidden);
    // Fields follow the values without disturbing a field being typed in.
    auto sync = [](QLineEdit* field, const QString& value) {
        if (field->text() != value)
            field->setText(value);
    };
    sync(m_mainField, m_mainText);
    sync(m_firstField, m_firstText);
    sync(m_secondField, m_secondText);
    sync(m_referenceField, m_referenceIdentifier);
    m_referenceBox->setChecked(m_usesReferenceStyle);
    m_referenceField->setEnabled(m_usesReferenceStyle);
    m_insertButton->setEnabled(insertEnabled());
}
