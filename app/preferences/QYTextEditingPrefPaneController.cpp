/*
 * Builds the form of editor settings and ties its controls to the user defaults. Check boxes and
 * number fields are bound directly to a settings key, while the indent method and the font go
 * through handlers of the pane. A font chosen or reset is only written to the settings; an
 * observer on the font key then refreshes the sample and the Reset button, so changes made
 * elsewhere show up too.
 */
#include "app/preferences/QYTextEditingPrefPaneController.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "app/preferences/SettingsBindings.h"
#include "app/preferences/ValueTransformers.h"
#include "editor/TextView/TextViewAdditions.h"
#include "platform/appkit/FontManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace K = UserDefaultsKey;

namespace {
// Stored as item data in the indent menu, so the choice is recognised by number and not by its
// translated title or its position.
constexpr int kSpacesTag = 1;
constexpr int kTabsTag = 2;
} // namespace

QYTextEditingPrefPaneController::QYTextEditingPrefPaneController(QWidget* parent) : QWidget(parent) {
    setObjectName(viewIdentifier());
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    platform::UserDefaults& defaults = settings.userDefaults();

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(40, 24, 40, 24);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    // Shared by the helpers below. addLabel leaves it alone, while addCheck and addField advance
    // it, so a label must be added before the control it stands beside. After "Wrapping:" come
    // three controls: the first shares the label's row and the other two go below it with an empty
    // label column.
    int row = 0;
    auto addLabel = [&](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(label, row, 0);
    };
    // The settings key doubles as the object name, so a box can be found by the setting it
    // controls.
    auto addCheck = [&](const QString& title, QLatin1StringView key) {
        auto* box = new QCheckBox(title, this);
        box->setObjectName(QString(key));
        SettingsBindings::bindCheckBox(box, QString(key), defaults);
        grid->addWidget(box, row++, 1, 1, 2);
        return box;
    };
    // Binds a field to its key and passes on the transform for the typed text. The field also
    // joins m_fields, which is where fieldForKey looks. An empty unit adds no trailing label.
    auto addField = [&](QLatin1StringView key, SettingsBindings::Transform transform, const QString& unit) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QString(key));
        field->setFixedWidth(60);
        field->setAlignment(Qt::AlignRight);
        SettingsBindings::bindLineEdit(field, QString(key), defaults, std::move(transform));
        m_fields.append(field);
        auto* line = new QHBoxLayout();
        line->addWidget(field);
        if (!unit.isEmpty())
            line->addWidget(new QLabel(unit, this));
        line->addStretch(1);
        grid->addLayout(line, row++, 1, 1, 2);
        return field;
    };

    addLabel(QYLocalizedString("Editor font:"));
    m_fontDemoField = new QLabel(this);
    m_fontDemoField->setObjectName(QStringLiteral("fontDemoField"));
    m_fontDemoField->setFrameShape(QFrame::StyledPanel);
    m_fontDemoField->setMinimumWidth(220);
    m_fontDemoField->setContentsMargins(6, 3, 6, 3);
    // The row is not advanced yet, because the font buttons go into column 2 of the same row.
    grid->addWidget(m_fontDemoField, row, 1);
    auto* fontButtons = new QHBoxLayout();
    auto* selectButton = new QPushButton(QYLocalizedString("Select…"), this);
    selectButton->setObjectName(QStringLiteral("selectFontButton"));
    connect(selectButton, &QPushButton::clicked, this, [this] { selectFont(); });
    m_resetFontButton = new QPushButton(QYLocalizedString("Reset"), this);
    m_resetFontButton->setObjectName(QStringLiteral("resetFontButton"));
    connect(m_resetFontButton, &QPushButton::clicked, this, [this] { resetFont(); });
    fontButtons->addWidget(selectButton);
    fontButtons->addWidget(m_resetFontButton);
    grid->addLayout(fontButtons, row++, 2);

    addLabel(QYLocalizedString("Line height:"));
    addField(K::editorLineHeightMultiple, &QYLineHeightValueTransformer::reverseTransformedValue,
             QYLocalizedString("× font size"));

    addLabel(QYLocalizedString("Indent using:"));
    m_indentMethodSelector = new QComboBox(this);
    m_indentMethodSelector->setObjectName(QStringLiteral("indentMethodSelector"));
    m_indentMethodSelector->addItem(QYLocalizedString("Spaces"), kSpacesTag);
    m_indentMethodSelector->addItem(QYLocalizedString("Tabs"), kTabsTag);
    // A stored method other than "Spaces" is shown as Tabs.
    m_indentMethodSelector->setCurrentIndex(
        m_indentMethodSelector->findData(settings.indentMethod() == QLatin1String("Spaces") ? kSpacesTag : kTabsTag));
    // activated fires only when the user picks an item, so setting the initial index in code
    // doesn't write the setting back.
    connect(m_indentMethodSelector, &QComboBox::activated, this,
            [this](int index) { changeIndentMethod(m_indentMethodSelector->itemData(index).toInt()); });
    grid->addWidget(m_indentMethodSelector, row++, 1, Qt::AlignLeft);

    addLabel(QYLocalizedString("Tab width:"));
    addField(K::tabSize, &QYTabWidthValueTransformer::reverseTransformedValue, QYLocalizedString("spaces"));

    addLabel(QYLocalizedString("Wrapping:"));
    addCheck(QYLocalizedString("Wrap lines to editor width"), K::useSoftWrap);
    addCheck(QYLocalizedString("Indent wrapped lines by:"), K::enableWrapIndent);
    addField(K::wrapIndentSize, &QYWrappedIndentValueTransformer::reverseTransformedValue,
             QYLocalizedString("spaces"));

    addLabel(QYLocalizedString("Display:"));
    addCheck(QYLocalizedString("Show invisible characters"), K::showInvisibles);
    addCheck(QYLocalizedString("Highlight current line"), K::highlightCurrentLine);
    addCheck(QYLocalizedString("Detect links automatically"), K::automaticLinkDetection);
    addLabel(QYLocalizedString("Pasting:"));
    addCheck(QYLocalizedString("Format code when pasting"), K::automaticFormatWhenPasting);
    // By now row is the first free one. Giving it and column 3 the stretch makes them take up
    // spare space, which keeps the controls together at the top left.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(3, 1);

    // Both are called once for the starting state; the observer below repeats the pair when the
    // stored font changes.
    updateDemoField();
    updateResetFontButton();
    m_fontObservation = defaults.addObserver(K::editorFont, [this](const QString&) {
        updateDemoField();
        updateResetFontButton();
    });
}

