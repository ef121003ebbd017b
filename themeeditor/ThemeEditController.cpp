/*
 * Edits one theme through colour wells, check boxes and a token-type tree, and posts theme changes
 * so that previews follow. The managed theme is the shared state: an action handler writes the new
 * value to it, marks the changes, refreshes the controls that depend on it and announces last.
 * Loading runs the other way, from the theme into the controls, and announces nothing. The model,
 * the cells and the keys stored on the controls all refer to one LexicalClass tree. The list and
 * the advanced sheet need view() to have run; setTheme works before that and then changes stored
 * state only.
 */
#include "themeeditor/ThemeEditController.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "services/AnalyticsManager.h"
#include "themeeditor/ThemeEditAdvancedWindowController.h"
#include "themeeditor/ThemeEditOutlineCellView.h"
#include "themeeditor/ThemeEditorColorWell.h"
#include "themes/LexicalClass.h"
#include "themes/MutableTheme.h"
#include "themes/ThemeManager.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Gives the form of a token key under which hasOwnColor searches the theme's syntaxColors.
// "Literal.String.Doc" becomes "String.Doc" and "Literal.Number" becomes "Number", while a key
// such as "Keyword" passes through unchanged.
QString normalizedKey(QString key) {
    key.replace(QStringLiteral("Literal.Number"), QStringLiteral("Number"));
    key.replace(QStringLiteral("Literal.String"), QStringLiteral("String"));
    return key;
}

// The quaternary label colour: what a row shows without a theme.
ThemeColor quaternaryLabelColor() {
    return ThemeColor::calibratedWhite(0, 0.1);
}

// The cells are widgets on the rows; the delegate leaves the row's text to them.
class CellBackgroundDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Empty on purpose: any text drawn here would show up behind the cell widget of the same row.
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
    // The view uses uniform row heights, so this one fixed height of 24 sets the height of all
    // rows, whatever the cells ask for.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(200, 24); }
};

} // namespace

// The token-type tree as an item model: one column, items are LexicalClass nodes.
class ThemeEditController::OutlineModel : public QAbstractItemModel {
public:
    OutlineModel(ThemeEditController* editor) : QAbstractItemModel(editor), m_editor(editor) {}

    // An invalid index stands for the invisible root, so the top-level rows are the root's
    // children.
    LexicalClass* node(const QModelIndex& index) const {
        return index.isValid() ? static_cast<LexicalClass*>(index.internalPointer())
                               : m_editor->rootLexicalClass();
    }
    // Finds a node's row by searching its parent's children. The root has no parent and yields the
    // invalid index, which is also how parent() reports a top-level row: its parent is the root,
    // so the result is {}.
    QModelIndex indexOf(LexicalClass* node) const {
        if (!node || !node->parent())
            return {};
        const auto& siblings = node->parent()->children();
        for (size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i].get() == node)
                return createIndex(int(i), 0, node);
        return {};
    }
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        LexicalClass* p = node(parent);
        if (column != 0 || row < 0 || size_t(row) >= p->children().size())
            return {};
        return createIndex(row, 0, p->children()[size_t(row)].get());
    }
    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid())
            return {};
        return indexOf(node(child)->parent());
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        // Only column 0 has children, by Qt's convention for trees. The invalid index has column
        // -1 and so still gets the root's row count.
        if (parent.column() > 0)
            return 0;
        return int(node(parent)->children().size());
    }
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    // The display text is still needed although the delegate paints nothing, because the view's
    // keyboard search and accessibility read it from the model.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        LexicalClass* n = node(index);
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return n->displayName();
        if (role == Qt::ToolTipRole)
            return n->key();
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    // Reports changed data instead of resetting the model, since a reset would cost the view its
    // index widgets and its expanded rows. With 5 top-level rows it covers rows 0 to 4; with none
    // it stays silent, as there would be no valid index to name.
    void refresh() {
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
    }

private:
    ThemeEditController* m_editor;
};

