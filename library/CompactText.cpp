#include "library/CompactText.h"

#include <QStringDecoder>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#define ZDICT_STATIC_LINKING_ONLY // the fast trainer with fixed parameters
#include <zdict.h>
#include <zstd.h>

// A text's bytes live in one block: a small header, for compressed bytes the dictionary they
// need, then the bytes. The empty text has one shared block that is never counted or freed.
struct CompactText::Block {
    std::atomic<std::uint32_t> references;
    Kind kind;
    bool compressed;
    std::uint16_t spare = 0;
    qint64 size; // of the bytes held

    static constexpr size_t HeaderSize = 16;
    static constexpr size_t CompressedHeaderSize = HeaderSize + sizeof(TextDictionary*);
    TextDictionary* dictionary() const {
        TextDictionary* dictionary;
        std::memcpy(&dictionary, reinterpret_cast<const char*>(this) + HeaderSize, sizeof dictionary);
        return dictionary;
    }
    const char* bytes() const {
        return reinterpret_cast<const char*>(this) + (compressed ? CompressedHeaderSize : HeaderSize);
    }
    char* bytes() { return const_cast<char*>(static_cast<const Block*>(this)->bytes()); }
};
static_assert(sizeof(CompactText::Kind) == 1);

namespace {

constexpr int CompressionLevel = 3;
// The largest dictionary trained: beyond it texts of a few hundred bytes gain little more.
constexpr size_t MaxDictionarySize = 112 * 1024;

CompactText::Block* emptyBlock() {
    alignas(16) static unsigned char storage[32] = {};
    static CompactText::Block* block =
        new (storage) CompactText::Block{{0}, CompactText::Kind::Latin1, false, 0, 0};
    return block;
}

// What malloc hands out for a request (glibc: 8 bytes of header, 16-byte steps, 32 at least):
// compression pays only when it makes the chunk smaller.
size_t chunkSize(size_t request) {
    return std::max<size_t>(32, (request + 8 + 15) & ~size_t(15));
}

bool isAscii(const char* bytes, qsizetype size) {
    qsizetype index = 0;
    // Eight bytes at a time: no byte of an ASCII text has its top bit set.
    for (; index + 8 <= size; index += 8) {
        quint64 word;
        std::memcpy(&word, bytes + index, sizeof word);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; index < size; ++index) {
        if (uchar(bytes[index]) & 0x80)
            return false;
    }
    return true;
}

bool fitsLatin1(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() > 0xff)
            return false;
    }
    return true;
}

// Per thread: the compression contexts, a buffer to compress into and to decompress into, and
// the dictionary a TextDictionary::Use set.
struct ThreadState {
    ZSTD_CCtx* compressor = nullptr;
    ZSTD_DCtx* decompressor = nullptr;
    std::vector<char> buffer;
    bool useSet = false;
    TextDictionary::Ref use;

    ~ThreadState() {
        ZSTD_freeCCtx(compressor);
        ZSTD_freeDCtx(decompressor);
    }
    // The buffer with room for `size` bytes; a buffer grown for a long text is let go afterwards
    // (see trimBuffer) rather than kept for the life of the thread.
    char* bufferOf(size_t size) {
        if (buffer.size() < size)
            buffer.resize(size);
        return buffer.data();
    }
    void trimBuffer() {
        if (buffer.capacity() > 1024 * 1024)
            std::vector<char>().swap(buffer);
    }
};

ThreadState& threadState() {
    thread_local ThreadState state;
    return state;
}

std::mutex& currentMutex() {
    static std::mutex mutex;
    return mutex;
}

TextDictionary::Ref& currentDictionary() {
    static auto* current = new TextDictionary::Ref; // never torn down: texts may outlive statics
    return *current;
}

} // namespace

struct TextDictionary::Impl {
    ZSTD_CDict* compression = nullptr;
    ZSTD_DDict* decompression = nullptr;
    qsizetype size = 0;
};

