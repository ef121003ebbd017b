/*
 * Keeps the values of the sheet in the controller and mirrors them in a dialog that is built for
 * each presentation. A setter, called by the editor or by a field's edit signal, stores its value
 * and goes through valuesDidChange, which refreshes the window and then notifies listeners.
 * setMode chooses labels and the height of the advanced area, and belongs before beginSheet,
 * because until its first call the labels are empty. insert and cancel end the dialog with a
 * return code, after which the window pointers are dropped while the values remain readable.
 */
#include "editor/TextView/Markdown/QYMarkdownAddLinkWindowController.h"

#include "platform/appkit/SheetQueue.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Three rows of 30 and two gaps of 1 make 92, so this must change together with the two row
// constants below.
constexpr int openAdvancedAreaHeight = 92;
// The advanced area's rows: each as high as a closed area in link mode, one pixel apart, so that
// the open area shows all three.
constexpr int advancedRowHeight = 30;
constexpr int advancedRowSpacing = 1;

// The advanced area shows as much of its rows, from the top, as its height allows, each at its
// full height: a closed area in link or footnote mode shows the first row alone, an open one all
// of them. The rows are never squeezed into less room (they would be drawn over each other).
class LinkSheetAdvancedArea : public QWidget {
public:
    // The rows live in a child widget of their own, owned through its Qt parent, so that their
    // height can differ from the area's.
    explicit LinkSheetAdvancedArea(QWidget* parent) : QWidget(parent), rows(new QWidget(this)) {}
    QWidget* const rows;

    // The width comes from the rows, which lets the dialog make room for them even while they are
    // hidden; the height is whatever the controller has fixed.
    QSize sizeHint() const override { return {rows->sizeHint().width(), height()}; }
    // A minimum height taken from the rows would contradict a closed area of height 0.
    QSize minimumSizeHint() const override { return {rows->minimumSizeHint().width(), 0}; }

protected:
    // The rows follow the area's width but keep their own height. Qt clips a child to its parent,
    // so an area 30 high simply cuts off the second and third rows.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        rows->setGeometry(0, 0, width(), rows->sizeHint().height());
    }
};

// A field left empty is a value not given.
QString fieldValue(const QString& text) {
    // insertEnabled tests for null, not for empty. Without this conversion, typing a letter and
    // deleting it again would leave the main text set and insertion enabled.
    return text.isEmpty() ? QString() : text;
}

} // namespace

QYMarkdownAddLinkWindowController::QYMarkdownAddLinkWindowController(QObject* parent) : QObject(parent) {}

// The QPointer is null when no sheet is open or when the parent window has already destroyed the
// dialog, and deleting null does nothing.
QYMarkdownAddLinkWindowController::~QYMarkdownAddLinkWindowController() {
    delete m_window;
}

// The caller must read insertEnabled() before it changes a value and pass it here, as the old
// state cannot be recovered afterwards. The window is brought up to date before the signals go
// out. valuesChanged is sent even for an unchanged value, insertEnabledChanged only when the
// answer flips.
void QYMarkdownAddLinkWindowController::valuesDidChange(bool insertEnabledBefore) {
    updateWindow();
    emit valuesChanged();
    if (insertEnabled() != insertEnabledBefore)
        emit insertEnabledChanged(insertEnabled());
}

// Without reference style, going from null to "a" flips insertEnabled from false to true, so both
// signals are sent.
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

// The identifier is stored with reference style off as well, but then it has no influence on
// insertEnabled.
void QYMarkdownAddLinkWindowController::setReferenceIdentifier(const QString& identifier) {
    const bool before = insertEnabled();
    m_referenceIdentifier = identifier;
    valuesDidChange(before);
}

// Turning this on with a main text but a null identifier disables insertion; turning it off
// enables it again.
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

// The four texts are reset before one shared notification, so listeners do not see a half-cleared
// set.
void QYMarkdownAddLinkWindowController::clearValues() {
    const bool before = insertEnabled();
    m_mainText = QString();
    m_firstText = QString();
    m_secondText = QString();
    m_referenceIdentifier = QString();
    valuesDidChange(before);
}

// A number outside the enum is stored but keeps the labels and height of the mode before. No
// signal is sent, since the values stay as they are.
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

// A height of 30 leaves exactly the first row visible below the main field.
void QYMarkdownAddLinkWindowController::setUpLinkMode() {
    m_mainTextLabel = tr("Link Address");
    m_firstTextLabel = tr("Link Title");
    m_firstTextPlaceholder = tr("optional");
    setAdvancedAreaHeight(30, false);
    m_advancedButtonHidden = false;
}

// With height 0 even the title row stays hidden until the advanced area is opened.
void QYMarkdownAddLinkWindowController::setUpImageMode() {
    m_mainTextLabel = tr("Image URL");
    m_firstTextLabel = tr("Image Title");
    m_firstTextPlaceholder = tr("optional");
    setAdvancedAreaHeight(0, false);
    m_advancedButtonHidden = false;
}