QYTextEditingPrefPaneController::~QYTextEditingPrefPaneController() = default;

QString QYTextEditingPrefPaneController::toolbarItemLabel() const {
    return QYLocalizedString("Text Editing");
}

QIcon QYTextEditingPrefPaneController::toolbarItemImage() const {
    return SymbolImage::icon(QStringLiteral("square.and.pencil"), palette().color(QPalette::WindowText));
}

// Searches the number fields only. The key of a check box, or an unknown key, gives nullptr, so
// callers must check the result.
QLineEdit* QYTextEditingPrefPaneController::fieldForKey(const QString& key) const {
    for (QLineEdit* field : m_fields) {
        if (field->objectName() == key)
            return field;
    }
    return nullptr;
}

// Translates a menu tag into the stored string. A tag that is neither of the two leaves the
// setting as it is.
void QYTextEditingPrefPaneController::changeIndentMethod(int tag) {
    if (tag == kSpacesTag)
        QYUserDefaults::standardUserDefaults().setIndentMethod(QStringLiteral("Spaces"));
    else if (tag == kTabsTag)
        QYUserDefaults::standardUserDefaults().setIndentMethod(QStringLiteral("Tabs"));
}

// The font manager is shared, so the target is set again on each call, before the panel opens. The
// callback captures nothing and so doesn't depend on this pane still existing. It keeps only the
// family and the point size; a weight or style picked in the panel is not stored. The current font
// is preselected so that the panel starts from it.
void QYTextEditingPrefPaneController::selectFont(QObject*) {
    platform::FontManager& manager = platform::FontManager::shared();
    manager.setTarget([](const QFont& font) {
        QYUserDefaults::standardUserDefaults().setEditorFont(FontDescriptor{font.family(), font.pointSizeF()});
    });
    manager.setSelectedFont(editorFont(QYUserDefaults::standardUserDefaults().editorFont()), false);
    manager.orderFrontFontPanel(window());
}

// Passes no font instead of a particular one. The sample and the button are not touched here,
// since the observer on the font key updates them.
void QYTextEditingPrefPaneController::resetFont(QObject*) {
    QYUserDefaults::standardUserDefaults().setEditorFont(std::nullopt);
}

void QYTextEditingPrefPaneController::updateDemoField() {
    const FontDescriptor stored = QYUserDefaults::standardUserDefaults().editorFont();
    const QFont font = editorFont(stored);
    m_fontDemoField->setText(
        QYLocalizedString("%1, %2").arg(font.family()).arg(QString::number(font.pointSizeF(), 'f', 0)));
    m_fontDemoField->setFont(font);
}

// Looks for raw data under the key because editorFont() returns a descriptor whether or not one
// was stored, and so can't tell a chosen font from the default. With nothing stored there is
// nothing to reset, and the button is disabled.
void QYTextEditingPrefPaneController::updateResetFontButton() {
    m_resetFontButton->setEnabled(
        QYUserDefaults::standardUserDefaults().userDefaults().dataForKey(K::editorFont).has_value());
}
