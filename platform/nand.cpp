// Save storage in the console's NAND memory: files in the game's home
// directory, the save header with its CRC-32, the banner, and the storage-device
// interface of the save container.

#include "platform/nand.h"

#include "core/dosio.h"
#include "core/mathutil.h"
#include "core/newmsg.h"
#include "core/qelheap.h"
#include "core/strutil.h"
#include "platform/gcrun.h"
#include "platform/gtfo.h"
#include "platform/imagefile.h"
#include "sdk/nand.h"

#include <cstdio>
#include <cstring>
#include <ctime>

// Stores each save as a fixed-size header followed by its payload, with one CRC for the header and
// one for the payload. The storage-device functions at the end work through the global nand
// object, which does the file work and turns NAND results into small negative codes. Most calls
// share one file handle and one header buffer, so an operation must end before the next begins. An
// asynchronous read finishes in asyncReadDone at interrupt level; the main thread then polls
// storageDeviceFileProcess, which picks up the result and frees the buffer.
CNAND nand;
// Holds the header handled last. writeFile builds on what it finds here, and payloadCrcMatches
// takes the stored CRC and size from it, so it must first be read from the same file.
uint8_t fileHeader[kFileHeaderSize];
// Set before an asynchronous read starts and cleared as the last step of asyncReadDone. It is
// volatile because it changes at interrupt level while the main thread polls it.
volatile bool nandReadWriteInProgress;
volatile int callBackError;

