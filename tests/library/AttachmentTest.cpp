/*
 * Checks how attachment files are named, compressed, cached, written out and listed as JSON,
 * together with the user attachments that refer to them and the real image codec. Tests of the
 * Attachments fixture steer QYAttachmentFile through shared state: the environment's optimisation
 * switch, library path and list of recorded events, and the codec set with
 * AttachmentImageCodec::install(). That state must be in place before create() or a save
 * notification runs, because both act on what they find then. The final test needs none of it and
 * calls ImageAttachmentCodec directly.
 */
#include "library/AttachmentImageCodec.h"
#include "library/LibraryNotificationCenter.h"
#include "library/QYAttachmentFile.h"
#include "library/QYUserAttachment.h"
#include "library/UI/ImageAttachmentCodec.h"
#include "tests/common/TestSupport.h"
#include "tests/library/TestModelEnvironment.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

// An image codec a test controls: every input is an image of the given size; JPEG output is
// fixed bytes, or nothing for "alpha" images.
class FakeCodec : public AttachmentImageCodec {
public:
    // The answer for any input, whatever its bytes are.
    std::optional<ImageInfo> info;
    // Left empty, it plays an encoder that refuses the image.
    std::optional<QByteArray> jpeg;
    // Mutable because imageInfo() is const. Only size queries are counted, so zero means that
    // create() did not even look at the image.
    mutable int calls = 0;
    std::optional<ImageInfo> imageInfo(const QByteArray&) const override {
        ++calls;
        return info;
    }
    std::optional<QByteArray> jpegData(const QByteArray&, float factor) const override {
        // Checked here so that each test that compresses an image also checks the factor that
        // create() passes.
        EXPECT_FLOAT_EQ(factor, 0.5f);
        return jpeg;
    }
};

class Attachments : public ::testing::Test {
protected:
    // The installed codec outlives a test object, so without this a fake would still answer in the
    // next test.
    void TearDown() override { AttachmentImageCodec::install(nullptr); }

    // Returns the same object that is installed. A test can therefore change the result or reset
    // the counter between two files without installing the codec again.
    std::shared_ptr<FakeCodec> installCodec(double width, double height, std::optional<QByteArray> jpeg) {
        auto codec = std::make_shared<FakeCodec>();
        codec->info = AttachmentImageCodec::ImageInfo{width, height};
        codec->jpeg = std::move(jpeg);
        AttachmentImageCodec::install(codec);
        return codec;
    }

    // A UUID without braces has 36 characters: 32 hexadecimal digits and 4 hyphens.
    QString uuidPrefixOf(const QString& filename) { return filename.left(36); }

    ScopedTestEnvironment environment;
};

// The second field is the detail reported with the source. It stays empty here, while the import
// source further down names the program imported from.
const QYAttachmentFile::AnalyticsSource addMenu{QYAttachmentFile::AnalyticsSource::addMenu, QString()};

} // namespace