TextDictionary::~TextDictionary() {
    ZSTD_freeCDict(m_impl->compression);
    ZSTD_freeDDict(m_impl->decompression);
    delete m_impl;
}

void TextDictionary::release() {
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

qsizetype TextDictionary::size() const {
    return m_impl->size;
}

TextDictionary::Ref TextDictionary::train(const QList<QByteArray>& samples) {
    std::vector<size_t> sizes;
    sizes.reserve(size_t(samples.size()));
    size_t total = 0;
    for (const QByteArray& sample : samples) {
        if (sample.isEmpty())
            continue;
        sizes.push_back(size_t(sample.size()));
        total += size_t(sample.size());
    }
    if (total < size_t(MinSampleBytes) || sizes.size() < 16)
        return {};
    std::vector<char> joined;
    joined.reserve(total);
    for (const QByteArray& sample : samples)
        joined.insert(joined.end(), sample.constBegin(), sample.constEnd());

    // Fixed parameters (segment 200, d-mer 8): searching them costs several times as long and
    // gains a percent or two on code.
    ZDICT_fastCover_params_t parameters{};
    parameters.k = 200;
    parameters.d = 8;
    parameters.f = 18;
    parameters.steps = 0;
    parameters.nbThreads = 1;
    parameters.splitPoint = 1.0;
    parameters.accel = 1;
    parameters.zParams.compressionLevel = CompressionLevel;
    parameters.zParams.notificationLevel = 0;
    std::vector<char> dictionary(std::min(MaxDictionarySize, total / 4));
    const size_t size = ZDICT_trainFromBuffer_fastCover(dictionary.data(), dictionary.size(), joined.data(),
                                                        sizes.data(), unsigned(sizes.size()), parameters);
    if (ZDICT_isError(size))
        return {};
    auto* impl = new Impl;
    impl->compression = ZSTD_createCDict(dictionary.data(), size, CompressionLevel);
    impl->decompression = ZSTD_createDDict(dictionary.data(), size);
    impl->size = qsizetype(size);
    Ref made(new TextDictionary(impl));
    if (!impl->compression || !impl->decompression)
        return {};
    return made;
}

void TextDictionary::setCurrent(Ref dictionary) {
    Ref previous;
    std::lock_guard lock(currentMutex());
    previous = std::exchange(currentDictionary(), std::move(dictionary));
}

TextDictionary::Ref TextDictionary::current() {
    std::lock_guard lock(currentMutex());
    return currentDictionary();
}

TextDictionary::Use::Use(Ref dictionary) {
    ThreadState& state = threadState();
    m_previousSet = state.useSet;
    m_previous = std::exchange(state.use, std::move(dictionary));
    state.useSet = true;
}

TextDictionary::Use::~Use() {
    ThreadState& state = threadState();
    state.use = std::move(m_previous);
    state.useSet = m_previousSet;
}

void CompactText::retain() const {
    if (m_block && m_block != emptyBlock())
        m_block->references.fetch_add(1, std::memory_order_relaxed);
}

void CompactText::release() {
    Block* block = std::exchange(m_block, nullptr);
    if (!block || block == emptyBlock())
        return;
    if (block->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (block->compressed)
        block->dictionary()->release();
    std::free(block);
}

CompactText CompactText::make(const char* bytes, qsizetype size, Kind kind) {
    CompactText result;
    if (size == 0) {
        result.m_block = emptyBlock();
        return result;
    }
    ThreadState& state = threadState();
    TextDictionary::Ref dictionary;
    if (size >= TextDictionary::MinCompressedSize)
        dictionary = state.useSet ? state.use : TextDictionary::current();
    const char* held = bytes;
    size_t heldSize = size_t(size);
    if (dictionary) {
        const ZSTD_CDict* compression = dictionary.get()->m_impl->compression;
        if (!state.compressor) {
            state.compressor = ZSTD_createCCtx();
            // The dictionary is known from the text's block: its number need not be in every frame.
            ZSTD_CCtx_setParameter(state.compressor, ZSTD_c_dictIDFlag, 0);
            ZSTD_CCtx_setParameter(state.compressor, ZSTD_c_checksumFlag, 0);
            ZSTD_CCtx_setParameter(state.compressor, ZSTD_c_contentSizeFlag, 1);
        }
        // Referenced anew for every text (it costs nothing): a dictionary freed since may have
        // left its address to another.
        if (state.compressor)
            ZSTD_CCtx_refCDict(state.compressor, compression);
        const size_t bound = ZSTD_compressBound(size_t(size));
        char* out = state.bufferOf(bound);
        const size_t compressed = state.compressor
                                      ? ZSTD_compress2(state.compressor, out, bound, bytes, size_t(size))
                                      : size_t(-1); // an error code
        if (!ZSTD_isError(compressed) && chunkSize(Block::CompressedHeaderSize + compressed) <
                                             chunkSize(Block::HeaderSize + size_t(size))) {
            held = out;
            heldSize = compressed;
        } else {
            dictionary = {};
        }
    }
    const bool compressed = bool(dictionary);
    const size_t header = compressed ? Block::CompressedHeaderSize : Block::HeaderSize;
    void* memory = std::malloc(header + heldSize);
    if (!memory)
        throw std::bad_alloc();
    auto* block = new (memory) Block{{1}, kind, compressed, 0, qint64(heldSize)};
    if (compressed) {
        TextDictionary* kept = dictionary.get();
        kept->retain(); // released with the block
        std::memcpy(static_cast<char*>(memory) + Block::HeaderSize, &kept, sizeof kept);
    }
    std::memcpy(block->bytes(), held, heldSize);
    state.trimBuffer();
    result.m_block = block;
    return result;
}

CompactText::CompactText(const QString& text) {
    if (text.isNull())
        return;
    if (fitsLatin1(text)) {
        const QByteArray latin1 = text.toLatin1();
        *this = make(latin1.constData(), latin1.size(), Kind::Latin1);
    } else if (QStringView(text).isValidUtf16()) {
        const QByteArray utf8 = text.toUtf8();
        *this = make(utf8.constData(), utf8.size(), Kind::Utf8);
    } else {
        *this = make(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)),
                     Kind::Utf16);
    }
}