namespace {

constexpr int kMaxNameLength = 64; // names must be shorter
constexpr int kBannerFileSize = static_cast<int>(NANDBannerSize(1));
constexpr char kBannerName[] = "banner.bin";
constexpr char kCorruptDescription[] = "Corrupt File";

NANDFileInfo sFile;           // the one file handle of the storage calls
NANDCommandBlock sCommand;    // the asynchronous read's command
int sLoadResult;              // the last load's result, for storageDeviceFileProcess
bool sAsyncLoad;              // the last load was asynchronous
uint8_t* sFinishedReadBuffer; // freed by the main thread after the completion

uint32_t getBig32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
void putBig32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
void putBig16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

int roundUp(int n, int unit) {
    return (n + unit - 1) / unit * unit;
}

// A text of the message table without its console prefix.
const char* consoleText(const char* tag) {
    return skipConsoleTextPrefix(messageLookup(tag));
}

// Like checkNandErrors, for the calls that must not report a failed NAND call
// as success: a failure that maps to 0 becomes "data corrupted".
int checkNandFailure(int result) {
    // A missing file maps to 0 in checkNandErrors and so becomes -7 here. findFile and deleteFile
    // call checkNandErrors directly, since for them 0 is a proper answer.
    const int mapped = checkNandErrors(result);
    return result < 0 && mapped == 0 ? -7 : mapped;
}

void checkNameLength(const char* name) {
    const int length = static_cast<int>(std::strlen(name));
    if (length >= kMaxNameLength)
        GTFO("Filename too long %d characters.\nMust be < %d characters.", length, kMaxNameLength);
}

uint32_t saveCrc(const void* bytes, int size) {
    SConsoleSaveFileCrc crc;
    crc.begin();
    crc.update(bytes, size);
    crc.end();
    return crc.value;
}

// Covers just the bytes before the kHeaderCrc field, so the stored CRC takes no part in its own
// sum.
uint32_t headerCrc(const uint8_t* header) {
    return saveCrc(header, kHeaderCrc);
}

bool headerCrcMatches(const uint8_t* header) {
    return headerCrc(header) == getBig32(header + kHeaderCrc);
}

// Records the payload's CRC in a header that is about to be written.
void putPayloadCrc(uint8_t* header, const void* payload, int size) {
    // Called after the header's own CRC has been set, and that CRC is not renewed, so the payload
    // CRC field has to lie outside the bytes headerCrc covers.
    putBig32(header + kHeaderPayloadCrc, saveCrc(payload, size));
}

// Whether the payload of the open file matches its header's payload CRC. The
// first `held` bytes are already in `start`; the rest is read on from the
// file's position. A file that ends before its payload does not match.
bool payloadCrcMatches(NANDFileInfo& file, const uint8_t* start, int held) {
    const uint32_t stored = getBig32(fileHeader + kHeaderPayloadCrc);
    // A stored 0 counts as no CRC recorded. fillHeader leaves the field 0, and a file created with
    // just a header keeps it so.
    if (stored == 0) return true;
    const uint32_t payload = getBig32(fileHeader + kHeaderPayloadSize);
    SConsoleSaveFileCrc crc;
    crc.begin();
    // The held bytes may run past the payload into the padding, so they are cut to the payload
    // size. With 1024 held of a 1000-byte payload, 1000 are covered and the loop is skipped.
    uint32_t covered = held < 0 ? 0u : static_cast<uint32_t>(held) < payload ? uint32_t(held) : payload;
    crc.update(start, static_cast<int>(covered));
    alignas(32) static uint8_t chunk[512];
    while (covered < payload) {
        const int32_t n = NANDRead(&file, chunk, sizeof chunk);
        if (n <= 0) return false;
        // The last chunk may bring padding too: with 512 of 1000 payload bytes covered, 488 bytes
        // of a full chunk go into the CRC.
        const uint32_t take = payload - covered < uint32_t(n) ? payload - covered : uint32_t(n);
        crc.update(chunk, static_cast<int>(take));
        covered += take;
    }
    crc.end();
    return crc.value == stored;
}

void setHeaderPayloadSize(int size) {
    putBig32(fileHeader + kHeaderPayloadSize, static_cast<uint32_t>(size));
    putBig32(fileHeader + kHeaderCrc, headerCrc(fileHeader));
}

// Copies a C string into a field, cut to the field and zero-filled.
void putField(uint8_t* field, int size, const char* text) {
    std::memset(field, 0, size);
    const size_t n = strnlen(text, size - 1);
    std::memcpy(field, text, n);
}

// Copies a field that should hold a C string, terminated within out's room.
void getField(char* out, int outSize, const uint8_t* field, int size) {
    // The smaller of field and output sets the limit, less one byte for the terminator, so a
    // 32-byte field without a zero yields 31 characters.
    const int room = size < outSize ? size : outSize;
    const size_t n = strnlen(reinterpret_cast<const char*>(field), room - 1);
    std::memcpy(out, field, n);
    out[n] = 0;
}

void fillHeader(const SConsoleFileInfo& info, const SConsoleFileIcon& icon) {
    // Zeroing also resets the payload CRC to 0, meaning not recorded; a caller that has a payload
    // adds its CRC afterwards.
    std::memset(fileHeader, 0, sizeof fileHeader);
    putField(fileHeader + kHeaderTitle, 32, info.title);
    putField(fileHeader + kHeaderDescription, 128, info.description);
    putField(fileHeader + kHeaderSecondLine, 32, info.secondLine);
    tm now;
    getDateTime(&now);
    // The console's C library keeps no time zone: its mktime is UTC's.
    putBig32(fileHeader + kHeaderCreationTime, static_cast<uint32_t>(timegm(&now)));
    putBig32(fileHeader + kHeaderPayloadSize, static_cast<uint32_t>(info.payloadSize));
    std::memcpy(fileHeader + kHeaderIcon, icon.data, sizeof icon.data);
    putBig32(fileHeader + kHeaderCrc, headerCrc(fileHeader));
}

// One 16-bit tile pixel of the banner formats from RGBA bytes.
uint16_t bannerPixel(const uint8_t* rgba) {
    if (rgba[3] == 0) return 0; // fully transparent
    // The top bit marks an opaque pixel with five bits per colour, so any alpha above 0 becomes
    // fully opaque. Pure red gives 0x8000 | 31 << 10 = 0xFC00.
    return static_cast<uint16_t>(0x8000 | (rgba[0] >> 3) << 10 | (rgba[1] >> 3) << 5 | rgba[2] >> 3);
}

// Writes pixels given by a function of (x, y) into 4 x 4 tiles of 16-bit
// big-endian values.
template <typename Pixel>
void tile(int width, int height, uint8_t* out, Pixel pixel) {
    // Width and height must be multiples of 4, or pixel would be asked for points beyond the edge.
    // In an 8 x 4 picture the point (4, 0) opens the second tile and lands at byte 32, not 8.
    for (int ty = 0; ty < height; ty += 4)
        for (int tx = 0; tx < width; tx += 4)
            for (int y = ty; y < ty + 4; ++y)
                for (int x = tx; x < tx + 4; ++x) {
                    putBig16(out, pixel(x, y));
                    out += 2;
                }
}

// Fills a banner texture from "<base>.tga", else "<base>.raw", else 0xFF bytes.
void loadBannerTexture(const char* base, int width, int height, uint8_t* out) {
    const int size = width * height * 2;
    char name[32];
    std::snprintf(name, sizeof name, "%s.tga", base);
    // The two readers signal success differently: getTgaTexData returns the size, getARGBTexData
    // returns 0. Whatever a failed attempt left in out, the next source fills the whole texture
    // again.
    if (getTgaTexData(name, out, size) == size) return;
    std::snprintf(name, sizeof name, "%s.raw", base);
    if (getARGBTexData(name, width, height, out) == 0) return;
    std::memset(out, 0xFF, size);
}

// The banner as the file holds it: the head, the banner image and one icon.
void serialiseBanner(const NANDBanner& banner, uint8_t* out) {
    // The numbers are written one by one, high byte first, whatever the machine's byte order; the
    // textures are already in file layout and are copied whole.
    std::memset(out, 0, NAND_BANNER_HEADER_SIZE);
    putBig32(out, banner.signature);
    putBig32(out + 4, banner.flag);
    putBig16(out + 8, banner.iconSpeed);
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < NAND_BANNER_TITLE_MAX; ++i)
            putBig16(out + 32 + t * 64 + i * 2, banner.comment[t][i]);
    std::memcpy(out + NAND_BANNER_HEADER_SIZE, banner.bannerTexture, sizeof banner.bannerTexture);
    std::memcpy(out + NAND_BANNER_HEADER_SIZE + NAND_BANNER_TEXTURE_SIZE, banner.iconTexture[0],
                NAND_BANNER_ICON_SIZE);
}

void toUtf16(const char* text, uint16_t* out, int room) {
    int i = 0;
    // Each byte becomes one 16-bit unit, which suits ASCII and Latin-1 text. The cast stops bytes
    // above 127 from being sign-extended.
    for (; text[i] && i < room - 1; ++i) out[i] = static_cast<uint8_t>(text[i]);
    out[i] = 0;
}

