/*
 * Shows a predicate as a tree of rows and builds a predicate back from that tree. setPredicate
 * reads recursively into a new root row, asks the row templates which condition row fits a
 * comparison, and swaps the new tree in once the whole of it could be read. A condition row works
 * from one PredicateRowState: user edits go from the widgets into the state, showState goes the
 * other way, and m_updating keeps the second from being taken for the first. predicate walks the
 * rows in layout order, and changes are announced through the editor's predicateChanged signal.
 */
#include "browser/UI/QYPredicateEditor.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>

#include <limits>

using platform::Predicate;
using Templates = QList<std::shared_ptr<QYPredicateEditorRowTemplate>>;

namespace {

// Applies twice to a nested group, once in the parent's child layout and once in the group's own
// margin. Conditions of the root start at 24, a group inside the root at 48 and that group's
// conditions at 72, before the row margin of 4.
constexpr int Indentation = 24;

QToolButton* makeButton(QWidget* parent, const QString& text, const QString& name) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setObjectName(name);
    button->setFixedSize(22, 22);
    button->setAutoRaise(false);
    return button;
}

} // namespace

// ===== The editor =====

QYPredicateEditor::QYPredicateEditor(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The stretch stays last and takes the spare height, so a root inserted at index 0 sits at the
    // top.
    m_layout->addStretch(1);
    // Gives the editor a root from the start; predicate, conditionRows and numberOfRows use m_root
    // without a null test.
    setPredicate(Predicate::orPredicate({Predicate::comparison(
        QStringLiteral("title"), Predicate::Operator::Contains,
        platform::PredicateConstant::fromString(QString()),
        Predicate::Option::CaseInsensitive | Predicate::Option::DiacriticInsensitive)}));
}

// The new tree is completed before the current one is touched, so a failed read discards just the
// new one. Rows added during the read already emit predicateChanged while m_root is still the
// previous tree; after the emit at the end, predicate() returns the new value.
bool QYPredicateEditor::setPredicate(const Predicate& predicate) {
    const Predicate compound = predicate.isCompound() ? predicate : Predicate::orPredicate({predicate});
    auto* root = new CompoundRow(this, nullptr, this);
    if (!root->read(compound)) {
        delete root;
        return false;
    }
    // Deletion is deferred because the call can come from a signal of a row in the old tree, which
    // has to outlive its own handler. Hiding takes it off the screen until then.
    if (m_root) {
        m_layout->removeWidget(m_root);
        m_root->deleteLater();
        m_root->hide();
    }
    m_root = root;
    m_layout->insertWidget(0, m_root);
    // The calls made during the read looked at the previous root, or at none the first time, so
    // the new rows get their button states here, once m_root points at them.
    m_root->updateRemoveButtons();
    emit predicateChanged();
    return true;
}

Predicate QYPredicateEditor::predicate() const {
    return m_root->predicate();
}

QList<QYPredicateEditor::ConditionRow*> QYPredicateEditor::conditionRows() const {
    QList<ConditionRow*> rows;
    std::function<void(CompoundRow*)> walk = [&](CompoundRow* compound) {
        for (QWidget* child : compound->childRows()) {
            if (auto* condition = qobject_cast<ConditionRow*>(child))
                rows.append(condition);
            else if (auto* nested = qobject_cast<CompoundRow*>(child))
                walk(nested);
        }
    };
    walk(m_root);
    return rows;
}

int QYPredicateEditor::numberOfRows() const {
    // Starts at 1 for the root, which is nobody's child. A root with two conditions and a group of
    // one condition gives 1 + 3 + 1 = 5.
    int count = 1;
    std::function<void(CompoundRow*)> walk = [&](CompoundRow* compound) {
        for (QWidget* child : compound->childRows()) {
            ++count;
            if (auto* nested = qobject_cast<CompoundRow*>(child))
                walk(nested);
        }
    };
    walk(m_root);
    return count;
}

// ===== Compound rows =====

