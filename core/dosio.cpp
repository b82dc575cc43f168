// Files by name: the lookup hooks and the loose-file, staging-area and ".qez"
// lookups, the raw and decoding input file streams, and output files.

#include "core/dosio.h"
#include "core/box3d.h"
#include "core/codec.h"
#include "core/dirmat.h"
#include "core/embeddedfiles.h"
#include "core/newmsg.h"
#include "core/qelheap.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strutil.h"
#include "core/xform.h"
#include "core/run.h"
#include "sdk/console_stdio.h"
#include "sdk/dvd.h"

#include <cstdint>
#include <cstdio>

// Resolves file names to an SFileInfo and streams the bytes it describes. nameConcatHook joins
// directory and name, then getFileInfo asks the registered hooks in order, or the loose-file
// lookup when there are none. CInStreamFile opens the result from embedded memory or through
// CInStreamRawFile, which fetches aligned pieces with discReadHook, and it puts a decoding pipe on
// top when a compression type is set. COutStreamFile bypasses the lookup and buffers its writes to
// a console file. Disc file blocks and write buffers come from fixed pools, so a stream holds its
// slot until it is closed.
bool gUsePods = true;
bool gUseStagingArea;
// When set, stagingLookup tries the ".qez" form of a name before the plain one.
bool gCompressedStagingArea;
// While this is nonzero, CInStreamRawFile::open calls GTFO instead of opening a file
// synchronously.
uint8_t gShouldNotHitTheDisk;

// --- names and hooks
// ----------------------------------------------------------------

void defaultNameConcatenationFcn(char* out, const char* directory, const char* name) {
    // A missing or empty directory leaves the name alone. Otherwise "data" and "a.txt" become
    // "data\a.txt", cut to kFilePathSize; fullPath later turns the backslashes round for the disc.
    if (!directory || !*directory)
        copyFilePath(out, name);
    else
        std::snprintf(out, kFilePathSize, "%s\\%s", directory, name ? name : "");
}

void (*nameConcatHook)(char* out, const char* directory, const char* name) = defaultNameConcatenationFcn;

namespace {

int sDefaultReadResult; // written by the read's completion callback

void defaultDiscReadCallback(s32 result, DVDFileInfo*) {
    sDefaultReadResult = result;
}

} // namespace

int defaultDiscRead(DVDFileInfo* file, void* buffer, int length, int offset) {
    // The length is rounded down to whole 32-byte units, so 100 would read 96. fillBuf has already
    // rounded its length up and loses nothing here.
    length &= ~31;
    // One variable serves all default reads, so it is cleared before each, and two such reads must
    // not overlap.
    sDefaultReadResult = 0;
    if (!DVDReadAsyncPrio(file, buffer, length, offset, defaultDiscReadCallback, DVD_PRIO_MEDIUM)) return -1;
    // The read is waited for by polling the command block until it ends or reports a state not
    // listed below.
    for (;;) {
        const int state = DVDGetCommandBlockStatus(&file->cb);
        if (state == DVD_STATE_END) break;
        // A drive that retries a hard read keeps the command: wait for it.
        if (state == DVD_STATE_BUSY || state == DVD_STATE_WAITING || state == DVD_STATE_COVER_CLOSED ||
            state == DVD_STATE_PAUSING || state == DVD_STATE_RETRY)
            continue;
        // Any drive error fails the read (nothing here can show its screen); the
        // command is withdrawn, so that it cannot land in the buffer later.
        DVDCancel(&file->cb);
        return -1;
    }
    // A short transfer counts as a failure, so the caller gets either the full rounded length or
    // -1.
    return sDefaultReadResult == length ? length : -1;
}

// A replacement must return the number of bytes read, or a negative value to make fillBuf reopen
// the file and try again.
int (*discReadHook)(DVDFileInfo* file, void* buffer, int length, int offset) = defaultDiscRead;