CompactText CompactText::fromArchivedUtf8(const QByteArray& utf8) {
    if (isAscii(utf8.constData(), utf8.size()))
        return make(utf8.constData(), utf8.size(), Kind::Latin1);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(utf8);
    if (decoder.hasError())
        return make(nullptr, 0, Kind::Latin1);
    return CompactText(text.isNull() ? QString(QLatin1String("")) : text);
}

CompactText CompactText::compressed() const {
    if (!m_block || m_block->compressed || m_block->size == 0)
        return *this;
    CompactText made = make(m_block->bytes(), qsizetype(m_block->size), m_block->kind);
    return made.isCompressed() ? made : *this;
}

CompactText::Kind CompactText::kind() const {
    return m_block ? m_block->kind : Kind::Null;
}

bool CompactText::isCompressed() const {
    return m_block && m_block->compressed;
}

bool CompactText::isEmpty() const {
    return !m_block || m_block->size == 0;
}

qsizetype CompactText::byteSize() const {
    return m_block ? qsizetype(m_block->size) : 0;
}

namespace {

// The size of the bytes a compressed text gives back, from its frame's header.
qsizetype plainSizeOf(const char* bytes, qint64 size) {
    const unsigned long long plain = ZSTD_getFrameContentSize(bytes, size_t(size));
    return plain == ZSTD_CONTENTSIZE_ERROR || plain == ZSTD_CONTENTSIZE_UNKNOWN ? 0 : qsizetype(plain);
}

} // namespace

qsizetype CompactText::utf16SizeBound() const {
    if (!m_block)
        return 0;
    const qsizetype bytes =
        m_block->compressed ? plainSizeOf(m_block->bytes(), m_block->size) : qsizetype(m_block->size);
    return m_block->kind == Kind::Utf16 ? bytes / qsizetype(sizeof(char16_t)) : bytes;
}