TEST_F(Attachments, AFileInHandKeepsItsBytesSizeAndChecksum) {
    // This form of create() takes the complete file name and keeps it. The form with an extension
    // and a source, used below, makes up a name.
    const auto file = QYAttachmentFile::create(QStringLiteral("A.txt"), QByteArray("abc"));
    // The SHA-256 digest of "abc" in lower-case hexadecimal.
    EXPECT_EQ(file->checksum(),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(file->bytes(), 3);
    EXPECT_EQ(file->cachedData(), QByteArray("abc"));
    EXPECT_EQ(file->data(), QByteArray("abc"));
    // A file that holds its bytes in memory listens for library saves, so that it can let go of
    // them once they are on disk.
    EXPECT_TRUE(file->isSubscribedToLibrarySaves());
    EXPECT_EQ(file->pathExtension(), QStringLiteral("txt"));
    EXPECT_EQ(file->format().rawValue(), QStringLiteral("plainText"));
    // Empty data has a digest as well, again 64 digits, and not an empty string.
    EXPECT_EQ(QYAttachmentFile::checksumForData(QByteArray()).size(), 64);

    // Equality is the file name alone.
    EXPECT_TRUE(*file == *QYAttachmentFile::fromRecord(QStringLiteral("A.txt"), QStringLiteral("x"), 99));
    // The bytes and so the checksum are the same as above, but the name differs, so the files are
    // not equal.
    EXPECT_FALSE(*file == *QYAttachmentFile::create(QStringLiteral("B.txt"), QByteArray("abc")));
}

TEST_F(Attachments, NewFilesAreNamedByAUUIDAndTheProposedExtension) {
    const auto png = QYAttachmentFile::create(QByteArray("png bytes"), QStringLiteral("png"), addMenu);
    EXPECT_TRUE(QYAttachmentFile::isSafeStoredFilename(png->filename()));
    // Everything after the UUID's 36 characters is the extension with its full stop.
    EXPECT_EQ(png->filename().mid(36), QStringLiteral(".png"));
    // The UUID part is written in capitals, whereas the extension keeps the letter case it was
    // given, as the next file shows.
    EXPECT_EQ(uuidPrefixOf(png->filename()), uuidPrefixOf(png->filename()).toUpper());

    const auto capitals = QYAttachmentFile::create(QByteArray("x"), QStringLiteral("PNG"), addMenu);
    EXPECT_TRUE(capitals->filename().endsWith(QStringLiteral(".PNG")));

    const auto bare = QYAttachmentFile::create(QByteArray("x"), QString(), addMenu);
    // Without an extension the name ends with the UUID: a trailing full stop would make 37
    // characters, and isSafeStoredFilename() refuses such names.
    EXPECT_EQ(bare->filename().size(), 36);
    EXPECT_EQ(bare->pathExtension(), QString());
    EXPECT_EQ(bare->format().rawValue(), QStringLiteral("unknown"));
    // A reference to a file without extension offers its name with a single full stop.
    EXPECT_EQ(QYUserAttachment(QUuid::createUuid(), QStringLiteral("notes"), bare).filename(),
              QStringLiteral("notes."));
    EXPECT_EQ(QYUserAttachment(QUuid::createUuid(), QStringLiteral("notes."), bare).filename(),
              QStringLiteral("notes."));
    EXPECT_NE(png->filename(), capitals->filename());
}

TEST_F(Attachments, ImagesAreCompressedOnlyWhenAskedAndWorthIt) {
    const QByteArray jpeg("JPEG!");
    // 1000 bytes over 100 × 100 points is 0.1 bytes per pixel, far from the weight at which images
    // are left alone.
    auto codec = installCodec(100, 100, jpeg);

    // Optimisation off: no attempt.
    auto file = QYAttachmentFile::create(QByteArray(1000, 'p'), QStringLiteral("png"), addMenu);
    EXPECT_TRUE(file->filename().endsWith(QStringLiteral(".png")));
    EXPECT_EQ(codec->calls, 0);

    environment->optimize = true;
    file = QYAttachmentFile::create(QByteArray(1000, 'p'), QStringLiteral("png"), addMenu);
    EXPECT_TRUE(file->filename().endsWith(QStringLiteral(".jpeg")));
    EXPECT_EQ(file->cachedData(), jpeg);
    // The checksum belongs to the bytes that are kept, not to the PNG that was proposed.
    EXPECT_EQ(file->checksum(), QYAttachmentFile::checksumForData(jpeg));

    // An image with an alpha channel (the encoder refuses) keeps its bytes and extension.
    codec->jpeg.reset();
    file = QYAttachmentFile::create(QByteArray(1000, 'p'), QStringLiteral("png"), addMenu);
    EXPECT_TRUE(file->filename().endsWith(QStringLiteral(".png")));
    EXPECT_EQ(file->cachedData(), QByteArray(1000, 'p'));

    // Photoshop files are never tried; in capitals the extension goes through the type test.
    codec->jpeg = jpeg;
    codec->calls = 0;
    file = QYAttachmentFile::create(QByteArray("8BPS"), QStringLiteral("psd"), addMenu);
    EXPECT_TRUE(file->filename().endsWith(QStringLiteral(".psd")));
    EXPECT_EQ(codec->calls, 0);
    file = QYAttachmentFile::create(QByteArray("8BPS"), QStringLiteral("PSD"), addMenu);
    // The counter was reset before the lower-case file, so this one query comes from the file in
    // capitals.
    EXPECT_EQ(codec->calls, 1);
    EXPECT_TRUE(file->filename().endsWith(QStringLiteral(".jpeg")));

    // Not an image type: no attempt.
    codec->calls = 0;
    file = QYAttachmentFile::create(QByteArray("%PDF"), QStringLiteral("pdf"), addMenu);
    EXPECT_EQ(codec->calls, 0);

    // Without any codec images cannot be read and keep their bytes.
    AttachmentImageCodec::install(nullptr);
    // Optimisation is still on, so it is the missing codec alone that keeps the image as it is.
    file = QYAttachmentFile::create(QByteArray("png"), QStringLiteral("png"), addMenu);
    EXPECT_TRUE(file->filename().endsWith(QStringLiteral(".png")));
}

TEST_F(Attachments, HeavyImagesAreLeftAloneAndReported) {
    environment->optimize = true;
    // 2000 bytes over 4 × 3 points: about 166.7 bytes per pixel.
    installCodec(4, 3, QByteArray("JPEG"));
    const auto file = QYAttachmentFile::create(QByteArray(2000, 'x'), QStringLiteral("png"), addMenu);
    EXPECT_TRUE(file->filename().endsWith(QStringLiteral(".png")));
    // Read without waiting: this report is made during create(), unlike the creation report tested
    // below, which comes later.
    ASSERT_FALSE(environment->events.isEmpty());
    const auto event = environment->events.first();
    EXPECT_EQ(event.name, QStringLiteral("Attachment: Bytes Per Pixel Exceeded"));
    EXPECT_EQ(event.description, QStringLiteral("png"));
    // The same value at three levels of detail: 166.7 rounded down to a multiple of 10, 100 and
    // 1000 gives 160, 100 and 0.
    EXPECT_EQ(event.properties.value(QStringLiteral("value_10")), QStringLiteral("160"));
    EXPECT_EQ(event.properties.value(QStringLiteral("value_100")), QStringLiteral("100"));
    EXPECT_EQ(event.properties.value(QStringLiteral("value_1000")), QStringLiteral("0"));

    // An image reporting no area for its bytes counts as too heavy and must not fail.
    environment->events.clear();
    // Ten bytes over an area of zero leave no finite number of bytes per pixel, so the division
    // has to be handled.
    installCodec(0, 0, QByteArray("JPEG"));
    EXPECT_TRUE(QYAttachmentFile::create(QByteArray(10, 'x'), QStringLiteral("png"), addMenu)
                    ->filename()
                    .endsWith(QStringLiteral(".png")));
    // value(0) gives a default event when the list is empty, so a missing report fails the
    // comparison and does not crash the test.
    EXPECT_EQ(environment->events.value(0).name, QStringLiteral("Attachment: Bytes Per Pixel Exceeded"));
}

TEST_F(Attachments, CreationIsReportedAfterAMomentUnlessTheFileWasDropped) {
    environment->optimize = true;
    // A JPEG larger than the proposed bytes is still used: a reduction of -15.
    installCodec(100, 100, QByteArray(1150, 'j'));
    const QYAttachmentFile::AnalyticsSource source{QYAttachmentFile::AnalyticsSource::import,
                                                   QStringLiteral("Quiver")};
    // The variable has to stay alive until the events arrive, since a file released earlier is not
    // reported. The next call drops its result at the end of the statement for that very reason.
    auto kept = QYAttachmentFile::create(QByteArray(1000, 'p'), QStringLiteral("png"), source);
    QYAttachmentFile::create(QByteArray("dropped"), QStringLiteral("txt"), addMenu); // released at once
    EXPECT_TRUE(environment->events.isEmpty());

    ASSERT_TRUE(testsupport::waitUntil([&] { return environment->events.size() >= 2; }));
    // Two events are already there. The extra time lets a late report about the dropped text file
    // show up before the exact count is checked.
    testsupport::processEvents(std::chrono::milliseconds(300));
    ASSERT_EQ(environment->events.size(), 2);
    const auto create = environment->events[0];
    EXPECT_EQ(create.name, QStringLiteral("Attachment: Create"));
    // The creation report names the extension of the stored file, while the compression report
    // below names the one that was proposed.
    EXPECT_EQ(create.description, QStringLiteral("jpeg"));
    // The source and its detail are joined into one text.
    EXPECT_EQ(create.properties.value(QStringLiteral("source")), QStringLiteral("Import - Quiver"));
    EXPECT_EQ(create.properties.value(QStringLiteral("format")), QStringLiteral("image"));
    // 1150 bytes are less than one megabyte, so the whole number is 0.
    EXPECT_EQ(create.properties.value(QStringLiteral("megabytes")), QStringLiteral("0"));
    EXPECT_EQ(create.properties.value(QStringLiteral("compressed")), QStringLiteral("true"));
    const auto compress = environment->events[1];
    EXPECT_EQ(compress.name, QStringLiteral("Attachment: Compress Image"));
    EXPECT_EQ(compress.description, QStringLiteral("png"));
    EXPECT_EQ(compress.properties.value(QStringLiteral("reduction")), QStringLiteral("-10% - -1%"));
}

TEST_F(Attachments, CachedBytesAreDroppedAtTheFirstSaveThatPutTheFileOnDisk) {
    QTemporaryDir library;
    // The name has the UUID form because a record gets a path in the library only with such a
    // name. With a name like "A.txt" the saved file would not be found.
    const auto file = QYAttachmentFile::create(QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A.txt"),
                                               QByteArray("cached"));

    // No library location: nothing happens.
    LibraryNotificationCenter::defaultCenter().postLibraryDidSave();
    EXPECT_TRUE(file->cachedData());

    // The save did not write the file: the bytes stay for the next save.
    environment->libraryPath = library.path();
    LibraryNotificationCenter::defaultCenter().postLibraryDidSave();
    EXPECT_TRUE(file->cachedData());
    EXPECT_TRUE(file->isSubscribedToLibrarySaves());

    // This is where stored files live below the library path. The folder did not exist at the
    // previous save, so nothing could be found then.
    const QString folder = library.filePath(QStringLiteral("Database/Attachments"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile onDisk(folder + QLatin1Char('/') + file->filename());
    ASSERT_TRUE(onDisk.open(QIODevice::WriteOnly));
    // The text differs from the cached bytes on purpose: the last check can then tell whether
    // data() read the disk or the memory.
    onDisk.write("on disk");
    // Closed before the notification, so that the content has reached the file when the save is
    // handled.
    onDisk.close();
    LibraryNotificationCenter::defaultCenter().postLibraryDidSave();
    EXPECT_FALSE(file->cachedData());
    // With the bytes gone there is nothing left to release, so the file stops listening.
    EXPECT_FALSE(file->isSubscribedToLibrarySaves());
    EXPECT_EQ(file->data(), QByteArray("on disk"));
}

TEST_F(Attachments, WritingOutAFile) {
    QTemporaryDir dir;
    platform::Error error;
    const auto cached = QYAttachmentFile::create(QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000B.txt"),
                                                 QByteArray("bytes"));
    // No library path is set yet, so the bytes written come from memory.
    ASSERT_TRUE(cached->write(dir.filePath(QStringLiteral("out.txt")), &error));

    // A record carries only name, checksum and size. Its bytes must come from the library, and as
    // no library is set, data() is empty and write() fails with an error.
    const auto stored = QYAttachmentFile::fromRecord(QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000C"),
                                                     QStringLiteral("c"), 4);
    EXPECT_FALSE(stored->data());
    EXPECT_FALSE(stored->write(dir.filePath(QStringLiteral("none")), &error));
    EXPECT_EQ(error.code(), 292);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("The attachment cannot be found."));

    // The same object finds its file once the path is set, so the location is worked out at each
    // call and not when the record is made.
    environment->libraryPath = dir.path();
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Database/Attachments"))));
    QFile source(dir.filePath(QStringLiteral("Database/Attachments/")) + stored->filename());
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("disk");
    source.close();
    ASSERT_TRUE(stored->write(dir.filePath(QStringLiteral("copy")), &error));
    QFile copy(dir.filePath(QStringLiteral("copy")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("disk"));
    // Copying never replaces a file.
    EXPECT_FALSE(stored->write(dir.filePath(QStringLiteral("copy")), &error));
}

TEST_F(Attachments, StoredNamesFromPackageDataMustHaveTheProgramsForm) {
    QTemporaryDir dir;
    // With a library path set, a missing URL below can only be due to the name.
    environment->libraryPath = dir.path();
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"0A1B2C3D-0000-4000-8000-00000000000D", true},
        {"0a1b2c3d-0000-4000-8000-00000000000d.jpeg", true},
        {"0A1B2C3D-0000-4000-8000-00000000000D.tar.gz", true},
        {"0A1B2C3D-0000-4000-8000-00000000000D.", false},
        {"0A1B2C3D-0000-4000-8000-00000000000D/../../etc/passwd", false},
        {"0A1B2C3D-0000-4000-8000-00000000000D.x/../../y", false},
        {"../../../etc/passwd", false},
        {"notes.txt", false},
        {"", false},
    };
    // The accepted names are a UUID in either letter case, alone or followed by a full stop and an
    // extension. The extension may itself contain full stops, as in ".tar.gz", but it may not be
    // empty or contain a slash.
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(QYAttachmentFile::isSafeStoredFilename(name), c.safe) << c.name;
        const auto file = QYAttachmentFile::fromRecord(name, QStringLiteral("c"), 1);
        // A record can be made with any name, but one in the wrong form gets no URL, so package
        // data cannot lead to a path outside the attachments folder.
        EXPECT_EQ(bool(file->fileURL()), c.safe) << c.name;
        if (c.safe) {
            EXPECT_EQ(*file->fileURL(), dir.path() + QStringLiteral("/Database/Attachments/") + name);
        }
    }
}