void SFileInfo::setName(const char* directory, const char* fileName) {
    nameConcatHook(name, directory, fileName);
    name[kFilePathSize - 1] = 0; // whatever the hook did, the name ends inside its buffer
}

// --- the maths types in binary files ----------------------------------------------

void SwapBytes(CVector& v) {
    SwapBytes(v.x);
    SwapBytes(v.y);
    SwapBytes(v.z);
}

void SwapBytes(CEulerAngles& a) {
    SwapBytes(a.pitch);
    SwapBytes(a.heading);
    SwapBytes(a.bank);
}

void SwapBytes(CMatrix& m) {
    for (float* f : {&m.m0, &m.m1, &m.m2, &m.m3, &m.m4, &m.m5, &m.m6, &m.m7, &m.m8}) SwapBytes(*f);
}

void SwapBytes(CXForm& x) {
    // Rows are four floats apart but three are swapped in each: indices 0-2, 4-6, 8-10 and 12-14.
    // Indices 3, 7 and 11 keep their byte order.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column) SwapBytes(x.m[row * 4 + column]);
}

void SwapBytes(CBoundingBox3D& b) {
    SwapBytes(b.min);
    SwapBytes(b.max);
}

namespace {
// The order of registration is the order of search, and the first hook that finds the file wins.
GetFileInfoHook sHooks[kMaxGetFileInfoHooks];
int sHookCount;
} // namespace

void addGetFileInfoHook(GetFileInfoHook hook) {
    if (sHookCount >= kMaxGetFileInfoHooks) GTFO("addGetFileInfoHook - too many!");
    sHooks[sHookCount++] = hook;
}

void removeGetFileInfoHook(GetFileInfoHook hook) {
    for (int i = 0; i < sHookCount; ++i) {
        if (sHooks[i] != hook) continue;
        // Moving the later hooks down by one keeps their search order. Just the first match is
        // removed, so a hook added twice needs two removals, and an unknown hook is ignored.
        for (int j = i + 1; j < sHookCount; ++j) sHooks[j - 1] = sHooks[j];
        --sHookCount;
        return;
    }
}

bool getFileInfo(SFileInfo* info) {
    // Cleared first so that a hook which knows nothing of compression need not set it.
    info->compressionType = 0;
    bool found = false;
    // The loose-file lookup is a fallback for an empty hook table. Once a hook is registered,
    // loose files are found only if some hook looks for them.
    if (sHookCount == 0)
        found = getLocalFileInfo(info);
    else
        for (int i = 0; i < sHookCount && !found; ++i) found = sHooks[i](info);
    // An uncompressed file is as long as its stored form, so a hook may fill in storedSize alone.
    if (found && info->compressionType == 0) info->size = info->storedSize;
    return found;
}

bool fullPath(char* out, const char* name) {
    copyFilePath(out, name);
    // The disc lookup takes forward slashes: "maps\a.txt" becomes "maps/a.txt".
    for (char* p = out; *p; ++p)
        if (*p == '\\') *p = '/';
    return true;
}

bool getLocalFileInfo(SFileInfo* info) {
    if (!info->name[0]) return false;
    char path[kFilePathSize];
    fullPath(path, info->name);
    const s32 entry = DVDConvertPathToEntrynum(path);
    if (entry == -1) return false;
    // The file is opened here just to learn its length. CInStreamRawFile::open finds it again
    // later from fullPath.
    DVDFileInfo file;
    if (!DVDFastOpen(entry, &file)) return false;
    const int32_t length = static_cast<int32_t>(DVDGetLength(&file));
    DVDClose(&file);
    // The length was cast to a signed 32-bit value, so a file of 2 GB or more shows up as negative
    // and is refused.
    if (length < 0) return false;
    copyFilePath(info->fullPath, path);
    info->offset = 0;
    info->storedSize = length;
    info->size = length;
    info->compressionType = 0;
    info->source = eFileSourceLoose;
    info->discEntry = entry;
    return true;
}

