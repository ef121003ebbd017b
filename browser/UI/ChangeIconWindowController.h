#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QListView;
class QTimer;
class VibrantSearchField;
class ChangeIconViewModel;

// The icon picker sheet: a filter field above a grid of the catalogue's symbols, grouped under
// their category headers. The caller sets the current symbol, shows the sheet and, when it ends
// with code 1, takes selectedSymbolName; any other code (-1001) changes nothing. The picker knows
// nothing of nodes.
class ChangeIconWindowController : public QDialog {
    Q_OBJECT
public:
    static constexpr int CancelledReturnCode = -1001;

    explicit ChangeIconWindowController(QWidget* parent = nullptr);
    ~ChangeIconWindowController() override;

    std::optional<QString> selectedSymbolName() const { return m_selectedSymbolName; }
    void setSelectedSymbolName(const std::optional<QString>& name);
    bool didChange() const { return m_didChange; }

    QListView* collectionView() const { return m_collectionView; }
    VibrantSearchField* searchField() const { return m_searchField; }
    ChangeIconViewModel* viewModel() const { return m_viewModel; }

    // The user picked the symbol at that row of the grid (headers pick nothing).
    void didSelectItemAtRow(int row);

public slots:
    // The sheet's button: 1 after a pick, -1001 otherwise.
    void dismissWindow();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void collectionViewDidReload(bool animated);

    std::optional<QString> m_selectedSymbolName;
    bool m_didChange = false;
    QListView* m_collectionView;
    VibrantSearchField* m_searchField;
    ChangeIconViewModel* m_viewModel;
    QTimer* m_searchDebounce;
};