// "WII:%d blocks" from the message table is a format only when it asks for one
// integer and nothing else.
bool isOneIntegerFormat(const char* format) {
    int integers = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            ++p;
        } else if (p[1] == 'd') {
            ++integers;
            ++p;
        } else {
            // A width as in '%5d', another conversion, or a lone '%' at the end of the text is
            // refused here.
            return false;
        }
    }
    return integers == 1;
}

void asyncReadDone(int32_t result, NANDCommandBlock*) {
    // Interrupt level: the buffer is freed by the main thread (the engine heap's
    // lock may be held by the thread this interrupted).
    int error = checkNandFailure(result < 0 ? result : 0);
    // result counts from the 512-byte boundary where the read began, so it must cover the skipped
    // lead-in as well as the wanted bytes.
    if (error == 0 && result < nand.readSkip + nand.readSize) error = -7;
    if (error == 0 && nand.readPayloadCrc != 0 &&
        saveCrc(nand.readBuffer + nand.readSkip, nand.readSize) != nand.readPayloadCrc)
        error = -7;
    if (error == 0) {
        std::memcpy(nand.readDestination, nand.readBuffer + nand.readSkip, nand.readSize);
        DCFlushRange(nand.readDestination, static_cast<uint32_t>(nand.readSize));
    }
    // From here on the order matters: the buffer, the error and the closed handle must be in place
    // before the flag drops, because the main thread takes that as leave to use them.
    sFinishedReadBuffer = nand.readBuffer;
    nand.readBuffer = nullptr;
    callBackError = error;
    NANDClose(&sFile);
    nandReadWriteInProgress = false;
}

} // namespace

// --- CRC and icon --------------------------------------------------------------

void SConsoleSaveFileCrc::update(const void* data, int length) {
    // Takes each byte from its top bit down. With a value of 0 and a byte of 1, seven shifts bring
    // the bit to the top and the eighth drops it, leaving 0x04C11DB7. The value carries over
    // between calls, so data may come in pieces.
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (int i = 0; i < length; ++i) {
        value ^= uint32_t{p[i]} << 24;
        for (int bit = 0; bit < 8; ++bit)
            value = value & 0x80000000u ? (value << 1) ^ 0x04C11DB7u : value << 1;
    }
}

void SConsoleFileIcon::load(const char* name) {
    char path[128];
    std::snprintf(path, sizeof path, "%s.tif", name);
    CImageFile image;
    char error[kImageErrorSize];
    image.prepareToLoad(path);
    if (!image.load(error)) GTFO("Unable to load icon : %s", path);
    // Tested before the copy because getARGB answers 0 outside the image: a smaller picture would
    // otherwise pass unnoticed as an icon with empty edges.
    if (image.width != kSize || image.height != kSize)
        GTFO("Invalid icon size %dx%d. Must be %dx%d.", image.width, image.height, kSize, kSize);
    uint32_t pixels[kSize * kSize];
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) pixels[y * kSize + x] = image.getARGB(x, y);
    setFromARGB(pixels);
}

void SConsoleFileIcon::setFromARGB(const uint32_t* pixels) {
    tile(kSize, kSize, data, [pixels](int x, int y) {
        const uint32_t p = pixels[y * kSize + x];
        // Three bits of alpha and four of each colour leave the top bit clear, unlike
        // bannerPixel's opaque form. 0xFFFF8000 gives 7, 15, 8 and 0, that is 0x7F80.
        return static_cast<uint16_t>((p >> 29) << 12 | ((p >> 20) & 0xF) << 8 | ((p >> 12) & 0xF) << 4 |
                                     ((p >> 4) & 0xF));
    });
}

// --- results ---------------------------------------------------------------------

int checkNandErrors(int result) {
    // Results of 0 and above, such as byte counts, come out as 0. So does the long group of
    // failures below, which checkNandFailure tells apart from success.
    switch (result) {
    case NAND_RESULT_BUSY:
        return -6;
    case NAND_RESULT_CORRUPT:
        reportError(consoleText("WII:The Wii system memory has been damaged. Refer to the Wii Operations "
                                "Manual for further instructions."));
    case NAND_RESULT_ECC_CRIT:
    case NAND_RESULT_AUTHENTICATION:
        return -7;
    case NAND_RESULT_MAXBLOCKS:
        return -3;
    case NAND_RESULT_MAXFILES:
        return -11;
    case NAND_RESULT_ACCESS:
    case NAND_RESULT_ALLOC_FAILED:
    case NAND_RESULT_EXISTS:
    case NAND_RESULT_INVALID:
    case NAND_RESULT_MAXFD:
    case NAND_RESULT_NOEXISTS:
    case NAND_RESULT_NOTEMPTY:
    case NAND_RESULT_OPENFD:
    case NAND_RESULT_UNKNOWN:
    case NAND_RESULT_FATAL_ERROR:
        return 0;
    default:
        if (result >= 0) return 0;
        GTFO("Unknown NAND error code %d\n", result);
    }
}

// --- CNAND -----------------------------------------------------------------------

