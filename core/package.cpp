// Packages: the chunk walk, the handler table and a bounded view of each
// chunk's data for its handler.

#include "core/package.h"
#include "core/dosio.h"
#include "core/newmsg.h"
#include "core/run.h"

#include <cstdio>

namespace {

// Tags are held in the form packageTagValue builds, so a lookup is one integer comparison with the
// tag word of a chunk header.
struct SPackageLoadHandler {
    uint32_t tag;
    PackageLoadHandler handler;
};
// Filled from the front in registration order and never shortened. When a tag is registered twice,
// the earlier handler gets the chunks, because the search in loadPackage stops at the first match.
SPackageLoadHandler sHandlers[kMaxPackageLoadHandlers];
int sHandlerCount;

constexpr const char* kErrIO = "I/O error or file is corrupt";

// The data of one chunk as a stream of its own: a handler can neither read
// into the next chunk nor seek outside its own.
class CInStreamChunk : public CInStream {
public:
    CInStreamChunk(CInStream& package, int64_t start, int32_t size) : in(package), start(start), size(size) {}

    int close() override { return 1; }
    int getChar() override {
        if (position >= size) return kStreamEnd;
        if (!sync()) return kStreamError;
        const int c = in.getChar();
        // An end or error code is negative and leaves the position alone, so only real bytes count
        // towards the chunk's size.
        if (c >= 0) ++position;
        return c;
    }
    int getCharAt(int i) override {
        if (i < 0 || i >= size) return kStreamEnd;
        return in.getCharAt(static_cast<int>(start + i));
    }
    int ungetChar(int c) override {
        // Stepping back from position 0 would enter the chunk's header, so it is refused.
        if (position == 0 || !sync()) return 0;
        const int stepped = in.ungetChar(c);
        if (stepped) --position;
        return stepped;
    }
    int peek() override {
        if (position >= size) return kStreamEnd;
        return sync() ? in.peek() : kStreamError;
    }
    int read(void* buffer, int count) override {
        if (position >= size) return kStreamEnd;
        // A request past the end is cut to what is left: with size 100 and position 90, a read of
        // 32 asks the package for 10 bytes. The next read then returns kStreamEnd.
        if (count > size - position) count = size - position;
        if (count <= 0) return 0;
        if (!sync()) return kStreamError;
        const int got = in.read(buffer, count);
        if (got > 0) position += got;
        return got;
    }
    // Only this view's position is involved; the package stream itself moves later, when the next
    // access calls sync.
    int seek(int offset, int whence) override { return seekTarget(offset, whence, position, size, position); }
    int tell() override { return position; }
    int ok() override { return in.ok(); }
    int eof() override { return position >= size ? 1 : 0; }

private:
    // Puts the package stream where this view's position says.
    bool sync() {
        const int64_t want = start + position;
        // Consecutive reads find the package stream in place and skip the seek.
        return in.tell() == want || in.seek(static_cast<int>(want), kSeekSet);
    }

    CInStream& in;
    int64_t start;
    int32_t size;
    int32_t position = 0;
};

// The stream's length, or -1 when it cannot say.
int64_t streamLength(CInStream& in) {
    const int here = in.tell();
    if (here < 0 || !in.seek(0, kSeekEnd)) return -1;
    const int64_t length = in.tell();
    // loadPackage reads its first header from the current position, so measuring must put it back.
    in.seek(here, kSeekSet);
    return length;
}

} // namespace

uint32_t packageTagValue(const char* text) {
    uint32_t v = 0;
    // "_smf" gives 0x5F736D66: each step shifts the earlier characters up a byte, so the first
    // ends on top.
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(text[i]);
    return v;
}

void packageTagText(uint32_t tag, char text[5]) {
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>(tag >> (24 - 8 * i));
    text[4] = 0;
}