namespace {

// The staging area's folder for this console or for every platform, lower case.
bool stagingLookup(SFileInfo* info, const char* asked, const char* folder) {
    // The path is built in info->name, which overwrites the name asked for; getStagingAreaFileInfo
    // restores it.
    char directory[kFilePathSize];
    appendPath("editData\\staging", folder, directory);
    appendPath(directory, asked, info->name);
    for (char* p = info->name; *p; ++p)
        *p = static_cast<char>(gCharToLowerTable[static_cast<unsigned char>(*p)]);
    // When this fails, getQEZFileInfo has taken its suffix off again, so the plain lookup below
    // starts from the right name.
    if (gCompressedStagingArea && getQEZFileInfo(info, getLocalFileInfo)) return true;
    return getLocalFileInfo(info);
}

} // namespace

bool getStagingAreaFileInfo(SFileInfo* info) {
    char asked[kFilePathSize];
    // Both lookups need the name as first asked, and the caller gets it back whether or not a file
    // was found. The console's own folder is searched first, so its copy hides one in "common".
    copyFilePath(asked, info->name);
    const bool found =
        stagingLookup(info, asked, getPlatformCode(ePlatformWII)) || stagingLookup(info, asked, "common");
    copyFilePath(info->name, asked);
    return found;
}

SQEZHeader decodeQEZHeader(const uint8_t* bytes) {
    // The header is 12 bytes: magic at 0, reserved at 4, compression type at 6 and decoded size at
    // 8. The numbers are little-endian whatever the processor, so size bytes 00 10 00 00 mean
    // 4096.
    SQEZHeader h;
    std::memcpy(h.magic, bytes, 4);
    h.reserved = loadLittle16(bytes + 4);
    h.compressionType = loadLittle16(bytes + 6);
    h.size = static_cast<int32_t>(loadLittle32(bytes + 8));
    return h;
}

bool getQEZFileInfo(SFileInfo* info, GetFileInfoHook lookup) {
    const size_t length = std::strlen(info->name);
    // Four characters and the terminator must fit. The test comes before the name is touched, so a
    // refusal leaves it intact.
    if (length + 4 >= static_cast<size_t>(kFilePathSize)) return false;
    std::memcpy(info->name + length, ".qez", 5);
    bool found = lookup(info);
    if (found) {
        // The header is read through a raw stream on the file as the lookup described it, before
        // offset and storedSize are moved. A file too short for a header gives a short read and is
        // refused.
        CInStreamRawFile raw;
        uint8_t bytes[kQEZHeaderSize];
        found = raw.open(*info) && raw.read(bytes, kQEZHeaderSize) == kQEZHeaderSize;
        if (found) {
            const SQEZHeader h = decodeQEZHeader(bytes);
            // A header that names no codec, or sizes that cannot be, is no ".qez".
            found = std::memcmp(h.magic, "qez", 4) == 0 && h.reserved == 0 &&
                    isValidCompressionType(h.compressionType) && h.size >= 0 &&
                    info->storedSize >= kQEZHeaderSize;
            if (found) {
                // From here on info describes just the encoded bytes: size is the decoded length,
                // while offset and storedSize step over the header. A loose file's offset goes
                // from 0 to kQEZHeaderSize.
                info->compressionType = h.compressionType;
                info->size = h.size;
                info->storedSize -= kQEZHeaderSize;
                info->offset += kQEZHeaderSize;
            }
        }
        raw.close();
    }
    // The suffix comes off on success and failure alike, so callers see the name they passed in.
    removeExtension(info->name);
    return found;
}

int dosFileLength(const char* directory, const char* name) {
    SFileInfo info;
    info.setName(directory, name);
    // For a compressed file this is the decoded length, not the length on disc.
    return getFileInfo(&info) ? info.size : -1;
}

void killFileInfoCache() {}

// --- the raw file stream
// ---------------------------------------------------------