// Decompresses into `out` (room for `capacity` bytes); false if the bytes are damaged, which
// only a fault in this file could make.
bool CompactText::decompressInto(const CompactText::Block& block, char* out, size_t capacity) {
    ThreadState& state = threadState();
    if (!state.decompressor)
        state.decompressor = ZSTD_createDCtx();
    const size_t got =
        state.decompressor
            ? ZSTD_decompress_usingDDict(state.decompressor, out, capacity, block.bytes(), size_t(block.size),
                                         block.dictionary()->m_impl->decompression)
            : size_t(-1); // an error code
    return !ZSTD_isError(got) && got == capacity;
}

// Calls `use(bytes, size)` with the text's bytes of its kind: those held, or for a compressed text
// those decompressed into the thread's buffer (none when damaged). Not for a null text.
template <typename Use> decltype(auto) CompactText::withPlainBytes(Use&& use) const {
    if (!m_block->compressed)
        return use(static_cast<const char*>(m_block->bytes()), qsizetype(m_block->size));
    const qsizetype size = plainSizeOf(m_block->bytes(), m_block->size);
    ThreadState& state = threadState();
    char* bytes = state.bufferOf(size_t(size));
    const bool whole = decompressInto(*m_block, bytes, size_t(size));
    auto result = use(static_cast<const char*>(bytes), whole ? size : 0);
    state.trimBuffer();
    return result;
}

QString CompactText::toString() const {
    if (!m_block)
        return QString();
    if (m_block->size == 0)
        return QString(QLatin1String(""));
    return withPlainBytes([this](const char* bytes, qsizetype size) {
        switch (m_block->kind) {
        case Kind::Latin1:
            return QString::fromLatin1(bytes, size);
        case Kind::Utf8:
            return QString::fromUtf8(bytes, size);
        case Kind::Utf16:
            return QString(reinterpret_cast<const QChar*>(bytes), size / qsizetype(sizeof(char16_t)));
        case Kind::Null:
            break;
        }
        return QString();
    });
}

void CompactText::appendTo(QString& out) const {
    if (!m_block || m_block->size == 0)
        return;
    if (m_block->kind != Kind::Latin1) {
        out.append(toString());
        return;
    }
    withPlainBytes([&out](const char* bytes, qsizetype size) {
        out.append(QLatin1String(bytes, size));
        return true;
    });
}

QByteArray CompactText::toUtf8() const {
    if (!m_block)
        return QByteArray();
    if (m_block->kind == Kind::Utf8 || m_block->kind == Kind::Latin1) {
        const bool utf8 = m_block->kind == Kind::Utf8;
        std::optional<QByteArray> bytes = withPlainBytes([utf8](const char* bytes, qsizetype size) {
            return utf8 || isAscii(bytes, size) ? std::optional<QByteArray>(QByteArray(bytes, size))
                                                : std::optional<QByteArray>();
        });
        if (bytes)
            return *std::move(bytes);
    }
    return toString().toUtf8();
}

bool CompactText::equalsModelString(const QString& text) const {
    if (isNull() || text.isNull())
        return false;
    if (m_block->kind == Kind::Latin1) {
        // A Latin-1 text's size bound is its length.
        if (utf16SizeBound() != text.size())
            return false;
        return withPlainBytes(
            [&text](const char* bytes, qsizetype size) { return QLatin1StringView(bytes, size) == text; });
    }
    return toString() == text;
}

bool CompactText::equalsModelText(const CompactText& other) const {
    if (isNull() || other.isNull())
        return false;
    if (m_block == other.m_block)
        return true;
    const Block& a = *m_block;
    const Block& b = *other.m_block;
    if (a.kind == b.kind && a.compressed == b.compressed && a.size == b.size &&
        (!a.compressed || a.dictionary() == b.dictionary()) &&
        std::memcmp(a.bytes(), b.bytes(), size_t(a.size)) == 0)
        return true;
    return toString() == other.toString();
}