void CNAND::gotoHome() {
    char home[NAND_MAX_PATH], current[NAND_MAX_PATH];
    NANDGetHomeDir(home);
    NANDGetCurrentDir(current);
    if (std::strcmp(home, current) != 0) NANDChangeDir(home);
}

bool CNAND::canCreateFile(int bytes) {
    uint32_t answer = 0;
    // Blocks are rounded up, so one byte over a block asks for two. The answer is a set of bits, 0
    // when all fits; otherwise lastResult gets a result that checkNandErrors turns into -3 or -11.
    const int32_t r =
        NANDCheck(static_cast<uint32_t>((bytes + NAND_BLOCK_SIZE - 1) / NAND_BLOCK_SIZE), 1, &answer);
    if (r != NAND_RESULT_OK) {
        lastResult = r;
        return false;
    }
    if (answer == 0) return true;
    lastResult = answer & (NAND_CHECK_HOME_NO_SPACE | NAND_CHECK_SYS_NO_SPACE) ? NAND_RESULT_MAXBLOCKS
                                                                               : NAND_RESULT_MAXFILES;
    return false;
}

int CNAND::createFile(const char* name, int payloadSize) {
    checkNameLength(name);
    gotoHome();
    if (!canCreateFile(roundUp(payloadSize + kFileHeaderSize, 32))) {
        const int mapped = checkNandErrors(lastResult);
        return mapped ? mapped : -3;
    }
    return checkNandFailure(
        NANDCreate(name, NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE | NAND_PERM_GROUP_READ, 0));
}

// Leaves a file holding just the header, which already states info.payloadSize. A later writeFile
// of that size finds the match and keeps this header with its title and icon.
int CNAND::createFile(const SConsoleFileInfo& info, const SConsoleFileIcon& icon) {
    const int created = createFile(info.fileName, info.payloadSize);
    if (created != 0) return created;
    fillHeader(info, icon);
    int32_t r = NANDOpen(info.fileName, &sFile, NAND_ACCESS_RW);
    if (r != NAND_RESULT_OK) return checkNandFailure(r);
    const int32_t written = NANDWrite(&sFile, fileHeader, kFileHeaderSize);
    r = NANDClose(&sFile);
    if (written != kFileHeaderSize) return written < 0 ? checkNandFailure(written) : -7;
    return checkNandFailure(r);
}

// Rewrites the file in place when its stored payload size equals size, and otherwise deletes and
// recreates it. Both ways meet with sFile open at position 0 and fileHeader ready to be written.
int CNAND::writeFile(const char* name, const void* payload, int size) {
    checkNameLength(name);
    gotoHome();
    bool kept = false;
    if (NANDOpen(name, &sFile, NAND_ACCESS_RW) == NAND_RESULT_OK) {
        const bool headerRead = NANDRead(&sFile, fileHeader, kFileHeaderSize) == kFileHeaderSize;
        kept = headerRead && static_cast<int>(getBig32(fileHeader + kHeaderPayloadSize)) == size &&
               NANDSeek(&sFile, 0, NAND_SEEK_SET) == 0;
        if (!kept) {
            NANDClose(&sFile);
            NANDDelete(name);
        }
    }
    if (!kept) {
        const int created = createFile(name, size);
        if (created != 0) return created;
        // If a header was just read, its title, description and icon pass to the new file; the
        // size and the CRC are what changes.
        setHeaderPayloadSize(size);
        const int32_t r = NANDOpen(name, &sFile, NAND_ACCESS_RW);
        if (r != NAND_RESULT_OK) return checkNandFailure(r);
    }
    // NAND transfers need 32-byte aligned buffers and lengths in multiples of 32. Header and
    // payload of 1000 bytes together make a 1024-byte write ending in 24 zeros.
    const int total = roundUp(size + kFileHeaderSize, 32);
    uint8_t* buffer = static_cast<uint8_t*>(ourMemAlign(32, total));
    if (!buffer) GTFO("Out of memory trying to allocate %d-byte buffer to save %s\n", total, name);
    std::memset(buffer, 0, total);
    putPayloadCrc(fileHeader, payload, size);
    std::memcpy(buffer, fileHeader, kFileHeaderSize);
    std::memcpy(buffer + kFileHeaderSize, payload, size);
    const int32_t written = NANDWrite(&sFile, buffer, static_cast<uint32_t>(total));
    const int32_t closed = NANDClose(&sFile);
    ourFree(buffer);
    if (written < 0) return checkNandFailure(written);
    if (written != total) return -7;
    return checkNandFailure(closed);
}