QYPredicateEditor::CompoundRow::CompoundRow(QYPredicateEditor* editor, CompoundRow* parentRow,
                                            QWidget* parent)
    : QWidget(parent), m_editor(editor), m_parentRow(parentRow), m_kind(new QComboBox(this)),
      m_add(makeButton(this, QStringLiteral("+"), QStringLiteral("addButton"))),
      m_remove(makeButton(this, QStringLiteral("−"), QStringLiteral("removeButton"))),
      m_children(new QVBoxLayout()) {
    m_kind->setObjectName(QStringLiteral("compoundKind"));
    // "%[All]@ of the following are true": the popup shows the word, the label the rest.
    m_kind->addItem(QYLocalizedString("All"));
    m_kind->addItem(QYLocalizedString("Any"));
    m_kind->addItem(QYLocalizedString("None"));
    // Set before the signal is connected, so a new row reports no change for it. read and
    // predicate both depend on the positions of these three items.
    m_kind->setCurrentIndex(1);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(4, 3, 4, 3);
    header->addWidget(m_kind);
    header->addWidget(new QLabel(QYLocalizedString("of the following are true"), this));
    header->addStretch(1);
    header->addWidget(m_remove);
    header->addWidget(m_add);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(parentRow ? Indentation : 0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    m_children->setContentsMargins(Indentation, 0, 0, 0);
    m_children->setSpacing(0);
    layout->addLayout(m_children);
    // The root has no parent row that could take it out, so its remove button stays hidden.
    m_remove->setVisible(parentRow != nullptr);
    auto* addMenu = new QMenu(m_add);
    addMenu->addAction(QYLocalizedString("Add Condition"), this, [this] { addConditionRow(); });
    // The group made here starts empty, unlike the one from an Alt click on a condition's add
    // button, which gets a first condition.
    addMenu->addAction(QYLocalizedString("Add Group"), this, [this] { addCompoundRow(); });
    m_add->setMenu(addMenu);
    m_add->setPopupMode(QToolButton::InstantPopup);
    connect(m_kind, &QComboBox::currentIndexChanged, m_editor, &QYPredicateEditor::predicateChanged);
    connect(m_remove, &QToolButton::clicked, this, [this] {
        if (m_parentRow)
            m_parentRow->removeChildRow(this);
    });
}

// Appends to the rows already present, so it expects a newly made row. On false the row is left
// partly filled, and the failure passes up through the recursion to setPredicate, which deletes
// the whole new tree.
bool QYPredicateEditor::CompoundRow::read(const Predicate& predicate) {
    QList<Predicate> children;
    switch (predicate.kind()) {
    case Predicate::Kind::And:
        m_kind->setCurrentIndex(0);
        children = predicate.subpredicates();
        break;
    case Predicate::Kind::Or:
        m_kind->setCurrentIndex(1);
        children = predicate.subpredicates();
        break;
    case Predicate::Kind::Not: {
        m_kind->setCurrentIndex(2);
        // NOT (a OR b) becomes None with the rows a and b. Another inner predicate becomes the
        // single child: NOT (a AND b) shows as None holding an All group, and NOT a is later
        // written as NOT of an OR around a, which means the same.
        const Predicate inner = predicate.subpredicates().value(0);
        children = inner.kind() == Predicate::Kind::Or ? inner.subpredicates() : QList<Predicate>{inner};
        break;
    }
    default:
        return false;
    }
    for (const Predicate& child : children) {
        if (child.isCompound()) {
            if (!addCompoundRow()->read(child))
                return false;
            continue;
        }
        const int templateIndex = QYPredicateEditorRows::templateIndexForPredicate(child);
        if (templateIndex < 0)
            return false;
        // The row is created with the default title state; its read then replaces that state and
        // marks it unedited, so the stored comparison comes back unchanged until the user touches
        // the row.
        addConditionRow()->read(child, templateIndex);
    }
    return true;
}

// Collects the children in layout order, so the conditions are written in the order shown. A group
// without rows gives a compound with an empty list.
Predicate QYPredicateEditor::CompoundRow::predicate() const {
    QList<Predicate> children;
    for (QWidget* child : childRows()) {
        if (auto* condition = qobject_cast<ConditionRow*>(child))
            children.append(condition->predicate());
        else if (auto* nested = qobject_cast<CompoundRow*>(child))
            children.append(nested->predicate());
    }
    switch (m_kind->currentIndex()) {
    case 0:
        return Predicate::andPredicate(children);
    case 2:
        return Predicate::notPredicate(Predicate::orPredicate(children));
    default:
        return Predicate::orPredicate(children);
    }
}

// Asks the layout rather than the QObject children: the layout has the display order, and a row
// taken out by removeChildRow is gone from it at once, although its deletion comes later.
QList<QWidget*> QYPredicateEditor::CompoundRow::childRows() const {
    QList<QWidget*> rows;
    for (int i = 0; i < m_children->count(); ++i)
        if (QWidget* widget = m_children->itemAt(i)->widget())
            rows.append(widget);
    return rows;
}

// A negative position appends. The row has to be in the layout before the buttons are updated and
// the signal goes out, since both the count of conditions and predicate() read the layout.
QYPredicateEditor::ConditionRow* QYPredicateEditor::CompoundRow::addConditionRow(int position) {
    auto* row = new ConditionRow(m_editor, this, this);
    m_children->insertWidget(position < 0 ? m_children->count() : position, row);
    updateRemoveButtons();
    emit m_editor->predicateChanged();
    return row;
}

QYPredicateEditor::CompoundRow* QYPredicateEditor::CompoundRow::addCompoundRow(int position) {
    auto* row = new CompoundRow(m_editor, this, this);
    m_children->insertWidget(position < 0 ? m_children->count() : position, row);
    updateRemoveButtons();
    emit m_editor->predicateChanged();
    return row;
}

// Reached from the clicked signal of a button inside the row, so the row may not be deleted until
// that signal has returned.
void QYPredicateEditor::CompoundRow::removeChildRow(QWidget* row) {
    m_children->removeWidget(row);
    row->hide();
    row->deleteLater();
    updateRemoveButtons();
    emit m_editor->predicateChanged();
}

// Counts conditions over the whole editor, not just this group, because adding or removing one
// here can change the button of a row elsewhere. With two conditions both buttons are enabled;
// with one left, its button is disabled. There is no root yet while the first tree is built.
void QYPredicateEditor::CompoundRow::updateRemoveButtons() {
    // The editor always keeps one condition.
    const QList<ConditionRow*> rows =
        m_editor->rootRow() ? m_editor->conditionRows() : QList<ConditionRow*>();
    for (ConditionRow* row : rows)
        row->removeButton()->setEnabled(rows.size() > 1);
}

// ===== Condition rows =====

QYPredicateEditor::ConditionRow::ConditionRow(QYPredicateEditor* editor, CompoundRow* parentRow,
                                              QWidget* parent)
    : QWidget(parent), m_editor(editor), m_parentRow(parentRow), m_key(new QComboBox(this)),
      m_operator(new QComboBox(this)), m_values(new QStackedWidget(this)), m_text(new QLineEdit(this)),
      m_number(new QSpinBox(this)), m_date(new QDateTimeEdit(this)), m_constant(new QComboBox(this)),
      m_relative(new QWidget(this)), m_count(new QSpinBox(m_relative)), m_unit(new QComboBox(m_relative)),
      m_add(makeButton(this, QStringLiteral("+"), QStringLiteral("addButton"))),
      m_remove(makeButton(this, QStringLiteral("−"), QStringLiteral("removeButton"))) {
    m_key->setObjectName(QStringLiteral("keyPopUp"));
    m_operator->setObjectName(QStringLiteral("operatorPopUp"));
    m_operator->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_key->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The key popup: every template's key paths once, in the templates' order, with their
    // separators.
    const Templates& templates = QYPredicateEditorRows::standardTemplates();
    // The two date templates have the same key paths, so the later one adds nothing here and its
    // operators join the first one's in rebuildOperators.
    QStringList seen;
    for (const auto& rowTemplate : templates) {
        QStringList keys;
        for (const QString& key : rowTemplate->keyPaths())
            if (!seen.contains(key))
                keys.append(key);
        if (keys.isEmpty())
            continue;
        seen += keys;
        for (const QString& item : QYPredicateEditorRowTemplate::separatedItems(
                 keys, rowTemplate->firstItemIndexBeforeSeperators())) {
            if (item.isEmpty())
                m_key->insertSeparator(m_key->count());
            else
                m_key->addItem(QYPredicateEditorRows::displayNameForKeyPath(item), item);
        }
    }
    // A QSpinBox accepts 0 to 99 by default, and showState's setValue would clamp a stored count
    // outside that range.
    m_number->setRange(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    m_count->setRange(0, std::numeric_limits<qint32>::max());
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    // The units go in by position, so the popup index is the state's unitIndex.
    for (const QYDateRelativeRowTemplate::Unit& unit : QYDateRelativeRowTemplate::availableUnits())
        m_unit->addItem(QYLocalizedString(unit.name.toUtf8().constData()));
    auto* relativeLayout = new QHBoxLayout(m_relative);
    relativeLayout->setContentsMargins(0, 0, 0, 0);
    relativeLayout->addWidget(m_count, 1);
    relativeLayout->addWidget(m_unit);
    for (QWidget* value : {static_cast<QWidget*>(m_text), static_cast<QWidget*>(m_number),
                           static_cast<QWidget*>(m_date), static_cast<QWidget*>(m_constant), m_relative})
        m_values->addWidget(value);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 3, 4, 3);
    layout->addWidget(m_key);
    layout->addWidget(m_operator);
    layout->addWidget(m_values, 1);
    layout->addWidget(m_remove);
    layout->addWidget(m_add);

    connect(m_key, &QComboBox::currentIndexChanged, this, [this] {
        if (m_updating)
            return;
        chooseKeyPath(m_key->currentData().toString());
    });
    // The item data holds the template index as x and the operator index within that template as
    // y.
    connect(m_operator, &QComboBox::currentIndexChanged, this, [this] {
        if (m_updating)
            return;
        const QPoint choice = m_operator->currentData().toPoint();
        // Date operators come from two templates. Going from "is later than" to "is in the last"
        // moves from template 5 to 6, whose value is a count instead of a date, so the state
        // starts afresh with the same key. Within one template the value is kept.
        if (choice.x() != m_state.templateIndex) {
            const QString key = m_state.keyPath;
            m_state = QYPredicateEditorRows::standardTemplates()[choice.x()]->defaultState(choice.x(), key);
        }
        m_state.operatorIndex = choice.y();
        showState();
        edited();
    });
    // textEdited fires for typing but not for setText, so this handler needs no m_updating test;
    // the value signals below also fire when showState sets them.
    connect(m_text, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.value = text;
        edited();
    });
    connect(m_number, &QSpinBox::valueChanged, this, [this](int value) {
        if (!m_updating) {
            m_state.value = value;
            edited();
        }
    });
    connect(m_count, &QSpinBox::valueChanged, this, [this](int value) {
        if (!m_updating) {
            m_state.value = value;
            edited();
        }
    });
    connect(m_unit, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_updating) {
            m_state.unitIndex = index;
            edited();
        }
    });
    connect(m_date, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& date) {
        if (!m_updating) {
            m_state.value = date;
            edited();
        }
    });
    connect(m_constant, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_updating) {
            // Stores the item data, which is the untranslated constant such as "Yes", because the
            // label depends on the language.
            m_state.value = m_constant->currentData().toString();
            edited();
        }
    });
    connect(m_remove, &QToolButton::clicked, this, [this] { m_parentRow->removeChildRow(this); });
    connect(m_add, &QToolButton::clicked, this, [this] {
        // Puts the new row directly below this one: from index 2 it goes to position 3.
        const int position = int(m_parentRow->childRows().indexOf(this)) + 1;
        // Alt adds a nested group, as the platform's editor does.
        if (QApplication::keyboardModifiers() & Qt::AltModifier)
            m_parentRow->addCompoundRow(position)->addConditionRow();
        else
            m_parentRow->addConditionRow(position);
    });
    // Comes last because it fills the operator popup and the value widgets, which must exist by
    // then.
    chooseKeyPath(QStringLiteral("title"));
    m_state.edited = true;
}

