// Files by name: the lookup that turns a name into where its bytes lie (a loose
// disc file, an archive entry, a single compressed file), the file streams that
// read and write them, and the byte-order helpers of every binary reader.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/file_path_manip.h"
#include "core/qestream.h"

struct DVDFileInfo;
class CCodec;
class String;
class CInStreamPipe;

// --- byte order --------------------------------------------------------------------
// Asset files are little-endian. These convert a value read from a file to the
// host's order: a byte reversal on a big-endian host, nothing on this one.

namespace byteorder {
template <std::endian Host>
constexpr uint16_t fromLittle16(uint16_t v) {
    if constexpr (Host == std::endian::big)
        return static_cast<uint16_t>((v >> 8) | (v << 8));
    else
        return v;
}
template <std::endian Host>
constexpr uint32_t fromLittle32(uint32_t v) {
    if constexpr (Host == std::endian::big)
        return __builtin_bswap32(v);
    else
        return v;
}
} // namespace byteorder

inline void SwapBytes(unsigned short& v) {
    v = byteorder::fromLittle16<std::endian::native>(v);
}
inline void SwapBytes(short& v) {
    v = static_cast<short>(byteorder::fromLittle16<std::endian::native>(static_cast<uint16_t>(v)));
}
inline void SwapBytes(unsigned int& v) {
    v = byteorder::fromLittle32<std::endian::native>(v);
}
inline void SwapBytes(int& v) {
    v = static_cast<int>(byteorder::fromLittle32<std::endian::native>(static_cast<uint32_t>(v)));
}
inline void SwapBytes(float& v) {
    v = std::bit_cast<float>(byteorder::fromLittle32<std::endian::native>(std::bit_cast<uint32_t>(v)));
}

// The maths types as binary asset files store them: every float little-endian
// in memory order. A transform's fourth column carries no meaning and is left
// as it was read; a box swaps its two corners as vectors.
class CVector;
class CEulerAngles;
class CMatrix;
class CXForm;
class CBoundingBox3D;
void SwapBytes(CVector& v);
void SwapBytes(CEulerAngles& a);
void SwapBytes(CMatrix& m);
void SwapBytes(CXForm& x);
void SwapBytes(CBoundingBox3D& b);

// One little-endian 2- or 4-byte integer to host order. File structures hold
// fixed-width fields: a `long` is 8 bytes here and is refused.
template <typename T>
inline void FixBytes(T& v) {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4, "FixBytes converts 2- and 4-byte values");
    if constexpr (sizeof(T) == 2)
        v = static_cast<T>(byteorder::fromLittle16<std::endian::native>(static_cast<uint16_t>(v)));
    else
        v = static_cast<T>(byteorder::fromLittle32<std::endian::native>(static_cast<uint32_t>(v)));
}

// Reads one value and converts it (SwapBytes of its type); false unless exactly
// sizeof(T) bytes came.
template <typename T>
inline bool readBinary(CInStream& in, T* value) {
    if (in.read(value, static_cast<int>(sizeof(T))) != static_cast<int>(sizeof(T))) return false;
    SwapBytes(*value);
    return true;
}

// Little-endian numbers inside a byte image of a file structure.
inline uint32_t loadLittle32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint16_t loadLittle16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The position a seek asks for within a stream of `size` bytes: whence 0 from
// the start, 1 from `position`, 2 from the end. False for another whence or a
// target outside 0 to size.
inline bool seekTarget(int offset, int whence, int32_t position, int32_t size, int32_t& target) {
    int64_t t;
    if (whence == 0)
        t = offset;
    else if (whence == 1)
        t = int64_t{position} + offset;
    else if (whence == 2)
        t = int64_t{size} + offset;
    else
        return false;
    if (t < 0 || t > size) return false;
    target = static_cast<int32_t>(t);
    return true;
}

// --- file lookup ---------------------------------------------------------------

// Where the bytes of a named file lie.
enum EFileSource : int32_t {
    eFileSourceLoose = 0,    // a loose disc file
    eFileSourcePod = 1,      // an entry of a mounted archive
    eFileSourceEmbedded = 2, // a file compiled into the program
};

struct SFileInfo {
    char name[kFilePathSize];     // the name asked for ("world\lake.lvl")
    char fullPath[kFilePathSize]; // the disc file holding the bytes ("world/lake.lvl", or the archive)
    int32_t offset;               // of the bytes inside that disc file
    int32_t storedSize;           // bytes stored there
    int32_t size;                 // bytes after decompression
    int32_t compressionType;      // ECompressionType; 0 none
    int32_t source;               // EFileSource
    int32_t discEntry;            // the disc file's entry number, -1 when none