int CNAND::replaceFile(const SConsoleFileInfo& info, const SConsoleFileIcon& icon, const void* payload) {
    checkNameLength(info.fileName);
    gotoHome();
    // Without a payload only the header is written, as a header-only creation does.
    const int size = payload ? info.payloadSize : 0;
    // Room for the whole payload is asked for even when none is written now, so a header-only
    // creation fails early if the payload could not follow.
    const int total = roundUp(info.payloadSize + kFileHeaderSize, 32);
    const int written = payload ? total : kFileHeaderSize;
    // A separate handle serves the existence test. Its answer decides whether NANDCreate runs,
    // since that call fails for a name already there.
    NANDFileInfo probe;
    const bool exists = NANDOpen(info.fileName, &probe, NAND_ACCESS_READ) == NAND_RESULT_OK;
    if (exists) NANDClose(&probe);
    // Nothing has been written up to this point, so a lack of space leaves an existing save as it
    // was.
    if (!canCreateFile(total)) {
        const int mapped = checkNandErrors(lastResult);
        return mapped ? mapped : -3;
    }
    if (!exists) {
        const int32_t r =
            NANDCreate(info.fileName, NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE | NAND_PERM_GROUP_READ, 0);
        if (r != NAND_RESULT_OK) return checkNandFailure(r);
    }
    fillHeader(info, icon);
    if (size > 0) putPayloadCrc(fileHeader, payload, size);
    uint8_t* buffer = static_cast<uint8_t*>(ourMemAlign(32, written));
    if (!buffer) GTFO("Out of memory trying to allocate %d-byte buffer to save %s\n", written, info.fileName);
    std::memset(buffer, 0, written);
    std::memcpy(buffer, fileHeader, kFileHeaderSize);
    if (size > 0) std::memcpy(buffer + kFileHeaderSize, payload, size);
    // Write-only access starts the file anew; the close puts it in the old one's
    // place in one step.
    int32_t r = NANDOpen(info.fileName, &sFile, NAND_ACCESS_WRITE);
    if (r != NAND_RESULT_OK) {
        ourFree(buffer);
        return checkNandFailure(r);
    }
    const int32_t wrote = NANDWrite(&sFile, buffer, static_cast<uint32_t>(written));
    ourFree(buffer);
    if (wrote != written) {
        NANDClose(&sFile);
        return wrote < 0 ? checkNandFailure(wrote) : -7;
    }
    r = NANDClose(&sFile);
    return checkNandFailure(r);
}

// Reads the first size bytes of a payload that may be longer. They pass through a buffer of its
// own, and destination is touched only after the header and payload checks have passed.
int CNAND::readFile(const char* name, void* destination, int size) {
    checkNameLength(name);
    gotoHome();
    int32_t r = NANDOpen(name, &sFile, NAND_ACCESS_READ);
    if (r != NAND_RESULT_OK) return checkNandFailure(r);
    const int rounded = roundUp(size, 512);
    uint8_t* buffer = static_cast<uint8_t*>(ourMemAlign(32, rounded > 0 ? rounded : 32));
    if (!buffer) GTFO("Out of memory allocating read buffer");
    int result = 0;
    r = NANDRead(&sFile, fileHeader, kFileHeaderSize);
    if (r < 0)
        result = checkNandFailure(r);
    else if (r != kFileHeaderSize || size < 0 || getBig32(fileHeader + kHeaderPayloadSize) < uint32_t(size) ||
             !headerCrcMatches(fileHeader))
        result = -7;
    if (result == 0 && (r = NANDSeek(&sFile, kFileHeaderSize, NAND_SEEK_SET)) < 0)
        result = checkNandFailure(r);
    if (result == 0) {
        r = NANDRead(&sFile, buffer, static_cast<uint32_t>(rounded));
        // r may exceed size because of the rounding. payloadCrcMatches starts with those r bytes
        // and reads on by itself, so even a partial read is checked against the whole payload.
        if (r < 0)
            result = checkNandFailure(r);
        else if (r < size || !payloadCrcMatches(sFile, buffer, r))
            result = -7;
    }
    if (result == 0) {
        std::memcpy(destination, buffer, size);
        DCFlushRange(destination, static_cast<uint32_t>(size));
    }
    ourFree(buffer);
    r = NANDClose(&sFile);
    return result != 0 ? result : checkNandFailure(r);
}

// A return of 0 means just that the read was started; the outcome is in callBackError once
// nandReadWriteInProgress is false. No earlier asynchronous read may still be running, because the
// handle, the command block and the read fields are shared.
int CNAND::readFileAsync(const char* name, void* destination, int offset, int size) {
    checkNameLength(name);
    releaseFinishedRead();
    gotoHome();
    int32_t r = NANDOpen(name, &sFile, NAND_ACCESS_READ);
    if (r != NAND_RESULT_OK) return checkNandFailure(r);
    r = NANDRead(&sFile, fileHeader, kFileHeaderSize);
    const uint32_t payload = getBig32(fileHeader + kHeaderPayloadSize);
    // The sum is made in 64 bits, so a large offset plus size cannot wrap around and pass the
    // test.
    if (r != kFileHeaderSize || offset < 0 || size < 0 || payload < uint32_t(size) ||
        uint64_t(offset) + uint64_t(size) > payload || !headerCrcMatches(fileHeader)) {
        NANDClose(&sFile);
        return r < 0 ? checkNandFailure(r) : -7;
    }
    // Set before the read starts, since the completion may come before NANDReadAsync returns, and
    // its clearing must be the last word.
    nandReadWriteInProgress = true;
    const int position = offset + kFileHeaderSize;
    // The read starts at the 512-byte boundary at or below the position. Position 1300 gives start
    // 1024 and readSkip 276; with a size of 1000 the length is then 1276 rounded up to 1536.
    const int start = position / 512 * 512;
    readSkip = position - start;
    readSize = size;
    readDestination = destination;
    // Only a read of the whole payload can be checked against its CRC.
    readPayloadCrc = offset == 0 && uint32_t(size) == payload ? getBig32(fileHeader + kHeaderPayloadCrc) : 0;
    const int length = roundUp(readSkip + size, 512) + (readSkip + size == 0 ? 512 : 0);
    readBuffer = static_cast<uint8_t*>(ourMemAlign(32, length));
    if (!readBuffer) GTFO("No memory to allocate read write buffer");
    r = NANDSeek(&sFile, start, NAND_SEEK_SET);
    if (r >= 0)
        r = NANDReadAsync(&sFile, readBuffer, static_cast<uint32_t>(length), asyncReadDone, &sCommand);
    // No completion follows a read that did not start, so this path does the clean-up that
    // asyncReadDone would have done.
    if (r < 0) {
        ourFree(readBuffer);
        readBuffer = nullptr;
        NANDClose(&sFile);
        nandReadWriteInProgress = false;
        return checkNandFailure(r);
    }
    return 0;
}