namespace {
// The disc files the raw streams read; each keeps its entry number in its
// command block's user word, so that a read can reopen it.
DVDFileInfo sDiscFiles[CInStreamRawFile::kMaxOpen];
// Parallel to sDiscFiles: CInStreamRawFile::open claims an entry and closeFilePtr gives it back.
bool sDiscFileInUse[CInStreamRawFile::kMaxOpen];

s32 entryOf(const DVDFileInfo* file) {
    return static_cast<s32>(reinterpret_cast<intptr_t>(file->cb.userData));
}
} // namespace

void closeFilePtr(DVDFileInfo*& file) {
    // The pointer must be one of the pool's own blocks. It is set to null once its slot is free,
    // so the stream cannot release the slot twice.
    for (int i = 0; i < CInStreamRawFile::kMaxOpen; ++i) {
        if (file != &sDiscFiles[i]) continue;
        DVDClose(file);
        sDiscFileInUse[i] = false;
        file = nullptr;
        return;
    }
    GTFO("Tried to close a file we didn't open!");
}

CInStreamRawFile::~CInStreamRawFile() {
    close();
}

bool CInStreamRawFile::open(const char* name) {
    return open(nullptr, name);
}

bool CInStreamRawFile::open(const char* directory, const char* name) {
    close();
    SFileInfo info;
    info.setName(directory, name);
    if (!getFileInfo(&info)) return false;
    std::printf("-----> Loading file in StreamRawFile %s\n", info.name);
    return open(info);
}

bool CInStreamRawFile::open(const SFileInfo& info) {
    // A stream may be opened again without an explicit close; this returns the old slot and buffer
    // first.
    close();
    if (gShouldNotHitTheDisk) GTFO("Opening file %s synchronously!", info.name);
    if (info.offset < 0 || info.storedSize < 0) return false;
    size = info.storedSize;
    base = info.offset;
    position = 0;
    int slot = -1;
    for (int i = 0; i < kMaxOpen && slot < 0; ++i)
        if (!sDiscFileInUse[i]) slot = i;
    if (slot < 0) GTFO("Too many files open, can't open %s\n", info.fullPath);
    // The slot is claimed before the disc open, so that the failure path can release it through
    // closeFilePtr.
    sDiscFileInUse[slot] = true;
    file = &sDiscFiles[slot];
    failedRead = false;
    const s32 entry = DVDConvertPathToEntrynum(info.fullPath);
    if (entry < 0 || !DVDFastOpen(entry, file)) {
        closeFilePtr(file);
        size = base = 0;
        return false;
    }
    file->cb.userData = reinterpret_cast<void*>(static_cast<intptr_t>(entry));
    copyFilePath(path, info.fullPath);
    // The 31 spare bytes leave room to round the start up to a 32-byte boundary: a block at 0x1008
    // gives a buffer at 0x1020. The original pointer stays in block, because that is what must be
    // freed.
    block = ourMalloc(kBufferSize + 31);
    if (!block) GTFO("Out of memory for file buffer");
    buffer = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 31) & ~uintptr_t{31});
    // An empty window makes the first access call fillBuf.
    bufferStart = bufferLength = 0;
    return true;
}

