/*
 * Reads the pixel size of encoded image data and re-encodes opaque images as JPEG, in memory
 * through Qt's image classes.
 */
#include "library/UI/ImageAttachmentCodec.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

std::optional<AttachmentImageCodec::ImageInfo> ImageAttachmentCodec::imageInfo(const QByteArray& data) const {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return std::nullopt;
    // Many formats give their size without a full decode. When the reader cannot, the whole image
    // is decoded to measure it.
    QSize size = reader.size();
    if (!size.isValid()) {
        const QImage image = reader.read();
        if (image.isNull())
            return std::nullopt;
        size = image.size();
    }
    return ImageInfo{double(size.width()), double(size.height())};
}

std::optional<QByteArray> ImageAttachmentCodec::jpegData(const QByteArray& data,
                                                         float compressionFactor) const {
    QImage image;
    if (!image.loadFromData(data) || image.isNull())
        return std::nullopt;
    // A picture with an alpha channel would lose its transparency in a JPEG.
    if (image.hasAlphaChannel())
        return std::nullopt;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Maps 0 to 1 onto Qt's quality scale of 0 to 100, so 0.8 gives 80; a value outside, such as
    // 1.5, is clamped first and gives 100.
    writer.setQuality(int(std::lround(std::clamp(compressionFactor, 0.0f, 1.0f) * 100)));
    if (!writer.write(image))
        return std::nullopt;
    return jpeg;
}

void ImageAttachmentCodec::installAsDefault() {
    AttachmentImageCodec::install(std::make_shared<ImageAttachmentCodec>());
}