// The list: a selected row is filled with the theme's current-line colour.
class ThemeEditController::OutlineView : public QTreeView {
public:
    OutlineView(ThemeEditController* editor) : m_editor(editor) {}

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        ThemeEditOutlineRowView row;
        row.setHighlightColor(m_editor->rowHighlightColor());
        if (selectionModel() && selectionModel()->isSelected(index)) {
            // Starts at x 0 and spans the whole viewport, so the fill also covers the indentation
            // to the left of a nested row.
            const QRect rect(0, option.rect.top(), viewport()->width(), option.rect.height());
            // If drawSelection returns false, the row falls through to the stock drawing below
            // with its selected state intact.
            if (row.drawSelection(painter, rect)) {
                QStyleOptionViewItem plain = option;
                plain.state &= ~QStyle::State_Selected;
                QTreeView::drawRow(painter, plain, index);
                return;
            }
        }
        QTreeView::drawRow(painter, option, index);
    }

private:
    ThemeEditController* m_editor;
};

ThemeEditController::ThemeEditController(ThemeManager& manager, QObject* parent)
    : ThemeProvider(parent), m_manager(manager) {
    // The three default runners can be replaced through the setters. This one blocks until the
    // alert is closed and returns the response AlertQuillery works out, not the value of exec().
    m_alertRunner = [](QMessageBox* alert) {
        alert->setWindowModality(Qt::WindowModal);
        alert->exec();
        return AlertQuillery::alertResponse(alert);
    };
    // The value of exec() is passed on unchanged, because showAdvancedSettings compares it with
    // AbortResponse.
    m_sheetRunner = [](QDialog* sheet) {
        sheet->setWindowModality(Qt::WindowModal);
        return sheet->exec();
    };
    m_eventTracker = [](const QString& name, const QString& description) {
        AnalyticsManager::shared().track(name, description);
    };
}

ThemeEditController::~ThemeEditController() {
    // Signs off only while this editor is still the registered one, so that another editor that
    // has taken over stays in place.
    if (m_manager.editController() == this)
        m_manager.setEditController(nullptr);
    // The view goes first, while the token-type nodes its model indexes point to still exist. Both
    // pointers are QPointers: if a parent window has already deleted the view or the sheet, the
    // pointer is null and the delete does nothing.
    delete m_view;
    delete m_advancedController;
}

// Builds the tree on first use and then keeps it for the editor's lifetime. It must not be
// replaced while the list exists, because model indexes and m_cells hold raw pointers to its
// nodes.
LexicalClass* ThemeEditController::rootLexicalClass() {
    if (!m_rootLexicalClass)
        m_rootLexicalClass = std::make_unique<LexicalClass>(QStringLiteral("Root"), nullptr, this);
    return m_rootLexicalClass.get();
}

// Created without a parent, hence the delete in the destructor. If the window that later adopts
// the sheet deletes it, the QPointer turns null and the next call makes a new one.
ThemeEditAdvancedWindowController* ThemeEditController::advancedController() {
    if (!m_advancedController)
        m_advancedController = new ThemeEditAdvancedWindowController(m_manager);
    return m_advancedController;
}