void CNAND::releaseFinishedRead() {
    // Does nothing while a read is running or when no buffer waits, so repeated calls do no harm.
    if (nandReadWriteInProgress || !sFinishedReadBuffer) return;
    ourFree(sFinishedReadBuffer);
    sFinishedReadBuffer = nullptr;
}

// Returns 1 when the file opens, 0 when it is missing or the failure maps to 0, else a negative
// code. Compare with 1, as a negative code also counts as true.
int CNAND::findFile(const char* name) {
    checkNameLength(name);
    gotoHome();
    const int32_t r = NANDOpen(name, &sFile, NAND_ACCESS_READ);
    if (r != NAND_RESULT_OK) return checkNandErrors(r);
    NANDClose(&sFile);
    return 1;
}

int CNAND::openFile(const char* name) {
    checkNameLength(name);
    gotoHome();
    return checkNandFailure(NANDOpen(name, &sFile, NAND_ACCESS_RW));
}

// Returns 1 after a deletion and 0 when there was no such file; 0 is not success here, as it is
// for the writing calls.
int CNAND::deleteFile(const char* name) {
    checkNameLength(name);
    gotoHome();
    const int32_t r = NANDDelete(name);
    if (r == NAND_RESULT_OK) return 1;
    return checkNandErrors(r);
}

int CNAND::listFiles(const char* pattern, SConsoleFileInfo* list, int count) {
    gotoHome();
    char part[128] = "";
    // Cuts the pattern at its last '*' and looks for the rest anywhere in the name: "AB*" also
    // finds "XAB1". Without a pattern the empty text matches each name.
    if (pattern) {
        std::snprintf(part, sizeof part, "%s", pattern);
        if (char* star = std::strrchr(part, '*')) *star = 0;
    }
    uint32_t entries = 0;
    int32_t r = NANDReadDir("./", nullptr, &entries);
    if (r != NAND_RESULT_OK) return checkNandErrors(r);
    // A NAND name has at most 12 characters, so 13 bytes hold it with its terminator, and the
    // extra byte avoids an empty request. Names lie end to end, which is why the loop steps by
    // length plus 1.
    char* names = static_cast<char*>(ourMalloc(static_cast<int>(entries * 13 + 1)));
    if (!names) GTFO("Out of memory");
    r = NANDReadDir("./", names, &entries);
    if (r != NAND_RESULT_OK) {
        ourFree(names);
        return checkNandErrors(r);
    }
    const int limit = list ? count : 127;
    int listed = 0;
    const char* name = names;
    for (uint32_t i = 0; i < entries && listed < limit; ++i, name += std::strlen(name) + 1) {
        if (!std::strstr(name, part) || __qel_stricmp(name, kBannerName) == 0) continue;
        if (!list) {
            ++listed;
            continue;
        }
        SConsoleFileInfo& info = list[listed++];
        std::memset(&info, 0, sizeof info);
        std::snprintf(info.fileName, sizeof info.fileName, "%s", name);
        uint8_t header[kFileHeaderSize] = {};
        NANDFileInfo file;
        bool headerRead = false;
        if (NANDOpen(name, &file, NAND_ACCESS_READ) == NAND_RESULT_OK) {
            headerRead = NANDRead(&file, header, kFileHeaderSize) == kFileHeaderSize;
            NANDClose(&file);
        }
        if (headerRead) {
            // Here the size includes the header, unlike in an info given to createFile or
            // replaceFile, which add the header themselves. Passing a listed size back would count
            // it twice.
            info.payloadSize = static_cast<int32_t>(getBig32(header + kHeaderPayloadSize) + kFileHeaderSize);
            getField(info.title, sizeof info.title, header + kHeaderTitle, 32);
            getField(info.description, sizeof info.description, header + kHeaderDescription, 128);
            info.creationTime = getBig32(header + kHeaderCreationTime);
        }
        // A header with a bad CRC still supplies its title, size and time; just the description is
        // replaced to mark the file.
        if (!headerRead || !headerCrcMatches(header))
            std::snprintf(info.description, sizeof info.description, "%s", kCorruptDescription);
    }
    ourFree(names);
    return listed;
}