bool CInStreamRawFile::fillBuf(int wanted) {
    // The drive reads 32-byte units from 32-byte-aligned disc positions; the
    // piece may run past the entry's end into what follows it in the disc file.
    const int64_t discOffset = (int64_t{wanted} + base) & ~int64_t{31};
    // This can be negative when the data starts inside a 32-byte unit. With base 12 and wanted 0
    // the piece starts at disc offset 0 and bufferStart is -12, so stream byte 0 is found at
    // buffer[12].
    bufferStart = static_cast<int32_t>(discOffset - base);
    // With size 100 and bufferStart -12 the length is 112, rounded up to 128. kBufferSize must be
    // a multiple of 32, or rounding after the cap could run past the buffer.
    int64_t length = int64_t{size} - bufferStart;
    if (length > kBufferSize) length = kBufferSize;
    length = (length + 31) & ~int64_t{31};
    // bufferStart has already moved, so the window must be empty until the read succeeds;
    // otherwise old bytes would pass for the new piece.
    bufferLength = 0;

    // A read that fails is tried again on a freshly opened file (a disc-error
    // screen may have run meanwhile), but not for ever: a file that cannot be
    // read fails the read.
    int got = -1;
    // The entry number is taken out before the block is closed and reopened, and stored again
    // after each successful open.
    const s32 entry = entryOf(file);
    // There are up to kMaxReadRetries + 1 attempts, and an open that fails uses one up.
    for (int attempt = 0; attempt <= kMaxReadRetries && got < 0; ++attempt) {
        DVDClose(file);
        if (!DVDFastOpen(entry, file)) continue;
        file->cb.userData = reinterpret_cast<void*>(static_cast<intptr_t>(entry));
        got = discReadHook(file, buffer, static_cast<int>(length), static_cast<int>(discOffset));
    }
    // This flag lets callers tell a failed disc read from the plain end of a file.
    if (got < 0) failedRead = true;
    if (got < 1) return false;
    bufferLength = got;
    // A short piece may still end before the wanted byte.
    return wanted >= bufferStart && wanted < bufferStart + bufferLength;
}

int CInStreamRawFile::getCharAt(int i) {
    if (!file) return kStreamError;
    // The current position is not moved, though the call may replace the buffered window. A failed
    // fill also returns kStreamEnd, so readFailed is needed to tell the two apart.
    if (i < 0 || i >= size) return kStreamEnd;
    if (i < bufferStart || i >= bufferStart + bufferLength) {
        if (!fillBuf(i)) return kStreamEnd;
    }
    return buffer[i - bufferStart];
}

int CInStreamRawFile::getChar() {
    const int c = getCharAt(position);
    // Only a real byte advances the position, so repeated calls at the end keep returning the same
    // code.
    if (c >= 0) ++position;
    return c;
}

int CInStreamRawFile::peek() {
    return getCharAt(position);
}

int CInStreamRawFile::read(void* out, int count) {
    if (!file) return kStreamError;
    if (position >= size) return kStreamEnd;
    // The request is cut to what remains. With 10 bytes left, a read of 64 returns 10, and the
    // next one returns kStreamEnd.
    if (count > size - position) count = size - position;
    if (count <= 0) return 0;
    uint8_t* dst = static_cast<uint8_t*>(out);
    int copied = 0;
    while (copied < count) {
        if (position < bufferStart || position >= bufferStart + bufferLength) {
            // Bytes copied before the failure stay in out and position has moved past them, but
            // the caller gets just the error code.
            if (!fillBuf(position)) return kStreamError;
        }
        int n = bufferStart + bufferLength - position;
        if (n > count - copied) n = count - copied;
        std::memcpy(dst + copied, buffer + (position - bufferStart), static_cast<size_t>(n));
        copied += n;
        position += n;
    }
    return copied;
}

int CInStreamRawFile::seek(int offset, int whence) {
    // The buffered window is kept. The next read checks position against it and refills if the
    // target lies outside.
    return file && seekTarget(offset, whence, position, size, position) ? 1 : 0;
}

int CInStreamRawFile::tell() {
    return file ? position : -1;
}

int CInStreamRawFile::ungetChar(int c) {
    if (c > 255 || !file || position == 0) return 0;
    // Only the position steps back; c is not stored, so the next read returns the file's own byte.
    --position;
    return 1;
}

int CInStreamRawFile::eof() {
    if (!file) return -1;
    return position >= size ? 1 : 0;
}

int CInStreamRawFile::close() {
    if (file) closeFilePtr(file);
    // failedRead is not reset here, and CInStreamFile::close asks for the read status after
    // closing this stream.
    size = base = position = 0;
    bufferStart = bufferLength = 0;
    path[0] = 0;
    ourFree(block);
    block = nullptr;
    buffer = nullptr;
    return 1;
}