QWidget* ThemeEditController::view() {
    if (m_view)
        return m_view;
    auto* view = new QWidget();
    view->setObjectName(QStringLiteral("ThemeEditController"));
    m_view = view;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);

    m_colorsBox = new QFrame(view);
    m_colorsBox->setObjectName(QStringLiteral("colorsBox"));
    m_colorsBox->setFrameShape(QFrame::StyledPanel);
    m_colorsBox->setAutoFillBackground(true);
    auto* grid = new QGridLayout(m_colorsBox);
    // Places a well and its label in two neighbouring grid columns. Logical column 1 gives grid
    // columns 2 for the well and 3 for the label.
    auto addWell = [&](int row, int column, const char* title) {
        auto* well = new ThemeEditorColorWell(m_colorsBox);
        well->setAccessibleName(QYLocalizedString(title));
        well->setFixedSize(52, 26);
        auto* label = new QLabel(QYLocalizedString(title), m_colorsBox);
        label->setBuddy(well);
        grid->addWidget(well, row, column * 2);
        grid->addWidget(label, row, column * 2 + 1);
        connect(well, &ThemeEditorColorWell::valueChanged, this,
                [this, well] { themeColorWellValueDidChange(well); });
        return well;
    };
    m_backgroundColorWell = addWell(0, 0, "Background");
    m_foregroundColorWell = addWell(0, 1, "Foreground");
    m_currentLineColorWell = addWell(1, 0, "Current Line");
    m_selectionColorWell = addWell(1, 1, "Selection");
    // The last label column takes the spare width, which keeps the wells and labels together on
    // the left.
    grid->setColumnStretch(3, 1);
    layout->addWidget(m_colorsBox);

    // The model belongs to the editor, not to the tree view, since setModel does not transfer
    // ownership.
    m_model = new OutlineModel(this);
    auto* outline = new OutlineView(this);
    m_outlineView = outline;
    outline->setParent(view);
    outline->setObjectName(QStringLiteral("ThemeEditOutline"));
    outline->setAccessibleName(QYLocalizedString("Syntax Colors"));
    outline->setHeaderHidden(true);
    outline->setUniformRowHeights(true);
    outline->setItemDelegate(new CellBackgroundDelegate(outline));
    outline->setModel(m_model);
    outline->setSelectionMode(QAbstractItemView::SingleSelection);
    // outlineViewDoubleAction does the toggling. With the built-in behaviour also on, one double
    // click would toggle the row twice and leave it as it was.
    outline->setExpandsOnDoubleClick(false);
    outline->setAutoFillBackground(true);
    outline->viewport()->setAutoFillBackground(true);
    connect(outline, &QTreeView::doubleClicked, this, &ThemeEditController::outlineViewDoubleAction);
    // Cells for child rows are made when their parent is expanded; the top-level rows get theirs
    // from the makeCells call at the end of this method.
    connect(outline, &QTreeView::expanded, this, [this](const QModelIndex& index) { makeCells(index); });
    layout->addWidget(outline, 1);

    auto* options = new QHBoxLayout();
    m_vibrancyCheckbox = new QCheckBox(QYLocalizedString("Translucent sidebar"), view);
    m_tintingCheckbox = new QCheckBox(QYLocalizedString("Tint sidebar icons"), view);
    m_advancedButton = new QPushButton(QYLocalizedString("Advanced…"), view);
    m_advancedButton->setObjectName(QStringLiteral("showAdvancedSettings"));
    options->addWidget(m_vibrancyCheckbox);
    options->addWidget(m_tintingCheckbox);
    options->addStretch(1);
    options->addWidget(m_advancedButton);
    layout->addLayout(options);
    // Listens to clicked and not toggled, because setChecked does not emit clicked. Loading a
    // theme can therefore set the box without counting as an edit.
    connect(m_vibrancyCheckbox, &QCheckBox::clicked, this, [this](bool on) {
        m_allowsSidebarVibrancy = on;
        themeOptionCheckboxValueDidChange();
    });
    connect(m_tintingCheckbox, &QCheckBox::clicked, this, [this](bool on) {
        m_allowsSidebarIconTinting = on;
        themeOptionCheckboxValueDidChange();
    });
    connect(m_advancedButton, &QPushButton::clicked, this, &ThemeEditController::showAdvancedSettings);

    // Set-up: the manager asks this editor for the current theme from now on.
    m_manager.setEditController(this);
    m_backgroundColorWell->setAllowsTransparency(false);
    m_foregroundColorWell->setAllowsTransparency(false);
    makeCells({});
    // Passes the stored state on to the new controls. The value is the same, so isEnabledChanged
    // is not emitted. This and the next call take a non-null m_view to mean that the controls
    // exist, so they have to come after all of them are built.
    setIsEnabled(m_isEnabled);
    updateBackgroundColors(m_manager.currentTheme());
    return view;
}

// Makes the missing cells for the direct children of one row. Nodes already in m_cells are
// skipped, so collapsing and expanding a row again keeps its existing widgets.
void ThemeEditController::makeCells(const QModelIndex& parent) {
    if (!m_outlineView)
        return;
    const int rows = m_model->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m_model->index(row, 0, parent);
        LexicalClass* node = m_model->node(index);
        if (m_cells.contains(node))
            continue;
        auto* cell = new ThemeEditOutlineCellView();
        cell->setObjectName(node->key());
        cell->checkbox()->setAccessibleName(node->displayName());
        cell->colorWell()->setAccessibleName(node->displayName());
        // The view takes ownership of the cell here; m_cells only keeps a pointer for later
        // reloads.
        m_outlineView->setIndexWidget(index, cell);
        m_cells.insert(node, cell);
        configureCell(cell, node);
    }
}

