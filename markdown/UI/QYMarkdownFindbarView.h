#pragma once

#include "platform/appkit/TextCommand.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QYMarkdownFindbarView;

// The owner of a find bar: it searches the preview and closes the bar.
class QYMarkdownFindbarViewDelegate {
public:
    virtual ~QYMarkdownFindbarViewDelegate() = default;
    virtual void findbarViewFind(QYMarkdownFindbarView* findbar, const QString& text, bool backwards) = 0;
    virtual void findbarViewDidFinish(QYMarkdownFindbarView* findbar) = 0;
};

// A small bar for finding text in the Markdown preview: a search field, previous and next
// buttons (tags 0 and 1) and Done. It searches nothing itself: it reports to its delegate, which
// it holds weakly (a delegate that is a QObject is forgotten when it goes).
class QYMarkdownFindbarView : public QWidget {
    Q_OBJECT
public:
    explicit QYMarkdownFindbarView(QWidget* parent = nullptr);
    ~QYMarkdownFindbarView() override;

    QYMarkdownFindbarViewDelegate* delegate() const;
    void setDelegate(QYMarkdownFindbarViewDelegate* delegate);

    QLineEdit* searchField() const { return m_searchField; }
    // The count of the matches ("2 of 5"), which the owner sets when the page has searched.
    QLabel* statusLabel() const { return m_statusLabel; }
    void setStatusText(const QString& text);
    // The previous/next control: enabled exactly while the search text is not empty.
    bool isSegmentedControlEnabled() const;
    QToolButton* segmentButton(int tag) const;

    // Actions.
    void searchFieldDidChange();
    void performSegmentedControlAction(int tag);
    void done();
    // The search field's commands: CancelOperation (Escape) closes the bar from an empty field
    // and is handled; with text it is not, so the field clears itself.
    bool doCommandBySelector(platform::TextCommand command);
    // The controls in the order Tab visits them, round: the field, previous, next and Done.
    QList<QWidget*> keyViewOrder() const;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QList<QAbstractButton*> buttons() const;
    QYMarkdownFindbarViewDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    QLineEdit* m_searchField = nullptr;
    QLabel* m_statusLabel = nullptr;
    QWidget* m_segmentedControl = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QPushButton* m_doneButton = nullptr;
};