TEST_F(Attachments, TheAttachmentsIndexDocument) {
    // These names do not have the stored form: encoding and decoding leave that check to
    // fileURL(). The size of 5000000000 does not fit in 32 bits, so it would be damaged if it
    // passed through an int.
    const QList<QYAttachmentFile::Ptr> files = {
        QYAttachmentFile::fromRecord(QStringLiteral("A.png"), QStringLiteral("c1"), 3),
        QYAttachmentFile::fromRecord(QStringLiteral("B/\"q\""), QStringLiteral("c2"), 5000000000),
    };
    const std::optional<QByteArray> json = QYAttachmentFile::encodeArray(files);
    ASSERT_TRUE(json);
    // Compared byte by byte: the keys come in the order filename, checksum, bytes, there is no
    // white space, and a slash is written as "\/". QJsonDocument would sort the keys and leave the
    // slash alone, so it cannot simply take over this job.
    EXPECT_EQ(*json, QByteArray(R"([{"filename":"A.png","checksum":"c1","bytes":3},)"
                                R"({"filename":"B\/\"q\"","checksum":"c2","bytes":5000000000}])"));
    const auto decoded = QYAttachmentFile::decodeArrayFromData(*json);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2);
    EXPECT_EQ(decoded->at(1)->filename(), QStringLiteral("B/\"q\""));
    EXPECT_EQ(decoded->at(1)->bytes(), 5000000000);
    // Decoded entries are records without bytes, so they have nothing to release and do not listen
    // for saves.
    EXPECT_FALSE(decoded->at(0)->cachedData());
    EXPECT_FALSE(decoded->at(0)->isSubscribedToLibrarySaves());
    // An empty list is a valid document and not a failure, which would be an empty optional.
    EXPECT_EQ(QYAttachmentFile::encodeArray({}), QByteArray("[]"));

    // Extra keys are ignored; any bad element fails the whole document.
    EXPECT_TRUE(
        QYAttachmentFile::decodeArrayFromData(R"([{"filename":"a","checksum":"b","bytes":1,"extra":true}])"));
    // Besides text that is no JSON, these cover an object in place of the array, a missing key, a
    // size given as a string or a fraction, a name that is a number, and a good element followed
    // by a bad one.
    const QByteArray bad[] = {
        "not json",
        R"({"filename":"a","checksum":"b","bytes":1})",
        R"([{"filename":"a","checksum":"b"}])",
        R"([{"filename":"a","checksum":"b","bytes":"1"}])",
        R"([{"filename":"a","checksum":"b","bytes":1.5}])",
        R"([{"filename":1,"checksum":"b","bytes":1}])",
        R"([{"filename":"a","checksum":"b","bytes":1}, 7])",
    };
    for (const QByteArray& document : bad) {
        // A new error for each document, so that one left by an earlier document cannot satisfy
        // the check below.
        platform::Error error;
        EXPECT_FALSE(QYAttachmentFile::decodeArrayFromData(document, &error)) << document.constData();
        EXPECT_FALSE(error.isNull());
    }
}