ThemeEditOutlineCellView* ThemeEditController::cellForKey(const QString& key) {
    view();
    const QModelIndex index = itemForPersistentObject(key);
    if (!index.isValid())
        return nullptr;
    // Makes the cells of the row and its siblings without expanding the parent, so a cell can be
    // had for a row that is not on screen.
    makeCells(index.parent());
    return m_cells.value(m_model->node(index));
}

// The colour a row shows, whether or not the theme has an entry for exactly this token type.
ThemeColor ThemeEditController::effectiveColor(LexicalClass* lexicalClass) const {
    const std::shared_ptr<MutableTheme> theme = lexicalClass->theme();
    return theme ? theme->colorForLexicalClass(lexicalClass->key()) : quaternaryLabelColor();
}

bool ThemeEditController::hasOwnColor(LexicalClass* lexicalClass) const {
    const std::shared_ptr<MutableTheme> theme = lexicalClass->theme();
    return theme && theme->themeInfo().syntaxColors.contains(normalizedKey(lexicalClass->key()));
}

// Fills a cell from the theme and wires its controls. It runs again on the same cell at each
// reload and connects each time, so a connection left over from an earlier pass would make one
// click run its handler twice.
void ThemeEditController::configureCell(ThemeEditOutlineCellView* cell, LexicalClass* lexicalClass) {
    cell->prepareForReuse();
    const ThemeColor color = effectiveColor(lexicalClass);
    cell->title()->setText(lexicalClass->displayName());
    cell->title()->setToolTip(lexicalClass->key());
    const std::shared_ptr<MutableTheme> theme = lexicalClass->theme();
    const QColor shown = theme ? color.toQColor(theme->isDark()) : color.toQColor();
    QPalette palette = cell->title()->palette();
    palette.setColor(QPalette::WindowText, shown);
    cell->title()->setPalette(palette);
    // A style sheet, since the list's palette (the theme's background) reaches the cells too.
    cell->title()->setStyleSheet(shown.isValid() ? QStringLiteral("color: %1;").arg(shown.name(QColor::HexArgb))
                                                 : QString());
    const bool own = hasOwnColor(lexicalClass);
    // Setting the check mark from code does not emit clicked, so a reload never runs
    // syntaxCheckboxValueDidChange.
    cell->checkbox()->setChecked(own);
    cell->checkbox()->setEnabled(m_isEnabled);
    // The key stored here, and on the well below, is how the action handlers find the token type
    // again from the sender alone.
    cell->checkbox()->setProperty("representedObject", lexicalClass->key());
    connect(cell->checkbox(), &QCheckBox::clicked, this,
            [this, box = cell->checkbox()] { syntaxCheckboxValueDidChange(box); });
    ThemeEditorColorWell* well = cell->colorWell();
    // The well can be seen and used only while the theme has its own entry for this token type;
    // otherwise the row shows just the coloured title.
    well->setHidden(!own);
    well->setEnabled(own);
    well->setColor(color);
    well->setAllowsTransparency(false);
    well->setUseMiniStyle(true);
    well->setRepresentedObject(lexicalClass->key());
    connect(well, &ThemeEditorColorWell::valueChanged, this, [this, well] { syntaxColorWellValueDidChange(well); });
}

void ThemeEditController::reloadList() {
    if (!m_outlineView)
        return;
    // Refreshes all the cells made so far, since one change can alter the colour of other rows
    // that have no entry of their own. Rows without a cell are filled from the current theme when
    // makeCells reaches them.
    for (auto it = m_cells.begin(); it != m_cells.end(); ++it)
        configureCell(it.value(), it.key());
    m_model->refresh();
    // The fill of the selected row comes from the theme and not from the model, so it needs a
    // repaint of its own.
    m_outlineView->viewport()->update();
}

std::optional<QColor> ThemeEditController::rowHighlightColor() const {
    if (!m_managedTheme)
        return std::nullopt;
    return m_managedTheme->currentLineColor().toQColor(m_managedTheme->isDark());
}