// --- the decoding file stream
// -------------------------------------------------------

CInStreamFile::CInStreamFile(const char* name, EFileMode fileMode) {
    // This form calls GTFO on failure; a caller that can do without the file should use open and
    // test its result.
    if (!open(name, fileMode)) GTFO("Can't open '%s' for reading", name);
}

CInStreamFile::~CInStreamFile() {
    close();
}

bool CInStreamFile::open(const char* name, EFileMode fileMode) {
    return open(nullptr, name, fileMode);
}

bool CInStreamFile::open(const char* directory, const char* name, EFileMode fileMode) {
    close();
    // This must follow close, which copies the old raw stream's failure into the flag.
    rawReadFailed = false;
    SFileInfo info;
    info.setName(directory, name);
    // The name is recorded before the lookup, so it is kept even for a file that is not found.
    std::snprintf(openedName, sizeof openedName, "%s", info.name);
    if (!getFileInfo(&info)) return false;
    return open(info, fileMode);
}

bool CInStreamFile::open(const SFileInfo& info, EFileMode fileMode) {
    close();
    rawReadFailed = false;
    mode = fileMode;
    std::snprintf(openedName, sizeof openedName, "%s", info.name);
    if (info.source == eFileSourceEmbedded) {
        auto* memory = new CInStreamMemory;
        source = memory;
        if (!getEmbeddedFile(info.name, memory)) {
            close();
            return false;
        }
    } else {
        // raw and source point to the same object. source owns it, and raw gives access to its
        // read status.
        raw = new CInStreamRawFile;
        source = raw;
        if (!raw->open(info)) {
            close();
            return false;
        }
    }
    // Stored files need no codec or pipe, and data() then returns the source itself.
    if (info.compressionType == 0) return true;
    codec = getCompressor(static_cast<ECompressionType>(info.compressionType), false);
    if (!codec) GTFO("Out of memory allocating decompression codec");
    pipe = new CInStreamPipe;
    // The pipe decodes from source, so both source and codec must outlive it. Its logical size is
    // the decoded length from the file info.
    pipe->open(codec, source, 0, 2048);
    pipe->setLogicalSize(info.size);
    return true;
}

bool CInStreamFile::readFailed() const {
    // After close the raw stream is gone, and the copy saved there answers instead.
    return raw ? raw->readFailed() : rawReadFailed;
}

bool nameReadFailure(String& error, const CInStreamFile& file) {
    if (!file.readFailed()) return false;
    error.printf("'%.*s': %s", kFilePathSize, file.name(), kDiscReadFailed);
    return true;
}

void nameFileInError(String& error, const CInStreamFile& file) {
    // A failed disc read replaces the reader's own message; otherwise the name is put in front of
    // that message.
    if (!nameReadFailure(error, file)) nameFileInError(error, file.name());
}

void nameFileInError(String& error, const char* fileName) {
    // The reason is cut, never the name, where the two would overrun printf's
    // buffer (which is fatal); printf formats before it assigns, so the reason
    // may be read from the string it replaces.
    const char* reason = error.c_str() ? error.c_str() : "";
    if (std::strstr(reason, fileName)) return; // the reader's own words name it already
    // The 5 covers two quotes, a colon, a space and the terminator. A 20-character name leaves
    // kFormatBufferSize - 25 characters for the reason.
    const int room = String::kFormatBufferSize - 5 - static_cast<int>(strnlen(fileName, kFilePathSize));
    error.printf("'%.*s': %.*s", kFilePathSize, fileName, room, reason);
}

CInStream* CInStreamFile::data() const {
    return pipe ? static_cast<CInStream*>(pipe) : source;
}

