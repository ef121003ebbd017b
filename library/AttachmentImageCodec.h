#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

// Decodes attachment images and re-encodes them as JPEG, for the optional compression of image
// attachments. The model links Qt Core only; the image library behind this lives in libraryUI
// (ImageAttachmentCodec), which the application installs at start-up. Without a codec every image
// counts as one that could not be decoded, so attachments keep their bytes.
class AttachmentImageCodec {
public:
    virtual ~AttachmentImageCodec() = default;

    struct ImageInfo {
        // The image's size in points (1/72 inch).
        double width = 0;
        double height = 0;
    };

    // Nothing when the bytes are not an image this codec reads.
    virtual std::optional<ImageInfo> imageInfo(const QByteArray& data) const = 0;
    // JPEG bytes of the image at the given compression factor (0 worst ... 1 best); nothing when
    // the image has an alpha channel (it is never turned into JPEG) or encoding fails.
    virtual std::optional<QByteArray> jpegData(const QByteArray& data, float compressionFactor) const = 0;

    static std::shared_ptr<const AttachmentImageCodec> current();
    static void install(std::shared_ptr<const AttachmentImageCodec> codec);
};