void ThemeEditController::setIsEnabled(bool enabled) {
    // The controls are updated even when the value is the same, which view() relies on for newly
    // built ones. Only the signal depends on a real change.
    const bool changed = m_isEnabled != enabled;
    m_isEnabled = enabled;
    if (m_view) {
        for (QWidget* w : {static_cast<QWidget*>(m_backgroundColorWell), static_cast<QWidget*>(m_foregroundColorWell),
                           static_cast<QWidget*>(m_currentLineColorWell), static_cast<QWidget*>(m_selectionColorWell),
                           static_cast<QWidget*>(m_vibrancyCheckbox), static_cast<QWidget*>(m_tintingCheckbox),
                           static_cast<QWidget*>(m_advancedButton), static_cast<QWidget*>(m_outlineView)})
            w->setEnabled(enabled);
    }
    if (changed)
        emit isEnabledChanged(enabled);
}

void ThemeEditController::setHasChanges(bool changes) {
    if (m_hasChanges == changes)
        return;
    m_hasChanges = changes;
    emit hasChangesChanged(changes);
}

// Updates the stored flag and the check box but not the theme, so it suits loading. User edits go
// through themeOptionCheckboxValueDidChange.
void ThemeEditController::setAllowsSidebarVibrancy(bool allows) {
    m_allowsSidebarVibrancy = allows;
    if (m_vibrancyCheckbox)
        m_vibrancyCheckbox->setChecked(allows);
}

void ThemeEditController::setAllowsSidebarIconTinting(bool allows) {
    m_allowsSidebarIconTinting = allows;
    if (m_tintingCheckbox)
        m_tintingCheckbox->setChecked(allows);
}

// A null theme is ignored and the previous one stays; clearTheme is the way to empty the editor.
void ThemeEditController::setTheme(const std::shared_ptr<Theme>& theme) {
    if (!theme)
        return;
    // Assigned before the values are loaded, because the repaint that ends the load takes the row
    // highlight from m_managedTheme.
    m_managedTheme = theme->toMutable();
    updateBackgroundColors(m_managedTheme);
    loadThemeValues(m_managedTheme);
    QY_LOG(debug, coreUI, QStringLiteral("ThemeEditController loaded theme: ") + m_managedTheme->description());
}

void ThemeEditController::clearTheme() {
    m_managedTheme.reset();
    updateBackgroundColors(nullptr);
    setIsEnabled(false);
    setHasChanges(false);
    reloadList();
}

void ThemeEditController::updateBackgroundColors(const std::shared_ptr<Theme>& theme) {
    if (!m_view)
        return;
    // Desktop colours of the theme are drawn in the theme's own look: the windows take that look
    // only once the change is announced, after the theme is loaded here.
    const QColor color = theme ? theme->editorBackgroundColor().toQColor(theme->isDark())
                               : m_view->palette().color(QPalette::Base);
    // Both roles are set because the list's viewport fills itself with Base and the frame with
    // Window. Without a theme the colour comes from m_view, whose own palette is not changed here,
    // so no colour of the previous theme lingers.
    for (QWidget* w : {static_cast<QWidget*>(m_outlineView), m_outlineView->viewport(),
                       static_cast<QWidget*>(m_colorsBox)}) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Base, color);
        palette.setColor(QPalette::Window, color);
        w->setPalette(palette);
    }
    // Labels on the box follow the theme's text colour so they stay readable on a dark fill.
    if (theme) {
        // Reads the box's palette again so that the fill set in the loop is kept and only the text
        // colour is added.
        QPalette palette = m_colorsBox->palette();
        palette.setColor(QPalette::WindowText, theme->foregroundColor().toQColor(theme->isDark()));
        m_colorsBox->setPalette(palette);
    } else {
        // A default palette removes the fill and the text colour set earlier, and the box inherits
        // its parent's colours again.
        m_colorsBox->setPalette(QPalette());
        m_colorsBox->setAutoFillBackground(true);
    }
}

void ThemeEditController::loadThemeValues(const std::shared_ptr<Theme>& theme) {
    if (m_view) {
        m_backgroundColorWell->setColor(theme->backgroundColor());
        m_foregroundColorWell->setColor(theme->foregroundColor());
        m_currentLineColorWell->setColor(theme->currentLineColor());
        m_selectionColorWell->setColor(theme->selectedTextBackgroundColor());
    }
    setAllowsSidebarVibrancy(theme->allowsSidebarVibrancy());
    setAllowsSidebarIconTinting(theme->allowsSidebarIconTinting());
    // Has to precede reloadList, since configureCell copies m_isEnabled to the check box of each
    // row.
    setIsEnabled(true);
    reloadList();
    // Comes last so that a freshly loaded theme counts as unchanged, even if a control reported a
    // value while it was being filled.
    setHasChanges(false);
}

