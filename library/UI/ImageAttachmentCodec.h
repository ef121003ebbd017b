#pragma once

#include "library/AttachmentImageCodec.h"

// Attachment images through Qt's image readers. An image's size in points is taken as its size in
// pixels (72 dots per inch), as files rarely say otherwise and the decision it feeds (bytes per
// pixel above 150) is about how heavy the file is for its picture.
class ImageAttachmentCodec : public AttachmentImageCodec {
public:
    std::optional<ImageInfo> imageInfo(const QByteArray& data) const override;
    std::optional<QByteArray> jpegData(const QByteArray& data, float compressionFactor) const override;

    // Installs a shared instance as the model's codec.
    static void installAsDefault();
};