TEST_F(Attachments, TheIndexKeepsCharactersBeyondTheBMP) {
    // Encoded unit by unit, each half of a surrogate pair became "?", and the next load's repair
    // took the stored file for an orphan.
    const QString name = QStringLiteral("0D7C2A5E-8E0B-4C4B-9A55-2B5E0D4E7A11.\U0001F600\U0001D11E");
    const std::optional<QByteArray> json =
        QYAttachmentFile::encodeArray({QYAttachmentFile::fromRecord(name, QStringLiteral("c"), 1)});
    ASSERT_TRUE(json);
    EXPECT_TRUE(json->contains(QStringLiteral("\U0001F600").toUtf8()));
    const auto decoded = QYAttachmentFile::decodeArrayFromData(*json);
    ASSERT_TRUE(decoded && decoded->size() == 1);
    EXPECT_EQ(decoded->first()->filename(), name);
    EXPECT_TRUE(QYAttachmentFile::isSafeStoredFilename(decoded->first()->filename()));
}

TEST_F(Attachments, UserAttachmentsNamesJSONAndEquality) {
    const auto pdf = QYAttachmentFile::fromRecord(QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000E.pdf"),
                                                  QStringLiteral("c"), 1);
    const struct {
        const char* customName;
        const char* offered;
    } names[] = {{"report", "report.pdf"}, {"report.pdf", "report.pdf"}, {"report.PDF", "report.PDF.pdf"}};
    for (const auto& c : names) {
        // The file's extension is added unless the name already ends with it, and letter case
        // counts: "report.PDF" does not end with ".pdf", so it becomes "report.PDF.pdf".
        EXPECT_EQ(QYUserAttachment(QUuid::createUuid(), QString::fromLatin1(c.customName), pdf).filename(),
                  QString::fromLatin1(c.offered));
    }

    const QUuid uuid = QUuid::createUuid();
    QYUserAttachment attachment(uuid, QStringLiteral("report"), pdf);
    attachment.setCustomName(QStringLiteral("renamed"));
    // Renaming changes only the reference. The stored file keeps its name, which other references
    // may share.
    EXPECT_EQ(pdf->filename(), QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000E.pdf"));
    // Only the UUID decides: another name and even a missing file make no difference, while the
    // same name and file under a new UUID are not equal.
    EXPECT_TRUE(attachment == QYUserAttachment(uuid, QStringLiteral("other"), nullptr));
    EXPECT_FALSE(attachment == QYUserAttachment(QUuid::createUuid(), QStringLiteral("renamed"), pdf));

    const QJsonObject json = attachment.toJSON();
    // Written in capitals and without braces. Reading back compares QUuid values, for which letter
    // case plays no part.
    EXPECT_EQ(json.value(QStringLiteral("uuid")).toString(), uuid.toString(QUuid::WithoutBraces).toUpper());
    const auto back = QYUserAttachment::fromJSON(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->uuid(), uuid);
    EXPECT_EQ(back->customName(), QStringLiteral("renamed"));
    EXPECT_EQ(back->file()->filename(), pdf->filename());
    // A copy, so the intact object is still there to start the second case from.
    QJsonObject broken = json;
    broken.insert(QStringLiteral("uuid"), QStringLiteral("{not-a-uuid}"));
    EXPECT_FALSE(QYUserAttachment::fromJSON(broken));
    broken = json;
    broken.remove(QStringLiteral("file"));
    EXPECT_FALSE(QYUserAttachment::fromJSON(broken));
}

TEST(ImageAttachmentCodec, ReadsSizesAndRefusesAlpha) {
    ImageAttachmentCodec codec;
    auto encoded = [](QImage::Format format) {
        // Qt::darkCyan is fully opaque, so the ARGB32 image has no transparent pixel. It is
        // refused below for having an alpha channel at all.
        QImage image(40, 30, format);
        image.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // QImage can save only to a device that is open for writing, and the buffer puts what it
        // gets straight into the byte array.
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    const QByteArray opaque = encoded(QImage::Format_RGB32);
    const auto info = codec.imageInfo(opaque);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 40);
    EXPECT_EQ(info->height, 30);
    const auto jpeg = codec.jpegData(opaque, 0.5f);
    ASSERT_TRUE(jpeg);
    // Each JPEG stream starts with the marker FF D8, which shows that the PNG was really encoded
    // anew.
    EXPECT_TRUE(jpeg->startsWith("\xFF\xD8"));
    EXPECT_FALSE(codec.jpegData(encoded(QImage::Format_ARGB32), 0.5f));
    EXPECT_FALSE(codec.imageInfo(QByteArray("not an image")));
}