int CInStreamFile::close() {
    // Teardown runs opposite to open: the pipe uses both codec and source, so it goes first.
    if (pipe) {
        pipe->close();
        delete pipe;
        pipe = nullptr;
    }
    releaseCodec(codec);
    codec = nullptr;
    int result = 1;
    if (source) {
        result = source->close();
        // The read status has to be fetched before the delete below, because raw is the same
        // object as source.
        rawReadFailed = raw && raw->readFailed();
        delete source;
        source = nullptr;
        raw = nullptr;
    }
    return result;
}

int CInStreamFile::getChar() {
    CInStream* in = data();
    if (!in) return kStreamError;
    const int c = in->getChar();
    if (c != '\r' || mode != eFileModeText) return c;
    // CR LF and a lone CR both read as one LF.
    if (in->peek() == '\n') in->getChar();
    return '\n';
}

int CInStreamFile::peek() {
    CInStream* in = data();
    if (!in) return kStreamError;
    const int c = in->peek();
    // Shows what getChar would return for a CR, without consuming it or looking for a following
    // LF.
    return c == '\r' && mode == eFileModeText ? '\n' : c;
}

int CInStreamFile::ungetChar(int c) {
    CInStream* in = data();
    if (c > 255 || !in) return 0;
    const int stepped = in->ungetChar(c);
    if (stepped && c == '\n' && mode == eFileModeText && !pipe) {
        // A CR LF pair read as one LF goes back whole.
        const int at = in->tell();
        // With bytes a, CR, LF read to position 3, the first step back lands on 2, the LF; the CR
        // at 1 causes a second step to 1. A lone CR read as LF fails the first test and goes back
        // by one.
        if (at >= 1 && in->getCharAt(at) == '\n' && in->getCharAt(at - 1) == '\r') in->ungetChar('\r');
    }
    return stepped;
}

int CInStreamFile::getCharAt(int position) {
    CInStream* in = data();
    return in ? in->getCharAt(position) : kStreamError;
}

int CInStreamFile::read(void* buffer, int count) {
    CInStream* in = data();
    // Block reads are not translated, even in text mode; CR handling is confined to getChar, peek
    // and ungetChar.
    return in ? in->read(buffer, count) : kStreamError;
}

int CInStreamFile::seek(int offset, int whence) {
    CInStream* in = data();
    return in ? in->seek(offset, whence) : kStreamError;
}

int CInStreamFile::tell() {
    CInStream* in = data();
    // The position comes from the underlying stream, so a CR LF pair that getChar returned as one
    // character counts as two.
    return in ? in->tell() : kStreamError;
}

int CInStreamFile::ok() {
    return source && source->ok() && (!pipe || pipe->ok());
}

int CInStreamFile::eof() {
    CInStream* in = data();
    return in ? in->eof() : -1;
}

// --- output files
// ---------------------------------------------------------------------

namespace {
char sWriteBuffers[COutStreamFile::kMaxOpen][COutStreamFile::kBufferSize];
// A set entry i means that the open stream whose bufferIndex is i owns sWriteBuffers[i].
bool sWriteBufferInUse[COutStreamFile::kMaxOpen];
} // namespace

COutStreamFile::COutStreamFile(const char* name, const char* fileMode) {
    if (!open(name, fileMode)) GTFO("Can't open '%s' for writing", name);
}

COutStreamFile::~COutStreamFile() {
    close();
}

bool COutStreamFile::open(const char* name, const char* fileMode) {
    close();
    if (std::strchr(fileMode, '+')) GTFO("COutStreamFile::open: Sorry, '+' mode specifier not supported");
    text = std::strchr(fileMode, 't') != nullptr;
    // The file is opened as binary even in text mode, because putChar adds the CRs itself.
    file = consoleFopen(name, std::strchr(fileMode, 'a') ? "ab" : "wb");
    if (!file) {
        close();
        return false;
    }
    for (int i = 0; i < kMaxOpen && bufferIndex < 0; ++i) {
        if (sWriteBufferInUse[i]) continue;
        sWriteBufferInUse[i] = true;
        bufferIndex = i;
    }
    // Running out of buffers is an ordinary failure here, and close also shuts the file just
    // opened.
    if (bufferIndex < 0) {
        close();
        return false;
    }
    copyFilePath(path, name);
    return true;
}