// The identifier row is visible from the start, and with the button hidden the user has no way to
// open the other rows.
void QYMarkdownAddLinkWindowController::setUpFootnoteMode() {
    m_mainTextLabel = tr("Footnote");
    m_firstTextLabel = tr("Identifier");
    m_firstTextPlaceholder = tr("automatic");
    setAdvancedAreaHeight(30, false);
    m_advancedButtonHidden = true;
}

// The height is recorded at once as the target, even when the widget takes time to reach it. With
// no window open only the number is kept, and makeWindow applies it later.
void QYMarkdownAddLinkWindowController::setAdvancedAreaHeight(int height, bool animated) {
    m_advancedAreaHeight = height;
    if (!m_advancedArea)
        return;
    // Two running animations would set the height in turn. A stopped one deletes itself, which the
    // QPointer notices.
    if (m_advancedAreaAnimation)
        m_advancedAreaAnimation->stop();
    if (!animated) {
        m_advancedArea->setFixedHeight(height);
        return;
    }
    // As a child of the area, the animation ends with the window if the sheet closes midway.
    auto* animation = new QVariantAnimation(m_advancedArea);
    animation->setDuration(150);
    // Starting from the height on screen lets a reversed animation continue without a jump.
    animation->setStartValue(m_advancedArea->height());
    animation->setEndValue(height);
    QWidget* area = m_advancedArea;
    connect(animation, &QVariantAnimation::valueChanged, area,
            [area](const QVariant& value) { area->setFixedHeight(value.toInt()); });
    m_advancedAreaAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QYMarkdownAddLinkWindowController::toggleAdvancedArea() {
    // The recorded heights are 0, 30 or 92, so this separates closed from open. Because the target
    // is compared and not the widget's height, a second click during the animation turns it round.
    if (m_advancedAreaHeight < 87) {
        setAdvancedAreaHeight(openAdvancedAreaHeight, true);
    } else {
        // A link sheet shrinks back to its first row, an image sheet to nothing. Reference style
        // goes off with it because its checkbox is no longer visible, yet would still demand an
        // identifier.
        setAdvancedAreaHeight(m_mode == LinkMode ? 30 : 0, true);
        setUsesReferenceStyle(false);
    }
}

// The Insert button is disabled in this state, so the check serves calls that do not come from the
// button.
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

// While a sheet is open a second call is ignored, and its completion is dropped without being
// called.
void QYMarkdownAddLinkWindowController::beginSheet(QWidget* window, std::function<void(int)> completion) {
    if (m_window)
        return; // one at a time; the sheet already shown keeps its values
    makeWindow(window);
    // The finished handler sets m_window to null, so the completion needs its own pointer to read
    // the result.
    QDialog* dialog = m_window;
    platform::SheetQueue::present(dialog, window, [dialog, completion = std::move(completion)] {
        if (completion)
            completion(dialog->result());
    });
}

// Builds every widget first and calls updateWindow last, because that method uses all of them and
// tests only the window and the main field.
void QYMarkdownAddLinkWindowController::makeWindow(QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("QYMarkdownAddLinkWindowController"));
    m_window = dialog;

    m_mainLabel = new QLabel(dialog);
    m_mainField = new QLineEdit(dialog);
    m_mainField->setObjectName(QStringLiteral("mainTextField"));
    m_mainField->setMinimumWidth(320);
    auto* form = new QGridLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->addWidget(m_mainLabel, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    form->addWidget(m_mainField, 0, 1);

    // Below the main text, the rows that the mode and the advanced button show: the first text
    // (the link's text, the image's title, the footnote's identifier), the second text and the
    // reference style.
    auto* area = new LinkSheetAdvancedArea(dialog);
    // The fields below are children of the inner rows widget; placed directly on the dialog they
    // would not be clipped.
    m_advancedArea = area;
    m_firstLabel = new QLabel(area->rows);
    m_firstField = new QLineEdit(area->rows);
    m_firstField->setObjectName(QStringLiteral("firstTextField"));
    m_secondLabel = new QLabel(area->rows);
    m_secondField = new QLineEdit(area->rows);
    m_secondField->setObjectName(QStringLiteral("secondTextField"));
    m_referenceBox = new QCheckBox(tr("Use reference style"), area->rows);
    m_referenceBox->setObjectName(QStringLiteral("referenceStyleBox"));
    m_referenceField = new QLineEdit(area->rows);
    m_referenceField->setObjectName(QStringLiteral("referenceIdentifierField"));
    m_referenceField->setPlaceholderText(tr("Reference"));
    auto* rows = new QGridLayout(area->rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setVerticalSpacing(advancedRowSpacing);
    rows->addWidget(m_firstLabel, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    rows->addWidget(m_firstField, 0, 1);
    rows->addWidget(m_secondLabel, 1, 0, Qt::AlignRight | Qt::AlignVCenter);
    rows->addWidget(m_secondField, 1, 1);
    auto* reference = new QHBoxLayout;
    reference->addWidget(m_referenceBox);
    reference->addWidget(m_referenceField, 1);
    rows->addLayout(reference, 2, 1);
    // Equal minimum heights without stretch keep the row edges at 30 and 61, matching the heights
    // the modes ask for as long as no field needs more.
    for (int row = 0; row < 3; ++row) {
        rows->setRowMinimumHeight(row, advancedRowHeight);
        rows->setRowStretch(row, 0);
    }
    m_advancedArea->setFixedHeight(m_advancedAreaHeight);
    // Both grids share the width of their label column.
    m_labelColumns = {form, rows};

    m_advancedButton = new QPushButton(tr("Advanced"), dialog);
    // Push buttons in a dialog are auto-default, so with the focus here Return would toggle the
    // area instead of inserting.
    m_advancedButton->setAutoDefault(false);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(m_advancedButton, QDialogButtonBox::ResetRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_insertButton = buttons->addButton(tr("Insert"), QDialogButtonBox::AcceptRole);
    m_insertButton->setDefault(true);

    auto* layout = new QVBoxLayout(dialog);
    // The sheet grows and shrinks with the advanced area.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setSpacing(advancedRowSpacing);
    layout->addLayout(form);
    layout->addWidget(m_advancedArea);
    layout->addSpacing(8);
    layout->addWidget(buttons);

    // textEdited reports only typing by the user, so the setText calls in updateWindow do not come
    // back as new values.
    connect(m_mainField, &QLineEdit::textEdited, this,
            [this](const QString& text) { setMainText(fieldValue(text)); });
    connect(m_firstField, &QLineEdit::textEdited, this,
            [this](const QString& text) { setFirstText(fieldValue(text)); });
    connect(m_secondField, &QLineEdit::textEdited, this,
            [this](const QString& text) { setSecondText(fieldValue(text)); });
    connect(m_referenceField, &QLineEdit::textEdited, this,
            [this](const QString& text) { setReferenceIdentifier(fieldValue(text)); });
    // toggled also fires when updateWindow sets the box from code. The value is already stored by
    // then, and the comparison stops a second round of notifications.
    connect(m_referenceBox, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_usesReferenceStyle)
            setUsesReferenceStyle(on);
    });
    connect(m_advancedButton, &QPushButton::clicked, this,
            &QYMarkdownAddLinkWindowController::toggleAdvancedArea);
    // The buttons answer through insert and cancel, so a sheet without enough values stays.
    connect(buttons, &QDialogButtonBox::accepted, this, &QYMarkdownAddLinkWindowController::insert);
    connect(buttons, &QDialogButtonBox::rejected, this, &QYMarkdownAddLinkWindowController::cancel);
    // Setters may still be called after the sheet has closed. These nulls make updateWindow and
    // setAdvancedAreaHeight skip widgets that belong to the old dialog.
    connect(dialog, &QDialog::finished, this, [this] {
        m_window = nullptr;
        m_advancedArea = nullptr;
        m_mainField = m_firstField = m_secondField = m_referenceField = nullptr;
        m_labelColumns.clear();
    });
    updateWindow();
}

void QYMarkdownAddLinkWindowController::updateWindow() {
    if (!m_window || !m_mainField)
        return;
    m_mainLabel->setText(m_mainTextLabel);
    m_firstLabel->setText(m_firstTextLabel);
    m_firstField->setPlaceholderText(m_firstTextPlaceholder);
    // The second text is the link's title (shown when the pointer rests on the link) or the
    // image's alternative text; footnotes have none.
    m_secondLabel->setText(m_mode == ImageMode ? tr("Alternative Text") : tr("Tooltip"));
    // The widths are measured after the texts are set. Labels of 60, 90 and 75 give both grids a
    // first column of at least 90, which lines up the main field with the rows below.
    int labelWidth = 0;
    for (QLabel* label : {m_mainLabel, m_firstLabel, m_secondLabel})
        labelWidth = std::max(labelWidth, label->sizeHint().width());
    for (QGridLayout* grid : m_labelColumns)
        grid->setColumnMinimumWidth(0, labelWidth);
    m_advancedButton->setHidden(m_advancedButtonHidden);
    // Fields follow the values without disturbing a field being typed in.
    auto sync = [](QLineEdit* field, const QString& value) {
        // setText would move the cursor to the end and clear the undo history. A null value equals
        // an empty field here, so an unset value leaves an empty field alone.
        if (field->text() != value)
            field->setText(value);
    };
    sync(m_mainField, m_mainText);
    sync(m_firstField, m_firstText);
    sync(m_secondField, m_secondText);
    sync(m_referenceField, m_referenceIdentifier);
    m_referenceBox->setChecked(m_usesReferenceStyle);
    // Disabling the field keeps its identifier, which counts again when the style is switched back
    // on.
    m_referenceField->setEnabled(m_usesReferenceStyle);
    m_insertButton->setEnabled(insertEnabled());
}