void addPackageLoadHandler(const char* tag, PackageLoadHandler handler) {
    // packageTagValue reads four bytes without looking for a terminator, so the length is checked
    // first.
    if (std::strlen(tag) != 4) GTFO("addPackageLoadHandler - Invalid tag name '%s'", tag);
    if (sHandlerCount >= kMaxPackageLoadHandlers) GTFO("addPackageLoadHandler - too many!");
    sHandlers[sHandlerCount++] = {packageTagValue(tag), handler};
}

bool loadPackage(CInStream& in, char* error) {
    error[0] = 0;
    // A length of -1 switches off the upper bound check on chunks below; the other checks still
    // apply.
    const int64_t length = streamLength(in);
    int64_t chunkStart = 0;
    for (;;) {
        uint8_t header[kPackageChunkHeaderSize];
        if (in.read(header, kPackageChunkHeaderSize) != kPackageChunkHeaderSize) {
            std::snprintf(error, kPackageErrorSize, "%s", kErrIO);
            return false;
        }
        const uint32_t magic = loadLittle32(header);
        const uint32_t tag = loadLittle32(header + 4);
        const int32_t size = static_cast<int32_t>(loadLittle32(header + 8));
        if (magic != kPackageChunkMagic) {
            std::snprintf(error, kPackageErrorSize, "File is corrupt - magic value mismatch in chunk head");
            return false;
        }
        char name[kPackageChunkNameSize];
        std::memcpy(name, header + 12, kPackageChunkNameSize);
        // A name that fills its whole field loses its last character here, leaving at most 83.
        name[kPackageChunkNameSize - 1] = 0;
        char tagText[5];
        packageTagText(tag, tagText);
        // Tested before the size and the handler lookup, so the end chunk needs neither a valid
        // size nor a handler. Its magic value has been checked by now.
        if (tag == kPackageEndTag) return true;

        // A chunk's data lies inside the package: a negative size would step
        // back onto the same chunk for ever.
        const int64_t dataStart = chunkStart + kPackageChunkHeaderSize;
        if (size < 0 || (length >= 0 && dataStart + size > length)) {
            std::snprintf(error, kPackageErrorSize, "%s", kErrIO);
            return false;
        }
        const SPackageLoadHandler* h = nullptr;
        for (int i = 0; i < sHandlerCount && !h; ++i)
            if (sHandlers[i].tag == tag) h = &sHandlers[i];
        if (!h) {
            std::snprintf(error, kPackageErrorSize, "Unknown tag '%s', name '%s'", tagText, name);
            return false;
        }
        // The view lives only for this call, so a handler must not keep a reference to it.
        CInStreamChunk chunk(in, dataStart, size);
        h->handler(static_cast<int>(tag), name, chunk);

        // Rounds up to a multiple of 32: a first chunk with 100 data bytes ends at 96 + 100 = 196,
        // so the next starts at 224. The seek is absolute, so a handler may leave data unread.
        chunkStart = (dataStart + size + 31) & ~int64_t{31};
        if (chunkStart > INT32_MAX || !in.seek(static_cast<int>(chunkStart), kSeekSet)) {
            std::snprintf(error, kPackageErrorSize, "%s, at tag '%s', name '%s'", kErrIO, tagText, name);
            return false;
        }
    }
}

bool loadPackage(const char* name) {
    CInStreamFile in;
    if (!in.open("editdata\\package", name, eFileModeBinary)) return false;
    char error[kPackageErrorSize];
    // A failed disc read also surfaces as a format error, so the disc's own message takes
    // precedence.
    if (!loadPackage(in, error))
        GTFO("Error loading %s: %s", name, in.readFailed() ? kDiscReadFailed : error);
    in.close();
    return true;
}

void getPackageName(const char* base, char* out) {
    std::snprintf(out, kFilePathSize, "%s.pkg", base);
}

void getLocalizedPackageName(const char* base, char* out) {
    std::snprintf(out, kFilePathSize, "%s_%s.pkg", getLanguageCode(getCurrentLanguage()), base);
}