void ThemeEditController::announceChange() {
    m_manager.postThemeDidChangeNotification(false);
}

bool ThemeEditController::validateColor(const ThemeColor& color) {
    if (MutableTheme::supportsColor(color))
        return true;
    QY_LOG(warning, coreUI,
           QStringLiteral("User selected color is not supported: %1 %2")
               .arg(int(color.type()))
               .arg(color.description()));
    // The alert blocks, so it is shown only while the list is visible; otherwise the log line is
    // the only trace. Its answer is ignored, as the caller learns the outcome from the return
    // value.
    if (m_outlineView && m_outlineView->window() && m_outlineView->isVisible()) {
        QMessageBox* alert = AlertQuillery::informative(QYLocalizedString("Unsupported Color"),
                                                        QYLocalizedString("Sorry, the selected color is not supported."),
                                                        m_outlineView->window());
        m_alertRunner(alert);
        alert->deleteLater();
    }
    return false;
}

// Handles the four main wells. An unsupported colour puts the theme's stored colour back into the
// well and returns early, so nothing is marked as changed or announced.
void ThemeEditController::themeColorWellValueDidChange(ThemeEditorColorWell* sender) {
    if (!m_managedTheme || !sender)
        return;
    const ThemeColor color = sender->color();
    const bool valid = validateColor(color);
    using D = ThemeDefinition;
    if (sender == m_backgroundColorWell) {
        if (!valid)
            return sender->setColor(m_managedTheme->backgroundColor());
        m_managedTheme->setColor(color, D::background);
        // A new background replaces any style picked in the advanced sheet with the automatic one.
        // This precedes updateBackgroundColors, which asks the theme whether it is dark.
        m_managedTheme->setStyle(ThemeStyle::automatic);
        updateBackgroundColors(m_managedTheme);
    } else if (sender == m_foregroundColorWell) {
        if (!valid)
            return sender->setColor(m_managedTheme->foregroundColor());
        m_managedTheme->setColor(color, D::foreground);
        reloadList();
    } else if (sender == m_currentLineColorWell) {
        if (!valid)
            return sender->setColor(m_managedTheme->currentLineColor());
        m_managedTheme->setColor(color, D::currentLine);
    } else if (sender == m_selectionColorWell) {
        if (!valid)
            return sender->setColor(m_managedTheme->selectedTextBackgroundColor());
        m_managedTheme->setColor(color, D::selectedTextBackground);
        reloadList();
        updateBackgroundColors(m_managedTheme);
    } else {
        return;
    }
    setHasChanges(true);
    announceChange();
}

void ThemeEditController::syntaxCheckboxValueDidChange(QCheckBox* sender) {
    if (!sender || !m_managedTheme)
        return;
    const QString key = sender->property("representedObject").toString();
    LexicalClass* lexicalClass = key.isEmpty() ? nullptr : rootLexicalClass()->lexicalClass(key);
    if (!lexicalClass || lexicalClass == rootLexicalClass())
        return;
    // Ticking the box stores the colour the row already shows as the theme's own entry: a row
    // showing blue without an entry gets blue as its entry, so its look stays the same. Unticking
    // passes nullopt in place of a colour.
    if (sender->isChecked())
        m_managedTheme->setColorForLexicalClass(effectiveColor(lexicalClass), lexicalClass->key());
    else
        m_managedTheme->setColorForLexicalClass(std::nullopt, lexicalClass->key());
    setHasChanges(true);
    // The visibility of the well follows from the theme's entries and not from the click, so the
    // rows are read again after the write.
    reloadList();
    announceChange();
}

void ThemeEditController::syntaxColorWellValueDidChange(ThemeEditorColorWell* sender) {
    if (!sender)
        return;
    const QString key = sender->representedObject().toString();
    LexicalClass* lexicalClass = key.isEmpty() ? nullptr : rootLexicalClass()->lexicalClass(key);
    if (!lexicalClass || !m_managedTheme)
        return;
    // validateColor is tested last because it can raise an alert; a row without its own entry is
    // turned down silently. Either way the well returns to the colour the theme gives.
    if (hasOwnColor(lexicalClass) && lexicalClass->theme() && validateColor(sender->color())) {
        m_managedTheme->setColorForLexicalClass(sender->color(), lexicalClass->key());
        setHasChanges(true);
        // The row and its inheriting descendants.
        reloadList();
        announceChange();
        return;
    }
    sender->setColor(effectiveColor(lexicalClass));
}