    // Sets name from a directory (null or empty for none) and a name, through
    // nameConcatHook.
    void setName(const char* directory, const char* name);
};

using GetFileInfoHook = bool (*)(SFileInfo* info);

// The name-joining function behind setName; replaceable. The default writes the
// name alone, or "directory\name".
extern void (*nameConcatHook)(char* out, const char* directory, const char* name);

// The disc read under the raw file streams: length bytes (rounded down to whole
// 32-byte units) at offset, the bytes read or -1. The platform sets its read
// with the drive's error handling and screens (errorCheckDVDRead) when the
// program starts; before that, defaultDiscRead fails on any drive error.
int defaultDiscRead(DVDFileInfo* file, void* buffer, int length, int offset);
extern int (*discReadHook)(DVDFileInfo* file, void* buffer, int length, int offset);

// Set while the game runs its frames, when a synchronous open of a file would
// stall the frame: such an open is fatal (CSaveShouldNotHitDisk lifts it).
extern uint8_t gShouldNotHitTheDisk;
void defaultNameConcatenationFcn(char* out, const char* directory, const char* name);

constexpr int kMaxGetFileInfoHooks = 5;
// Appends a lookup hook; a sixth is fatal.
void addGetFileInfoHook(GetFileInfoHook hook);
// Removes its first occurrence, keeping the others in order.
void removeGetFileInfoHook(GetFileInfoHook hook);

// Resolves info->name through the hooks in order (the loose-file hook alone when
// none is registered); true when found.
bool getFileInfo(SFileInfo* info);
// The loose-file hook: a file of the disc by its name.
bool getLocalFileInfo(SFileInfo* info);
// The editor staging area's hook: "editData\staging\wii\..." then
// "editData\staging\common\...", lower case.
bool getStagingAreaFileInfo(SFileInfo* info);
// Looks for name + ".qez" through lookup and describes its compressed data.
bool getQEZFileInfo(SFileInfo* info, GetFileInfoHook lookup);

// The name with every backslash turned into a slash; true.
bool fullPath(char* out, const char* name);
// The decoded size of a file found by the lookup, or -1.
int dosFileLength(const char* directory, const char* name);
// Frees the staging area's cache of file records (there is none).
void killFileInfoCache();

extern bool gUsePods;               // the archives are the source of data
extern bool gUseStagingArea;        // the staging area replaces the archives
extern bool gCompressedStagingArea; // look for ".qez" files in the staging area

// The header of a single compressed file (".qez"), 12 little-endian bytes.
struct SQEZHeader {
    char magic[4];            // "qez" and a NUL
    uint16_t reserved;        // 0
    uint16_t compressionType; // ECompressionType
    int32_t size;             // after decompression
};
constexpr int kQEZHeaderSize = 12;
// Decodes the header from its file bytes.
SQEZHeader decodeQEZHeader(const uint8_t* bytes);

// --- file streams --------------------------------------------------------------------

enum EFileMode {
    eFileModeText = 0,   // line ends normalised to LF by getChar, peek and ungetChar
    eFileModeBinary = 1, // bytes as stored
};

// The stored bytes of a file (no decompression), read from the disc through a
// 128 KiB buffer in 32-byte-aligned pieces. At most 3 are open at once.
class CInStreamRawFile : public CInStream {
public:
    static constexpr int kBufferSize = 131072;
    static constexpr int kMaxOpen = 3;
    // Refills that fail are tried again this many times before the read fails.
    static constexpr int kMaxReadRetries = 8;

    CInStreamRawFile() = default;
    ~CInStreamRawFile() override;
    CInStreamRawFile(const CInStreamRawFile&) = delete;
    CInStreamRawFile& operator=(const CInStreamRawFile&) = delete;

    int close() override;
    int getChar() override;
    int getCharAt(int position) override;
    int ungetChar(int c) override;
    int peek() override;
    int read(void* buffer, int count) override;
    int seek(int offset, int whence) override;
    int tell() override;
    int ok() override { return file != nullptr; }
    int eof() override;

    virtual bool open(const char* name);
    virtual bool open(const char* directory, const char* name);
    virtual bool open(const SFileInfo& info);

    // Whether a refill has failed on the disc since the file was opened (every
    // attempt at it): the bytes did not come, whatever the file holds. It
    // outlives the close, so that the loader can still say why it failed.
    bool readFailed() const { return failedRead; }

private:
    bool fillBuf(int wanted);