// A negative index falls back to the first template, so there is a template to ask in that case
// too. The index must stay below the number of templates.
const QYPredicateEditorRowTemplate& QYPredicateEditor::ConditionRow::rowTemplate() const {
    return *QYPredicateEditorRows::standardTemplates()[std::max(0, m_state.templateIndex)];
}

// Needs an index from templateIndexForPredicate that is not negative. The state is built anew so
// that nothing of the default row remains, and the template index is set here because the
// template's setPredicate does not fill it in. edited() is not called, which keeps the original
// predicate in force.
void QYPredicateEditor::ConditionRow::read(const Predicate& predicate, int templateIndex) {
    m_state = PredicateRowState();
    m_state.templateIndex = templateIndex;
    QYPredicateEditorRows::standardTemplates()[templateIndex]->setPredicate(predicate, m_state);
    rebuildOperators();
    showState();
}

Predicate QYPredicateEditor::ConditionRow::predicate() const {
    return rowTemplate().predicateWithState(m_state);
}

// The first template with the key wins, so a date key starts as a plain date comparison and not a
// relative one. The previous operator and value are dropped, since they may not fit the new key.
// An unknown key leaves the state's key and value as they were.
void QYPredicateEditor::ConditionRow::chooseKeyPath(const QString& keyPath) {
    const Templates& templates = QYPredicateEditorRows::standardTemplates();
    for (int i = 0; i < templates.size(); ++i)
        if (templates[i]->keyPaths().contains(keyPath)) {
            m_state = templates[i]->defaultState(i, keyPath);
            break;
        }
    rebuildOperators();
    showState();
    edited();
}