void ThemeEditController::themeOptionCheckboxValueDidChange() {
    if (!m_managedTheme)
        return;
    // Both options are written whichever box was clicked. The click handlers in view() have
    // already updated the member for their box, and the other is rewritten with its stored value.
    m_managedTheme->setOption(m_allowsSidebarVibrancy, ThemeOption::allowsSidebarVibrancy);
    m_managedTheme->setOption(m_allowsSidebarIconTinting, ThemeOption::allowsSidebarIconTinting);
    setHasChanges(true);
    announceChange();
}

void ThemeEditController::showAdvancedSettings() {
    if (!m_outlineView || !m_outlineView->window() || !m_managedTheme)
        return;
    ThemeEditAdvancedWindowController* advanced = advancedController();
    // Clears the sheet's hasChanges, so the check after it closes concerns this session only.
    advanced->setTheme(m_managedTheme);
    // Taken before the sheet runs, because the sheet edits m_managedTheme in place and cancelling
    // needs the earlier values.
    auto backup = MutableTheme::initWithUpdating(*m_managedTheme);
    advanced->setParent(m_outlineView->window(), Qt::Sheet | Qt::Dialog);
    const int response = m_sheetRunner(advanced);
    if (!advanced->hasChanges())
        return;
    // Only AbortResponse discards the edits; any other result keeps them. The backup becomes a
    // different managed theme object, so a pointer obtained earlier from managedTheme() is out of
    // date. m_hasChanges is left alone, since edits made before the sheet opened are in the backup
    // and still unsaved.
    if (response == ThemeEditAdvancedWindowController::AbortResponse) {
        m_managedTheme = backup;
        announceChange();
        return;
    }
    m_eventTracker(QStringLiteral("Theme Apply Advanced Edits"), QString());
    setHasChanges(true);
    // Brings the stored flags in line with the theme. If they stayed stale, the next click on
    // either option would write both back and undo a choice made in the sheet.
    setAllowsSidebarVibrancy(m_managedTheme->allowsSidebarVibrancy());
    setAllowsSidebarIconTinting(m_managedTheme->allowsSidebarIconTinting());
    m_backgroundColorWell->setColor(m_managedTheme->backgroundColor());
    m_foregroundColorWell->setColor(m_managedTheme->foregroundColor());
    m_currentLineColorWell->setColor(m_managedTheme->currentLineColor());
    m_selectionColorWell->setColor(m_managedTheme->selectedTextBackgroundColor());
}

void ThemeEditController::outlineViewDoubleAction(const QModelIndex& clicked) {
    if (!clicked.isValid() || !m_outlineView)
        return;
    m_outlineView->setExpanded(clicked, !m_outlineView->isExpanded(clicked));
}

QString ThemeEditController::persistentObjectForItem(const QModelIndex& index) const {
    // The invalid index means the root. A const method cannot build the tree, so the literal key
    // stands in until it exists.
    if (!index.isValid())
        return m_rootLexicalClass ? m_rootLexicalClass->key() : QStringLiteral("Root");
    return static_cast<LexicalClass*>(index.internalPointer())->key();
}

QModelIndex ThemeEditController::itemForPersistentObject(const QString& key) {
    if (!m_model)
        view();
    LexicalClass* found = rootLexicalClass()->lexicalClass(key);
    // The root has no row, so its key gives the same invalid index as an unknown key, and callers
    // cannot tell the two apart.
    if (!found || found == rootLexicalClass())
        return {};
    return m_model->indexOf(found);
}

QStringList ThemeEditController::expandedKeys() const {
    QStringList keys;
    if (!m_outlineView)
        return keys;
    // Walks depth first and lists a parent before its children. With "Literal" and
    // "Literal.String" expanded the result holds both in that order; once "Literal" is collapsed
    // it holds neither, because the walk does not enter collapsed rows.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < m_model->rowCount(parent); ++row) {
            const QModelIndex index = m_model->index(row, 0, parent);
            if (m_outlineView->isExpanded(index)) {
                keys << persistentObjectForItem(index);
                walk(index);
            }
        }
    };
    walk({});
    return keys;
}
