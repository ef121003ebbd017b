#pragma once

#include "library/QYUserAttachment.h"
#include "platform/foundation/Error.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class AttachmentsCollectionController;
class QMenu;
class QWidget;

// One attachment shown in the strip: it holds the attachment and the strip's controller, gives the
// context menu (Open, Rename, Save As…, Delete…), opens a temporary copy with the default program
// and is what the preview panel shows. Renaming, saving and deleting are the controller's; the item
// only starts them.
class AttachmentsViewItem : public QObject {
    Q_OBJECT
public:
    explicit AttachmentsViewItem(QObject* parent = nullptr);
    ~AttachmentsViewItem() override;

    QYUserAttachment::Ptr userAttachment() const { return m_userAttachment; }
    AttachmentsCollectionController* parentController() const;

    virtual void setUpUserInterface() {}
    virtual void selectionDidChange() {}
    virtual void configure(AttachmentsCollectionController* parentController,
                           const QYUserAttachment::Ptr& userAttachment);
    virtual void prepareForReuse();
    // The menu shown for the item, owned by the caller.
    QMenu* makeContextMenu(QWidget* parent);
    // A copy of the attachment in the user's private temporary folder ("Attachments", named after
    // the stored file); written once, then reused.
    virtual std::optional<QString> temporaryFileURL(platform::Error* error = nullptr);
    virtual void openAttachment();

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // Quick Look: the file and its title; nothing when there is no copy.
    std::optional<QString> previewItemURL();
    QString previewItemTitle() const;

    Q_INVOKABLE void openItem(QObject* sender = nullptr);
    Q_INVOKABLE void renameItem(QObject* sender = nullptr);
    Q_INVOKABLE void saveItemAs(QObject* sender = nullptr);
    Q_INVOKABLE void deleteItem(QObject* sender = nullptr);

protected:
    QYUserAttachment::Ptr m_userAttachment;
    QPointer<AttachmentsCollectionController> m_parentController;
    bool m_selected = false;
};