void QYPredicateEditor::ConditionRow::chooseOperator(const QString& operatorTitle) {
    for (int i = 0; i < m_operator->count(); ++i) {
        const QPoint choice = m_operator->itemData(i).toPoint();
        // Separators carry no data, and their empty variant would turn into the point (0, 0), the
        // "is" of the first template. The comparison uses the stored title, not the label shown.
        // Setting the index then runs the same handler as a user's choice.
        if (m_operator->itemData(i).isValid() &&
            QYPredicateEditorRows::standardTemplates()[choice.x()]->operators()[choice.y()].title ==
                operatorTitle) {
            m_operator->setCurrentIndex(i);
            return;
        }
    }
}

// Gathers the operators of each template that has the key. A date key gets six comparisons and
// then the two relative ones. Clearing and filling change the current index, so m_updating is set
// to keep the operator handler out.
void QYPredicateEditor::ConditionRow::rebuildOperators() {
    m_updating = true;
    m_operator->clear();
    const Templates& templates = QYPredicateEditorRows::standardTemplates();
    const bool date = QYPredicateEditorRows::isDateKeyPath(m_state.keyPath);
    for (int t = 0; t < templates.size(); ++t) {
        if (!templates[t]->keyPaths().contains(m_state.keyPath))
            continue;
        QStringList titles;
        for (const auto& entry : templates[t]->operators())
            titles.append(entry.title);
        // Counts real entries without the separators, so it matches the template's operator list.
        // For a date, "is less than" is at popup index 3, after a separator, but carries the point
        // (5, 2).
        int operatorIndex = 0;
        for (const QString& item : QYPredicateEditorRowTemplate::separatedItems(
                 titles, templates[t]->secondItemIndexBeforeSeperators())) {
            if (item.isEmpty()) {
                m_operator->insertSeparator(m_operator->count());
                continue;
            }
            m_operator->addItem(QYPredicateEditorRows::displayNameForOperator(item, date),
                                QPoint(t, operatorIndex++));
        }
    }
    m_updating = false;
}

