#pragma once

#include "library/QYUserAttachment.h"

#include <QList>
#include <QString>

class AttachmentsCollectionController;

// The owner of an attachments strip (the snippet view): it decides removals and stores renames and
// new orders in the fragment.
class QYAttachmentsCollectionControllerDelegate {
public:
    virtual ~QYAttachmentsCollectionControllerDelegate() = default;
    // The user deletes these attachments; true when they were removed from the fragment.
    virtual bool attachmentsCollectionControllerShouldRemoveAttachments(
        AttachmentsCollectionController* controller, const QList<QYUserAttachment::Ptr>& attachments) = 0;
    // The attachment's display name has been set to `name`.
    virtual void attachmentsCollectionControllerDidRenameAttachment(AttachmentsCollectionController* controller,
                                                                   const QYUserAttachment::Ptr& attachment,
                                                                   const QString& name) = 0;
    // A drop moved an item; `attachments` is every attachment in the new order.
    virtual void attachmentsCollectionControllerDidReorderAttachments(
        AttachmentsCollectionController* controller, const QList<QYUserAttachment::Ptr>& attachments) = 0;
};