int CNAND::createBanner() {
    if (findFile(kBannerName) == 1) return 1;
    NANDBanner* banner = static_cast<NANDBanner*>(ourMemAlign(32, sizeof(NANDBanner)));
    if (!banner) GTFO("Out of memory!");
    uint16_t title[NAND_BANNER_TITLE_MAX], subtitle[NAND_BANNER_TITLE_MAX];
    toUtf16("Orvanta: Kelvane", title, NAND_BANNER_TITLE_MAX);
    toUtf16("Quistor", subtitle, NAND_BANNER_TITLE_MAX);
    NANDInitBanner(banner, 0, title, subtitle);
    loadBannerTexture("banner", 192, 64, banner->bannerTexture);
    loadBannerTexture("icon", 48, 48, banner->iconTexture[0]);
    banner->iconSpeed &= static_cast<uint16_t>(~3u);
    banner->flag |= 0x10;
    uint8_t* bytes = static_cast<uint8_t*>(ourMemAlign(32, kBannerFileSize));
    if (!bytes) GTFO("Out of memory!");
    serialiseBanner(*banner, bytes);
    ourFree(banner);
    int written = 0;
    // Each step runs only if the one before succeeded, so written stays 0 on a failure, and a
    // failed close sets it back to 0.
    if (canCreateFile(kBannerFileSize) &&
        NANDCreate(kBannerName, NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE | NAND_PERM_GROUP_READ, 0) ==
            NAND_RESULT_OK &&
        NANDOpen(kBannerName, &sFile, NAND_ACCESS_WRITE) == NAND_RESULT_OK) {
        written = NANDWrite(&sFile, bytes, kBannerFileSize);
        if (NANDClose(&sFile) != NAND_RESULT_OK) written = 0;
    }
    ourFree(bytes);
    return written > 0 ? 1 : 0;
}

// --- banner images ---------------------------------------------------------------

int getTgaTexData(const char* name, void* destination, int size) {
    const int length = dosFileLength(nullptr, name);
    CInStreamFile in;
    if (length < 38 || size < 0 || !in.open(name, eFileModeBinary)) return -1;
    uint8_t head[38];
    if (in.read(head, 38) != 38) return -1;
    // The four bytes at offset 34 give the position of the first block in a chain. Each block
    // opens with an 8-byte name and a 4-byte size that includes these 12 bytes.
    int64_t position = getBig32(head + 34);
    while (position + 12 <= length) {
        uint8_t block[12];
        if (in.seek(static_cast<int>(position), 0) <= 0 || in.read(block, 12) != 12) return -1;
        const uint32_t blockSize = getBig32(block + 8);
        // A size of 0 would keep the walk on the same block for ever. The 64-bit position keeps a
        // large size from wrapping past the length test.
        if (blockSize < 12 || position + blockSize > length) return -1;
        if (std::memcmp(block, "nw4r_txd", 8) == 0) {
            if (position + 12 + size > length) return -1;
            return in.read(destination, size) == size ? size : -1;
        }
        position += blockSize;
    }
    return -1;
}

int getARGBTexData(const char* name, int width, int height, void* destination) {
    const int bytes = width * height * 4;
    // tile needs sides that are multiples of 4. A 48 x 48 picture takes 9216 bytes of the file, as
    // RGBA, and fills 4608 of destination.
    if (width <= 0 || height <= 0 || width % 4 || height % 4 || dosFileLength(nullptr, name) < bytes)
        return -1;
    CInStreamFile in;
    if (!in.open(name, eFileModeBinary)) return -1;
    uint8_t* pixels = static_cast<uint8_t*>(ourMalloc(bytes));
    if (!pixels) GTFO("Out of memory");
    const bool read = in.read(pixels, bytes) == bytes;
    if (read)
        tile(width, height, static_cast<uint8_t*>(destination),
             [pixels, width](int x, int y) { return bannerPixel(pixels + (y * width + x) * 4); });
    ourFree(pixels);
    return read ? 0 : -1;
}

// --- the storage-device interface --------------------------------------------------

int createStorageDeviceFileBegin(int, SConsoleFileInfo& info, const SConsoleFileIcon& icon,
                                 const void* payload) {
    if (info.fileName[0] == 0) {
        static const char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-";
        SConsoleFileInfo* existing = static_cast<SConsoleFileInfo*>(ourMalloc(64 * sizeof(SConsoleFileInfo)));
        if (!existing) GTFO("Out of memory");
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::strcpy(info.fileName, "???????");
            // A draw of 1073741824 is half the divisor and gives 36 x 0.5 = 18, the letter S.
            for (char* c = info.fileName; *c; ++c)
                *c = kCharacters[static_cast<int>(36.0 * (inlineRand() / 2147483648.0))];
            const int count = nand.listFiles(nullptr, existing, 64);
            if (count < 0) break;
            int taken = -1;
            for (int i = 0; i < count && taken < 0; ++i)
                if (__qel_stricmp(existing[i].fileName, info.fileName) == 0) taken = i;
            if (taken < 0) break;
            OSReport("Randomness: %s = %s\n", info.fileName, existing[taken].fileName);
        }
        ourFree(existing);
    }
    // Remembered so that a failed save removes the banner only if this call made it.
    const bool bannerExisted = nand.findFile(kBannerName) == 1;
    // A banner that failed may exist in part, so it is removed. The check then asks for two
    // entries, banner and save; if it finds no shortage, the save goes ahead without a banner.
    if (!nand.createBanner()) {
        nand.deleteFile(kBannerName);
        uint32_t answer = 0;
        const uint32_t blocks =
            static_cast<uint32_t>((info.payloadSize + NAND_BLOCK_SIZE - 1) / NAND_BLOCK_SIZE + 2);
        if (NANDCheck(blocks, 2, &answer) == NAND_RESULT_OK) {
            if (answer & (NAND_CHECK_HOME_NO_SPACE | NAND_CHECK_SYS_NO_SPACE)) return -12;
            if (answer & (NAND_CHECK_HOME_NO_FILES | NAND_CHECK_SYS_NO_FILES)) return -13;
        }
    }
    // The old save stays whole until the new one has been written in full.
    const int result = nand.replaceFile(info, icon, payload);
    if (result != 0 && !bannerExisted) nand.deleteFile(kBannerName);
    // storageDeviceFileProcess reports this write, not the last read.
    sAsyncLoad = false;
    sLoadResult = result;
    return result;
}