bool COutStreamFile::open(const char* directory, const char* name, const char* fileMode) {
    if (!directory || !*directory) return open(name, fileMode);
    char joined[kFilePathSize];
    mergeFilename(joined, nullptr, directory, name, nullptr);
    return open(joined, fileMode);
}

bool COutStreamFile::flush() {
    if (buffered > 0) {
        // The buffer is written at its own start, which need not be where the file pointer stands.
        if (std::fseek(file, bufferStart, SEEK_SET) != 0) return false;
        if (std::fwrite(sWriteBuffers[bufferIndex], 1, static_cast<size_t>(buffered), file) !=
            static_cast<size_t>(buffered))
            return false;
        // The bytes are dropped only after a complete write, so after a failure they remain
        // pending and close tries once more.
        buffered = 0;
    }
    // With buffered at 0, this restores the rule that bufferStart + buffered equals position.
    bufferStart = position;
    return true;
}

int COutStreamFile::putChar(unsigned char c) {
    if (!file) return kStreamError;
    if (text && c == '\n') {
        // The nested call goes one level deep, since a CR does not meet the test above.
        const int r = putChar('\r');
        if (r) return r;
    }
    // The buffer holds one contiguous run, so it is flushed when full or when position no longer
    // follows its last byte.
    if (bufferStart + buffered != position || buffered >= kBufferSize) {
        if (!flush()) return kStreamError;
    }
    sWriteBuffers[bufferIndex][buffered++] = static_cast<char>(c);
    ++position;
    return 0;
}

int COutStreamFile::write(const void* data, int count) {
    if (!file) return kStreamError;
    if (count <= 0) return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (text) {
        for (int i = 0; i < count; ++i)
            if (putChar(bytes[i])) return kStreamError;
        // Added CRs are left out of the count: writing "a\nb" returns 3 while position moves by 4.
        return count;
    }
    if (bufferStart + buffered == position && buffered + count <= kBufferSize) {
        std::memcpy(sWriteBuffers[bufferIndex] + buffered, bytes, static_cast<size_t>(count));
        buffered += count;
        position += count;
        return count;
    }
    // Data that does not fit goes straight to the file, after the pending bytes so that the order
    // is kept. With 10 bytes free, a write of 11 takes this path.
    if (!flush() || std::fseek(file, position, SEEK_SET) != 0) return kStreamError;
    const int written = static_cast<int>(std::fwrite(bytes, 1, static_cast<size_t>(count), file));
    position += written;
    // flush left the buffer empty at position, and both now advance together, even after a short
    // write.
    bufferStart += written;
    return written;
}

int COutStreamFile::seek(int offset, int whence) {
    // Pending bytes belong at the old bufferStart, so they must be written before it changes
    // below.
    if (!file || !flush()) return 0;
    int64_t target;
    if (whence == kSeekSet)
        target = offset;
    else if (whence == kSeekCur)
        target = int64_t{position} + offset;
    else
        return 0;
    // The sum was formed in 64 bits, so a step past INT32_MAX is refused instead of wrapping to a
    // negative position.
    if (target < 0 || target > INT32_MAX) return 0;
    position = static_cast<int32_t>(target);
    bufferStart = position;
    return 1;
}

int COutStreamFile::tell() {
    return file ? position : -1;
}

int COutStreamFile::close() {
    int result = 1;
    if (file) {
        // A failed flush is reported as 0, but the file is still closed and the buffer slot still
        // released.
        result = flush() ? 1 : 0;
        std::fclose(file);
        file = nullptr;
    }
    if (bufferIndex >= 0) sWriteBufferInUse[bufferIndex] = false;
    bufferIndex = -1;
    text = false;
    bufferStart = position = buffered = 0;
    path[0] = 0;
    return result;
}

void initStreams() {}
void killStreams() {}