    DVDFileInfo* file = nullptr; // one of the shared records; null while closed
    char path[kFilePathSize] = "";
    int32_t size = 0;          // stored bytes of the entry
    int32_t base = 0;          // the entry's offset in the disc file
    int32_t position = 0;      // within the entry
    void* block = nullptr;     // the buffer's allocation
    uint8_t* buffer = nullptr; // 32-byte aligned inside it
    int32_t bufferStart = 0;   // entry position of the buffer's first byte
    int32_t bufferLength = 0;
    bool failedRead = false;
};

// A file by name as its loaders see it: the raw stored bytes, or the decoded
// bytes of a compressed entry through a decompressing pipe.
class CInStreamFile : public CInStream {
public:
    CInStreamFile() = default;
    // Opens at construction; failure is fatal.
    CInStreamFile(const char* name, EFileMode mode);
    ~CInStreamFile() override;
    CInStreamFile(const CInStreamFile&) = delete;
    CInStreamFile& operator=(const CInStreamFile&) = delete;

    int close() override;
    int getChar() override;
    int getCharAt(int position) override;
    int ungetChar(int c) override;
    int peek() override;
    int read(void* buffer, int count) override;
    int seek(int offset, int whence) override;
    int tell() override;
    int ok() override;
    int eof() override;

    virtual bool open(const char* name, EFileMode mode);
    virtual bool open(const char* directory, const char* name, EFileMode mode);
    virtual bool open(const SFileInfo& info, EFileMode mode);

    // The name the file was last opened by (or asked for, when the disc does
    // not hold it), as the disc holds it ("skeletal\Angler.bfm"); it outlives
    // the close, so that a loader that refuses the file's bytes can still name it.
    const char* name() const { return openedName; }
    // Whether a read of the file's bytes failed on the disc since it was last
    // opened; like the name, it outlives the close.
    bool readFailed() const;

private:
    CInStream* data() const; // the pipe when there is one, else the source

    CInStream* source = nullptr;     // owned
    CInStreamRawFile* raw = nullptr; // the source when it is a disc file
    bool rawReadFailed = false;      // the raw source's, kept at its close
    CInStreamPipe* pipe = nullptr;   // owned; over the source when compressed
    CCodec* codec = nullptr;         // the pipe's, released with releaseCodec
    EFileMode mode = eFileModeBinary;
    char openedName[kFilePathSize] = "";
};

// A loader's reason for refusing a file's bytes, led by the file as the disc
// holds it, for the messages that reach the user: error becomes
// "'<fileName>': <reason>", unless the reason names it already. A reader
// leaves its file unnamed (it may read from memory or a package), so the
// loader that opened the file names it.
void nameFileInError(String& error, const char* fileName);
// The same for the file stream the loader read: when a read of it failed on
// the disc, the reader's reason (an early end, most often) is only what the
// missing bytes made of a file that may well be whole, so the error becomes
// "'<file>': the disc read failed" instead.
void nameFileInError(String& error, const CInStreamFile& file);
// Why a file whose read failed on the disc did not load.
inline constexpr const char* kDiscReadFailed = "the disc read failed";
// When a read of the file failed on the disc, sets error to
// "'<file>': the disc read failed" and returns true; false otherwise, the
// error untouched.
bool nameReadFailure(String& error, const CInStreamFile& file);

// Output files by name (automation logs, memory reports), written through a
// 512-byte buffer. At most 4 are open at once.
class COutStreamFile : public COutStream {
public:
    static constexpr int kBufferSize = 512;
    static constexpr int kMaxOpen = 4;

    COutStreamFile() = default;
    // Opens at construction; failure is fatal.
    COutStreamFile(const char* name, const char* mode);
    ~COutStreamFile() override;
    COutStreamFile(const COutStreamFile&) = delete;
    COutStreamFile& operator=(const COutStreamFile&) = delete;

    int putChar(unsigned char c) override;
    int write(const void* data, int count) override;
    // Whence 0 or 1 only.
    int seek(int offset, int whence) override;
    int tell() override;
    virtual int isOpen() { return file != nullptr; }
    virtual int ok() { return isOpen(); }
    virtual int close();
    // Mode letters: 'a' appends, 't' writes LF as CR LF; '+' is not supported.
    virtual bool open(const char* name, const char* mode);
    virtual bool open(const char* directory, const char* name, const char* mode);

private:
    bool flush();

    FILE* file = nullptr;
    bool text = false;
    int32_t bufferStart = 0; // file position of the first buffered byte
    int32_t position = 0;    // logical write position
    int32_t buffered = 0;
    int32_t bufferIndex = -1; // which shared buffer is held
    char path[kFilePathSize] = "";
};

// Returns a shared disc-file record to the pool and clears the pointer; a
// pointer that is not one of the pool's records is fatal.
void closeFilePtr(DVDFileInfo*& file);

void initStreams();
void killStreams();
