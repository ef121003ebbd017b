#pragma once

#include <QPointer>
#include <QWidget>

class AttachmentsCollectionController;
class QLabel;
class QPlainTextEdit;
class QStackedLayout;

// The program's one preview window for attachments: an image is shown as an image, a text file as
// text, anything else as its icon and name. Space or a double-click in a strip shows or hides it;
// while shown it follows the strip's selection.
class AttachmentsQuickLookPanel : public QWidget {
    Q_OBJECT
public:
    static AttachmentsQuickLookPanel& shared();
    static bool sharedPanelExists();

    // Shown: hides it. Hidden: shows the selection of the controller.
    void toggle(AttachmentsCollectionController* controller);
    void reloadData();
    AttachmentsCollectionController* controller() const { return m_controller; }
    // What is shown: "image", "text", "icon" or "" (nothing selected).
    QString shownKind() const { return m_kind; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    AttachmentsQuickLookPanel();

    QPointer<AttachmentsCollectionController> m_controller;
    QStackedLayout* m_stack = nullptr;
    QLabel* m_image = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_name = nullptr;
    QWidget* m_iconPage = nullptr;
    QString m_kind;
};