int loadStorageDeviceFileBegin(int, const char* name, void* destination, int offset, int size) {
    // An offset of 0 reads at once and blocks until done; any other offset starts an asynchronous
    // read to be polled with storageDeviceFileProcess.
    sAsyncLoad = offset != 0;
    if (!sAsyncLoad) {
        sLoadResult = nand.readFile(name, destination, size);
        return sLoadResult;
    }
    sLoadResult = nand.readFileAsync(name, destination, offset, size);
    // Nothing was started, so the poll must report this error and not an old callBackError.
    if (sLoadResult != 0) sAsyncLoad = false;
    return sLoadResult;
}

int storageDeviceFileProcess(int* state) {
    if (nandReadWriteInProgress) {
        *state = 0;
        return 0;
    }
    nand.releaseFinishedRead();
    // The completion's error is taken over once; later polls return the kept sLoadResult until
    // another load or save replaces it.
    if (sAsyncLoad) {
        sLoadResult = callBackError;
        sAsyncLoad = false;
    }
    return sLoadResult != 0 ? sLoadResult : 1;
}

int findStorageDeviceFiles(int, SConsoleFileInfo* list, int count) {
    return nand.listFiles(nullptr, list, count);
}

int runNANDCheck(int blocks, int entries) {
    // A return of 0 stands both for nothing asked and for enough room. Space is tested before
    // entries, so -12 wins when both run short.
    if (blocks < 1 && entries < 1) return 0;
    uint32_t answer = 0;
    const int32_t r = NANDCheck(blocks > 0 ? blocks : 0, entries > 0 ? entries : 0, &answer);
    int code = 0;
    if (r != NAND_RESULT_OK)
        code = checkNandErrors(r);
    else if (answer & (NAND_CHECK_HOME_NO_SPACE | NAND_CHECK_SYS_NO_SPACE))
        code = -12;
    else if (answer & (NAND_CHECK_HOME_NO_FILES | NAND_CHECK_SYS_NO_FILES))
        code = -13;
    if (code != 0) getStorageDeviceErrorMessageString(code, 0);
    return code;
}

const char* getStorageDeviceMessageString(EStorageDeviceMessage message, int) {
    switch (message) {
    case eStorageDeviceMessageLoading:
        return consoleText("Wii:Loading. Do not turn off the power.");
    case eStorageDeviceMessageSaving:
        return consoleText("Wii:Saving. Do not turn off the power.");
    case eStorageDeviceMessageDeleting:
        return consoleText("Wii:Deleting. Do not turn off the power.");
    default:
        GTFO("If this is a valid msg type implement it!");
    }
}

const char* getStorageDeviceErrorMessageString(int code, int) {
    static char text[512];
    const char* tag;
    switch (code) {
    case -7:
    case -6:
        tag = "Wii:This file cannot be used because the data is corrupted.";
        break;
    case -12:
    case -3:
        tag = "Wii:There is not enough available space in W~ system Memory. Create 1 block of free space "
              "either "
              "by moving data to an SD Card or deleting data in the W~ console's Data Management screen.";
        break;
    case -13:
    case -11:
        tag =
            "Wii:There is not enough available space in W~ system Memory. Either move data to an SD Card or "
            "delete data in the W~ console's Data Management screen.";
        break;
    case -8:
        tag = "Wii:The Wii system memory has been damaged. Refer to the Wii Operations Manual for further "
              "instructions.";
        break;
    default:
        tag = "Wii:Unknown error";
        break;
    }
    std::snprintf(text, sizeof text, "%s", consoleText(tag));
    return text;
}

void getStorageDeviceSizeString(int, int bytes, char* out, int outSize) {
    if (!out || outSize <= 0) return;
    // A block here is 131072 bytes, and the 64-bit sum cannot overflow near the int limit. 131073
    // bytes give 262144 / 131072 = 2, while 0 bytes give 0 and are shown as one block.
    const int blocks = static_cast<int>((static_cast<int64_t>(bytes) + 131071) / 131072);
    if (blocks < 2) {
        std::snprintf(out, outSize, "%s", consoleText("WII:1 block"));
        return;
    }
    const char* format = consoleText("WII:%d blocks");
    // The table's text is used as a format, so one that does not take exactly the integer passed
    // below is replaced before it reaches snprintf.
    if (!isOneIntegerFormat(format)) format = "%d blocks";
    std::snprintf(out, outSize, format, blocks);
}