// Expects the operator popup to be filled for the current key already, since it looks the operator
// up by its point. The setters fire the widgets' change signals, and m_updating keeps those from
// writing back into the state and marking it edited.
void QYPredicateEditor::ConditionRow::showState() {
    m_updating = true;
    m_key->setCurrentIndex(m_key->findData(m_state.keyPath));
    m_operator->setCurrentIndex(m_operator->findData(QPoint(m_state.templateIndex, m_state.operatorIndex)));
    const QYPredicateEditorRowTemplate& current = rowTemplate();
    using R = QYPredicateEditorRowTemplate::RightType;
    switch (current.rightType()) {
    case R::Text:
        m_text->setText(m_state.value.toString());
        m_values->setCurrentWidget(m_text);
        break;
    case R::Integer:
        m_number->setValue(m_state.value.toInt());
        m_values->setCurrentWidget(m_number);
        break;
    case R::Date:
        // The state may hold a UTC time, as the default one does; the field shows and edits local
        // time.
        m_date->setDateTime(m_state.value.toDateTime().toLocalTime());
        m_values->setCurrentWidget(m_date);
        break;
    case R::Constants:
        // Refilled at each call because the choices belong to the template. A value that is not
        // among them selects the first.
        m_constant->clear();
        for (const QString& constant : current.constants())
            m_constant->addItem(QYLocalizedString(constant.toUtf8().constData()), constant);
        m_constant->setCurrentIndex(std::max(0, m_constant->findData(m_state.value.toString())));
        m_values->setCurrentWidget(m_constant);
        break;
    case R::RelativeDate:
        m_count->setValue(m_state.value.toInt());
        m_unit->setCurrentIndex(m_state.unitIndex);
        m_values->setCurrentWidget(m_relative);
        break;
    }
    m_updating = false;
}

void QYPredicateEditor::ConditionRow::edited() {
    if (m_updating)
        return;
    // From here on, predicate() builds a new comparison from the state instead of returning the
    // one that was read.
    m_state.edited = true;
    emit m_editor->predicateChanged();
}
