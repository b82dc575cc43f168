// Images in memory, image files and their formats, and the TIFF reader and
// writer. Every number, count and offset of a file is checked before it is
// used: a corrupt file fails its load with a message, never a wild read.

#include "platform/imagefile.h"

#include "core/file_path_manip.h"
#include "core/qelheap.h"
#include "core/qestream_base.h"
#include "core/run.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Output is cut to kImageErrorSize, so an error pointer handed to the functions here must refer to
// a buffer of at least that many bytes. The attribute has the compiler check the arguments against
// the format string.
void setError(char* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
void setError(char* error, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, kImageErrorSize, format, args);
    va_end(args);
}

constexpr const char* kCorrupt = "File is corrupt.";
constexpr const char* kAccess = "Error accessing file, or file is corrupt";

// The largest block an image holds: sizes beyond it cannot be allocated.
constexpr int64_t kMaxImageBytes = INT32_MAX;

} // namespace

// --- images in memory -------------------------------------------------------------------

void CImage::reset() {
    // Pointers are dropped without being freed, so an image that owns its memory must go through
    // freeMemory first, or its blocks leak.
    width = height = 0;
    bitsPerPixel = 0;
    alphaKind = eAlphaNone;
    pixels = nullptr;
    alpha = nullptr;
    ownsMemory = false;
    pitch = alphaPitch = 0;
    std::memset(palette, 0, sizeof palette);
    std::memset(paletteAlpha, 0, sizeof paletteAlpha);
}

// Gets the blocks that width, height, bitsPerPixel and alphaKind call for, after releasing what
// the image held. With no pitch set, a 100 by 50 image of 32 bits gets rows of 400 bytes and a
// block of 20000.
bool CImage::allocMemory() {
    freeMemory();
    // An empty image counts as success but leaves pixels null, so a true result alone does not
    // prove that there are pixels to write to.
    if (width < 1 || height < 1) return true;
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return false;
    // This also applies to a file with three samples, for which loadInfo chose eAlphaNone:
    // loadData fills its alpha bytes with 255, so it still reads as opaque.
    if (bitsPerPixel == 32) alphaKind = eAlphaPixel;
    // A pitch set beforehand is kept as the row stride; zero means tightly packed rows.
    const int64_t rowBytes = pitch > 0 ? pitch : int64_t{width} * bitsPerPixel / 8;
    const int64_t alphaRowBytes = alphaPitch > 0 ? alphaPitch : int64_t{width};
    const bool plane = bitsPerPixel == 8 && alphaKind == eAlphaPlane;
    if (rowBytes * height > kMaxImageBytes || (plane && alphaRowBytes * height > kMaxImageBytes))
        return false;
    // The pitch is stored once the size check has passed, so a refused size leaves the old value
    // in place.
    pitch = static_cast<int32_t>(rowBytes);
    pixels = static_cast<uint8_t*>(ourMalloc(static_cast<int>(rowBytes * height)));
    if (plane) {
        alphaPitch = static_cast<int32_t>(alphaRowBytes);
        alpha = static_cast<uint8_t*>(ourMalloc(static_cast<int>(alphaRowBytes * height)));
    }
    // Set before the null check because freeMemory releases blocks only when this flag is on: if
    // the alpha allocation failed, the pixel block would otherwise leak.
    ownsMemory = true;
    if (!pixels || (plane && !alpha)) {
        freeMemory();
        return false;
    }
    return true;
}

// Borrowed pixels are forgotten and owned ones are freed. Size, depth and pitch stay as they are,
// which allocMemory depends on, since it calls this before reading them.
void CImage::freeMemory() {
    if (ownsMemory) {
        ourFree(pixels);
        ourFree(alpha);
    }
    pixels = nullptr;
    alpha = nullptr;
    ownsMemory = false;
}

// Gives the pixel as 0xAARRGGBB whatever the depth. A position outside the image, or an image
// without pixels, gives 0, which is transparent black.
uint32_t CImage::getARGB(int x, int y) const {
    if (!pixels || x < 0 || y < 0 || x >= width || y >= height) return 0;
    const int64_t rowBytes = pitch > 0 ? pitch : int64_t{width} * bitsPerPixel / 8;
    const uint8_t* row = pixels + rowBytes * y;
    switch (bitsPerPixel) {
    case 8: {
        // The stored byte is a palette index. Alpha comes from the separate plane or from the
        // palette's own alpha table, and stays at 255 when neither applies.
        const uint8_t index = row[x];
        uint32_t a = 255;
        if (alphaKind == eAlphaPlane && alpha)
            a = alpha[int64_t{alphaPitch > 0 ? alphaPitch : width} * y + x];
        else if (alphaKind == eAlphaPalette)
            a = paletteAlpha[index];
        return a << 24 | uint32_t{palette[index][0]} << 16 | uint32_t{palette[index][1]} << 8 |
               palette[index][2];
    }
    case 24: {
        // These pixels lie in memory as blue, green, red: the bytes 10 20 30 (hex) give
        // 0xFF302010.
        const uint8_t* p = row + int64_t{x} * 3;
        return 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }
    case 32: {
        // A 32-bit pixel is a whole word in the machine's own byte order, the way loadData stores
        // it. Copying it with memcpy puts no alignment demand on the row.
        uint32_t word;
        std::memcpy(&word, row + int64_t{x} * 4, sizeof word);
        return word;
    }
    default:
        return 0;
    }
}

// Sorts the image by its alpha values so that save can tell whether an alpha plane is worth
// writing. Alphas of just 0 and 255 give kAlphaTested, and so do 250 and 255, since nothing falls
// below 240; a single 128 gives kBlended.
int CImage::getTransparency() const {
    if (bitsPerPixel == 24 || !pixels) return kOpaque;
    // Palette alpha is not scanned: an 8-bit image without an alpha plane counts as opaque.
    if (bitsPerPixel == 8 && (alphaKind != eAlphaPlane || !alpha)) return kOpaque;
    if (bitsPerPixel != 8 && bitsPerPixel != 32) return kOpaque;
    int lowest = 255;
    bool partial = false; // some alpha strictly between 0 and 255
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int a = static_cast<int>(getARGB(x, y) >> 24);
            lowest = std::min(lowest, a);
            if (a != 0 && a != 255) partial = true;
            // Both conditions cover the pixels seen so far, not just this one: a 0 and a 250
            // together make the image blended, in whichever order they come. No later pixel can
            // change that, so the scan ends.
            if (partial && lowest < 240) return kBlended;
        }
    return lowest < 255 ? kAlphaTested : kOpaque;
}

// --- image files ----------------------------------------------------------------------------

CImageFileFormat* gImageFileFormatList[CImageFileFormat::kMaxFormats];
// Zero before any constructor runs, so static format objects can register themselves during
// start-up.
int gImageFileFormatCount;

// Constructing a format registers it. The list keeps the bare pointer, so the object must live as
// long as lookups are made; gTiffFileFormat does so by being a global.
CImageFileFormat::CImageFileFormat() {
    if (gImageFileFormatCount >= kMaxFormats) GTFO("Too many image file formats (max is %d)", kMaxFormats);
    gImageFileFormatList[gImageFileFormatCount++] = this;
}

// compareExtensions gives 0 for a match. A format with several extensions overrides this, as the
// TIFF one does.
bool CImageFileFormat::supportsExt(const char* ext) const {
    return compareExtensions(ext, defaultExt()) == 0;
}

// The default for formats that can only be read; one that can write overrides it.
bool CImageFileFormat::save(const CImageFile&, COutStream&, char* error) {
    setError(error, "Can't save this file format");
    return false;
}

// The first registered format that accepts the extension wins, so registration order decides
// between two that claim the same one. Null when none does.
CImageFileFormat* findImageFormatForExt(const char* ext) {
    for (int i = 0; i < gImageFileFormatCount; ++i)
        if (gImageFileFormatList[i]->supportsExt(ext)) return gImageFileFormatList[i];
    return nullptr;
}

void CImageFile::resetFile() {
    std::memset(&fileInfo, 0, sizeof fileInfo);
    // Has to follow the memset, which would set it to 0.
    fileInfo.discEntry = -1;
    format = nullptr;
    rowsPerStrip = stripOffset = stripCount = colorMapOffset = 0;
    hasStripOffset = hasColorMap = false;
    haveFileInfo = false;
    littleEndian = false;
    fileBitsPerPixel = 0;
}

// The memory must be freed before reset clears the pointers and the ownership flag. Only the name
// is recorded here; the file is looked up when load or getFileInfo runs.
void CImageFile::prepareToLoad(const char* name) {
    freeMemory();
    reset();
    resetFile();
    fileInfo.setName(nullptr, name);
}

bool CImageFile::getFileInfo(char* error) {
    if (fileInfo.name[0] == 0) {
        setError(error, "No filename specified");
        return false;
    }
    // The :: selects the free function, which the member of the same name hides.
    if (!::getFileInfo(&fileInfo)) {
        setError(error, "File not found - %s", fileInfo.name);
        return false;
    }
    haveFileInfo = true;
    return true;
}

bool CImageFile::findFormat() {
    char extension[kFilePathSize];
    splitFilename(fileInfo.name, nullptr, nullptr, nullptr, extension);
    format = findImageFormatForExt(extension);
    return format != nullptr;
}

// The format is picked by the file name's extension, not by the contents, unless one has already
// been set.
bool CImageFile::loadInfo(CInStream& in, char* error) {
    if (!format && !findFormat()) {
        setError(error, "Unknown file format");
        return false;
    }
    return format->loadInfo(*this, in, error);
}

// Looks the file up, picks its format and opens it, then leaves the rest to the stream form below.
// Steps already done by an earlier call are not repeated, and the stream is closed whether or not
// the load succeeds.
bool CImageFile::load(char* error) {
    if (!haveFileInfo && !getFileInfo(error)) return false;
    if (!format && !findFormat()) {
        setError(error, "Unknown file format");
        return false;
    }
    CInStreamFile in;
    if (!in.open(fileInfo, eFileModeBinary)) {
        setError(error, "Can't open file");
        return false;
    }
    const bool ok = load(in, error);
    in.close();
    return ok;
}

bool CImageFile::load(CInStream& in, char* error) {
    // A depth of 0 means that the header has not been read yet. A caller may therefore run
    // loadInfo first to learn the size, then load the pixels.
    if (bitsPerPixel == 0 && !loadInfo(in, error)) return false;
    if (!format && !findFormat()) {
        setError(error, "Unknown file format");
        return false;
    }
    // Pixels already present are kept and written into. Such a buffer needs its pitch set as well,
    // because the TIFF loader multiplies by pitch directly.
    if (!pixels && !allocMemory()) {
        setError(error, "Out of memory");
        return false;
    }
    return format->loadData(*this, in, error);
}

// --- TIFF -----------------------------------------------------------------------------------

CTiffFileFormat gTiffFileFormat;

namespace {

enum ETiffType : uint16_t { kTiffByte = 1, kTiffShort = 3, kTiffLong = 4 };

// Listed in ascending order, which TIFF requires of a directory; save adds its entries in this
// same order.
enum ETiffTag : uint16_t {
    kTagNewSubfileType = 254,
    kTagImageWidth = 256,
    kTagImageLength = 257,
    kTagBitsPerSample = 258,
    kTagCompression = 259,
    kTagPhotometric = 262,
    kTagStripOffsets = 273,
    kTagSamplesPerPixel = 277,
    kTagRowsPerStrip = 278,
    kTagStripByteCounts = 279,
    kTagPlanarConfiguration = 284,
    kTagColorMap = 320,
};

// 256 reds, then 256 greens, then 256 blues, each a 16-bit value.
constexpr int kColorMapValues = 768;

// Built from single bytes, so neither the alignment nor the machine's byte order matters: 2A 00
// read as little-endian and 00 2A read as big-endian both give 42.
uint16_t get16(const uint8_t* p, bool little) {
    return little ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t get32(const uint8_t* p, bool little) {
    return little ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
                  : uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
// Writes big-endian, matching the "MM" mark that save puts at the start of the file.
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v >> 16));
    put16(p + 2, static_cast<uint16_t>(v));
}

// An absolute file position, refused when the stream cannot address it.
bool seekTo(CInStream& in, uint64_t position) {
    // The range is tested on the 64-bit value before the cast, so a large offset cannot turn into
    // a negative or wrapped position.
    return position <= INT32_MAX && in.seek(static_cast<int>(position), kSeekSet);
}

// 0 marks a type that is not supported, which fetchValues reports as a corrupt file.
int typeSize(uint16_t type) {
    switch (type) {
    case kTiffByte:
        return 1;
    case kTiffShort:
        return 2;
    case kTiffLong:
        return 4;
    default:
        return 0;
    }
}

uint32_t getValue(const uint8_t* p, int size, bool little) {
    return size == 1 ? p[0] : size == 2 ? get16(p, little) : get32(p, little);
}

} // namespace

void STiffEntry::setupWord(uint16_t entryTag, uint16_t v) {
    tag = entryTag;
    type = kTiffShort;
    count = 1;
    // A short sits in the first two of the four value bytes, and the rest are cleared: 8 becomes
    // 00 08 00 00.
    put16(value, v);
    value[2] = value[3] = 0;
}

void STiffEntry::setupLong(uint16_t entryTag, uint32_t v) {
    tag = entryTag;
    type = kTiffLong;
    count = 1;
    put32(value, v);
}

bool CTiffFileFormat::supportsExt(const char* ext) const {
    return compareExtensions(ext, ".tif") == 0 || compareExtensions(ext, ".tiff") == 0;
}

// Decodes the current entry into parse->values and returns the entry's own count, or -1 with the
// message set. No more than kMaxValues are stored even when the count is larger, so callers check
// the count before reading further values. With offsetOnly set, values[0] receives the file
// position of the data instead, for tables that loadData reads later.
int CTiffFileFormat::fetchValues(STiffParse* parse, char* error, int offsetOnly) {
    const STiffEntry& e = parse->entry;
    const bool little = parse->image->littleEndian;
    const int size = typeSize(e.type);
    if (size == 0 || e.count > INT32_MAX) {
        setError(error, "%s", kCorrupt);
        return -1;
    }
    // Values that fit in the entry's four bytes are stored there, and larger sets elsewhere in the
    // file: two shorts fit (4 / 2 = 2), three do not. In the latter case the four bytes hold an
    // offset.
    const bool inside = e.count <= static_cast<uint32_t>(4 / size);
    if (offsetOnly) {
        if (inside) {
            setError(error, "%s", kCorrupt);
            return -1;
        }
        parse->values[0] = get32(e.value, little);
        return static_cast<int>(e.count);
    }
    const int n = static_cast<int>(std::min<uint32_t>(e.count, STiffParse::kMaxValues));
    if (inside) {
        for (int i = 0; i < n; ++i) parse->values[i] = getValue(e.value + i * size, size, little);
        return static_cast<int>(e.count);
    }
    CInStream& in = *parse->in;
    // loadInfo reads the directory entries one after another from this same stream, so the
    // position must be restored after the detour or the next entry would be read from the wrong
    // place.
    const int back = in.tell();
    uint8_t bytes[STiffParse::kMaxValues * 4];
    if (back < 0 || !seekTo(in, get32(e.value, little)) || in.read(bytes, n * size) != n * size ||
        !in.seek(back, kSeekSet)) {
        setError(error, "%s", kAccess);
        return -1;
    }
    for (int i = 0; i < n; ++i) parse->values[i] = getValue(bytes + i * size, size, little);
    return static_cast<int>(e.count);
}

// Reads the header and the first directory, and records the size, the layout and where the pixels
// and colour map lie, without reading either. The stream must stand at the start of the file,
// since the header is read from the current position while offsets are absolute.
bool CTiffFileFormat::loadInfo(CImageFile& image, CInStream& in, char* error) {
    uint8_t header[8];
    if (in.read(header, sizeof header) != static_cast<int>(sizeof header)) {
        setError(error, "%s", kCorrupt);
        return false;
    }
    if (header[0] == 'I' && header[1] == 'I')
        image.littleEndian = true;
    else if (header[0] == 'M' && header[1] == 'M')
        image.littleEndian = false;
    else {
        setError(error, "%s", kCorrupt);
        return false;
    }
    const bool little = image.littleEndian;
    // Set in advance as the message for the plain "return false" exits below; more specific
    // failures overwrite it, and success clears it at the end.
    setError(error, "%s", kCorrupt);
    if (get16(header + 2, little) != 42) return false;
    uint8_t countBytes[2];
    if (!seekTo(in, get32(header + 4, little)) || in.read(countBytes, 2) != 2) return false;
    const int entries = get16(countBytes, little);

    STiffParse parse{};
    parse.image = &image;
    parse.in = &in;
    // Points at the array that fetchValues fills, so v shows the values of the entry fetched last.
    const uint32_t* v = parse.values;
    for (int i = 0; i < entries; ++i) {
        uint8_t raw[12];
        if (in.read(raw, sizeof raw) != static_cast<int>(sizeof raw)) {
            setError(error, "%s", kAccess);
            return false;
        }
        STiffEntry& e = parse.entry;
        e.tag = get16(raw, little);
        e.type = get16(raw + 2, little);
        e.count = get32(raw + 4, little);
        // Kept in file order: whether these bytes are values or an offset, and how wide the values
        // are, depends on the type and count.
        std::memcpy(e.value, raw + 8, sizeof e.value);
        int n = 0;
        switch (e.tag) {
        case kTagImageWidth:
        case kTagImageLength:
            if (fetchValues(&parse, error, 0) != 1 || v[0] > INT32_MAX) return false;
            (e.tag == kTagImageWidth ? image.width : image.height) = static_cast<int32_t>(v[0]);
            break;
        case kTagBitsPerSample: {
            if ((n = fetchValues(&parse, error, 0)) < 0) return false;
            // The count is tested before the values are looked at, and it also keeps the kLayouts
            // index within 0 to 3. Samples of 8, 8, 8 pass; 5, 6, 5 are refused.
            bool eights = n >= 1 && n <= 4;
            for (int k = 0; eights && k < n; ++k) eights = v[k] == 8;
            if (!eights) {
                setError(error, "Unsupported BitsPerSample/count");
                return false;
            }
            // One sample: indices; two: indices and an alpha plane; three or
            // four: colour samples read into 32-bit pixels.
            static const struct {
                int32_t bits, fileBits, alphaKind;
            } kLayouts[4] = {{8, 8, CImage::eAlphaNone},
                             {8, 8, CImage::eAlphaPlane},
                             {32, 24, CImage::eAlphaNone},
                             {32, 32, CImage::eAlphaPixel}};
            // bitsPerPixel describes the image in memory and fileBitsPerPixel the rows in the
            // file. They differ for three samples, which are 24 bits in the file and 32 in memory.
            image.bitsPerPixel = kLayouts[n - 1].bits;
            image.fileBitsPerPixel = kLayouts[n - 1].fileBits;
            image.alphaKind = kLayouts[n - 1].alphaKind;
            break;
        }
        case kTagCompression:
            if (fetchValues(&parse, error, 0) < 1) return false;
            if (v[0] != 1) {
                setError(error, "Unsupported Compression: %d", static_cast<int>(v[0]));
                return false;
            }
            break;
        case kTagPhotometric:
            if (fetchValues(&parse, error, 0) < 1) return false;
            // 2 is RGB and 3 is palette colour. Both tests need the depth from BitsPerSample, so
            // that entry must come first, as TIFF's ascending tag order ensures.
            if (v[0] == 2) {
                if (image.fileBitsPerPixel < 24) return false;
            } else if (v[0] == 3) {
                if (image.fileBitsPerPixel != 8) return false;
            } else {
                setError(error, "Unsupported PhotometricInterpretation: %d", static_cast<int>(v[0]));
                return false;
            }
            break;
        case kTagStripOffsets:
            // With one strip, stripOffset is the position of the pixels themselves. With several
            // it is the position of a table of 32-bit offsets, which is why the type must then be
            // long. A count of 0 fails inside fetchValues.
            if (e.count == 1) {
                if (fetchValues(&parse, error, 0) != 1) return false;
            } else if (e.type != kTiffLong || fetchValues(&parse, error, 1) < 2) {
                return false;
            }
            image.stripOffset = v[0];
            image.stripCount = e.count;
            image.hasStripOffset = true;
            break;
        case kTagSamplesPerPixel: {
            if (fetchValues(&parse, error, 0) < 1) return false;
            const bool plane = image.alphaKind == CImage::eAlphaPlane;
            const int fileBits = image.fileBitsPerPixel;
            // Checks the sample count against the layout that BitsPerSample chose, so this entry
            // too must come after that one.
            const bool fits = (v[0] == 1 && fileBits == 8 && !plane) ||
                              (v[0] == 2 && fileBits == 8 && plane) || (v[0] == 3 && fileBits == 24) ||
                              (v[0] == 4 && fileBits == 32);
            if (!fits) return false;
            break;
        }
        case kTagRowsPerStrip:
            if (fetchValues(&parse, error, 0) != 1) return false;
            image.rowsPerStrip = v[0];
            break;
        case kTagPlanarConfiguration:
            if (fetchValues(&parse, error, 0) < 1) return false;
            if (v[0] != 1) {
                setError(error, "Unsupported PlanarConfiguration: %d", static_cast<int>(v[0]));
                return false;
            }
            break;
        case kTagColorMap:
            // 768 shorts cannot fit inside the entry, so the value is an offset; loadData reads
            // the map from there after the pixels.
            if (e.type != kTiffShort || e.count != kColorMapValues || fetchValues(&parse, error, 1) < 0)
                return false;
            image.colorMapOffset = v[0];
            image.hasColorMap = true;
            break;
        // Other tags are skipped without looking at their type or count.
        default:
            break;
        }
        setError(error, "%s", kCorrupt);
    }
    if (image.width < 1 || image.height < 1 || image.bitsPerPixel < 8 || !image.hasStripOffset) return false;
    if (image.bitsPerPixel == 8 && !image.hasColorMap) return false;
    // The strips together must cover the height: 5 strips of 10 rows are enough for 45 rows but
    // not for 51. The product is taken in 64 bits because two 32-bit factors can exceed 32. A
    // rowsPerStrip still at 0 fails here.
    if (uint64_t{image.rowsPerStrip} * image.stripCount < static_cast<uint64_t>(image.height)) return false;
    error[0] = 0;
    return true;
}

// Reads strip by strip and row by row into a temporary row, then converts that row into the
// image's memory layout. It works from what loadInfo recorded and seeks by absolute position, so
// it does not matter where the stream stands on entry.
bool CTiffFileFormat::loadData(CImageFile& image, CInStream& in, char* error) {
    const int fileBits = image.fileBitsPerPixel;
    const bool plane = image.alphaKind == CImage::eAlphaPlane;
    if (fileBits != 8 && fileBits != 24 && fileBits != 32) {
        setError(error, "Invalid bitsPerPixel: %d", fileBits);
        return false;
    }
    // Needed even after a successful allocMemory, which returns true without pixels for an empty
    // image.
    if (!image.pixels || (plane && !image.alpha)) {
        setError(error, "Out of memory");
        return false;
    }
    const bool little = image.littleEndian;
    // With an alpha plane the file interleaves index and alpha, so a pixel takes two bytes
    // although fileBits is 8.
    const int bytesPerPixel = plane ? 2 : fileBits / 8;
    const int64_t rowBytes = int64_t{image.width} * bytesPerPixel;
    if (rowBytes > kMaxImageBytes) {
        setError(error, "Out of memory");
        return false;
    }
    auto* row = static_cast<uint8_t*>(ourMalloc(static_cast<int>(rowBytes)));
    if (!row) {
        setError(error, "Out of memory");
        return false;
    }
    bool ok = true;
    for (uint32_t s = 0; ok && s < image.stripCount; ++s) {
        const uint64_t first = uint64_t{s} * image.rowsPerStrip;
        // Surplus strips are ignored. With 45 rows in strips of 10, strip 4 starts at row 40 and
        // supplies five rows; a strip 5 would start at row 50 and ends the loop.
        if (first >= static_cast<uint64_t>(image.height)) break;
        uint32_t offset = image.stripOffset;
        if (image.stripCount > 1) {
            uint8_t entry[4];
            ok = seekTo(in, uint64_t{image.stripOffset} + uint64_t{s} * 4) && in.read(entry, 4) == 4;
            offset = get32(entry, little);
        }
        ok = ok && seekTo(in, offset);
        for (uint64_t y = first;
             ok && y < first + image.rowsPerStrip && y < static_cast<uint64_t>(image.height); ++y) {
            if (in.read(row, static_cast<int>(rowBytes)) != rowBytes) {
                ok = false;
                break;
            }
            uint8_t* out = image.pixels + int64_t{image.pitch} * static_cast<int64_t>(y);
            if (fileBits == 8 && !plane) {
                std::memcpy(out, row, static_cast<size_t>(rowBytes));
            } else if (plane) {
                uint8_t* a = image.alpha + int64_t{image.alphaPitch} * static_cast<int64_t>(y);
                for (int x = 0; x < image.width; ++x) {
                    out[x] = row[2 * x];
                    a[x] = row[2 * x + 1];
                }
            } else {
                for (int x = 0; x < image.width; ++x) {
                    const uint8_t* p = row + int64_t{x} * bytesPerPixel;
                    const uint32_t a = fileBits == 32 ? p[3] : 255u;
                    // The file holds red, green, blue and perhaps alpha: the bytes 10 20 30 (hex)
                    // become 0xFF102030, the word that getARGB returns unchanged.
                    const uint32_t word = a << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
                    std::memcpy(out + int64_t{x} * 4, &word, sizeof word);
                }
            }
        }
    }
    ourFree(row);
    if (ok && image.bitsPerPixel == 8) {
        uint8_t map[kColorMapValues * 2];
        // The map is stored by colour, not by palette entry: value 300 is entry 44 (300 % 256),
        // green (300 / 256 = 1). Scaling from 16 to 8 bits takes 65535 to 255 and 32896 to 128.
        ok = seekTo(in, image.colorMapOffset) && in.read(map, sizeof map) == static_cast<int>(sizeof map);
        for (int i = 0; ok && i < kColorMapValues; ++i)
            image.palette[i % 256][i / 256] =
                static_cast<uint8_t>(get16(map + 2 * i, little) * 255u / 65535u);
    }
    if (!ok) {
        setError(error, "%s", kAccess);
        return false;
    }
    error[0] = 0;
    return true;
}

// Writes an uncompressed big-endian file with a single strip, in the order header, directory,
// sample sizes when there are more than two, pixels, and colour map for 8-bit images. The offsets
// are worked out beforehand, so the writes below must keep exactly to that order and those sizes.
bool CTiffFileFormat::save(const CImageFile& image, COutStream& out, char* error) {
    const int bits = image.bitsPerPixel;
    if (bits != 8 && bits != 24 && bits != 32) {
        setError(error, "Can't save this format");
        return false;
    }
    // The plane is written only when some alpha is below 255; a fully opaque one is left out and
    // the file gets one sample per pixel.
    const bool alphaPlane = bits == 8 && image.getTransparency() != CImage::kOpaque;
    const int samples = bits == 8 ? (alphaPlane ? 2 : 1) : bits / 8;
    const int64_t pixelBytes = int64_t{std::max(image.width, 0)} * std::max(image.height, 0) * samples;
    // Must equal the number of entries added below, because the offsets are derived from it. A new
    // tag means changing this and the size of the entries array too.
    const int entryCount = bits == 8 ? 12 : 11;
    // Header, entry count, entries and the link to the next directory: 8 + 2 + 144 + 4 = 158 for
    // an 8-bit image. With 24 bits it is 146, and the three sample sizes move the pixels to 152.
    const int64_t samplesOffset = 8 + 2 + 12 * entryCount + 4;
    const int64_t pixelOffset = samplesOffset + (samples > 2 ? 2 * samples : 0);
    const int64_t colorMapOffset = pixelOffset + pixelBytes;
    // Offsets in the file are 32 bits wide, so its end has to be within their reach.
    if (colorMapOffset + kColorMapValues * 2 > UINT32_MAX) {
        setError(error, "Can't save this format");
        return false;
    }

    STiffEntry entries[12];
    int n = 0;
    entries[n++].setupLong(kTagNewSubfileType, 0);
    entries[n++].setupLong(kTagImageWidth, static_cast<uint32_t>(image.width));
    entries[n++].setupLong(kTagImageLength, static_cast<uint32_t>(image.height));
    STiffEntry& bitsEntry = entries[n++];
    bitsEntry.setupWord(kTagBitsPerSample, 8);
    // One or two sample sizes fit in the entry itself. Three or four do not, so the value is
    // replaced by the offset at which they are written after the directory.
    bitsEntry.count = static_cast<uint32_t>(samples);
    if (samples == 2) put16(bitsEntry.value + 2, 8);
    if (samples > 2) put32(bitsEntry.value, static_cast<uint32_t>(samplesOffset));
    entries[n++].setupWord(kTagCompression, 1);
    entries[n++].setupWord(kTagPhotometric, bits == 8 ? 3 : 2);
    entries[n++].setupLong(kTagStripOffsets, static_cast<uint32_t>(pixelOffset));
    entries[n++].setupWord(kTagSamplesPerPixel, static_cast<uint16_t>(samples));
    // The whole image is one strip, so loadInfo reads the strip offset as the pixel position
    // itself.
    entries[n++].setupLong(kTagRowsPerStrip, static_cast<uint32_t>(image.height));
    entries[n++].setupLong(kTagStripByteCounts, static_cast<uint32_t>(pixelBytes));
    entries[n++].setupWord(kTagPlanarConfiguration, 1);
    if (bits == 8) {
        STiffEntry& map = entries[n++];
        // setupLong stores the 32-bit offset; type and count are then changed to describe the
        // shorts it points to.
        map.setupLong(kTagColorMap, static_cast<uint32_t>(colorMapOffset));
        map.type = kTiffShort;
        map.count = kColorMapValues;
    }

    bool ok = true;
    // After the first failure further writes do nothing and ok stays false, so one check at the
    // end is enough.
    auto write = [&](const void* bytes, int count) { ok = ok && out.write(bytes, count) == count; };
    uint8_t head[10] = {'M', 'M'};
    put16(head + 2, 42);
    // The directory starts at byte 8, straight after the header; its entry count is the last two
    // bytes of this block.
    put32(head + 4, 8);
    put16(head + 8, static_cast<uint16_t>(n));
    write(head, sizeof head);
    for (int i = 0; i < n; ++i) {
        uint8_t raw[12];
        put16(raw, entries[i].tag);
        put16(raw + 2, entries[i].type);
        put32(raw + 4, entries[i].count);
        std::memcpy(raw + 8, entries[i].value, 4);
        write(raw, sizeof raw);
    }
    // A zero link marks this as the last directory.
    const uint8_t next[4] = {};
    write(next, sizeof next);
    if (samples > 2) {
        uint8_t eights[8];
        for (int i = 0; i < samples; ++i) put16(eights + 2 * i, 8);
        write(eights, 2 * samples);
    }
    const int64_t rowPitch = image.pitch > 0 ? image.pitch : int64_t{image.width} * bits / 8;
    for (int y = 0; ok && y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint32_t argb = image.getARGB(x, y);
            uint8_t p[4];
            int count = 0;
            if (bits == 8) {
                // The index is taken straight from the pixels, because getARGB returns the
                // palette's colour rather than the index.
                p[count++] = image.pixels ? image.pixels[rowPitch * y + x] : 0;
                if (alphaPlane) p[count++] = static_cast<uint8_t>(argb >> 24);
            } else {
                p[count++] = static_cast<uint8_t>(argb >> 16);
                p[count++] = static_cast<uint8_t>(argb >> 8);
                p[count++] = static_cast<uint8_t>(argb);
                if (bits == 32) p[count++] = static_cast<uint8_t>(argb >> 24);
            }
            write(p, count);
        }
    if (bits == 8) {
        uint8_t map[kColorMapValues * 2];
        // Reverses the scaling in loadData: v * 65535 / 255 is v * 257, so 128 becomes 32896 and
        // loads back as 128.
        for (int i = 0; i < kColorMapValues; ++i)
            put16(map + 2 * i, static_cast<uint16_t>(image.palette[i % 256][i / 256] * 65535u / 255u));
        write(map, sizeof map);
    }
    // What was written before the failure is already in the stream; discarding it is left to the
    // caller.
    if (!ok) {
        setError(error, "Error writing file");
        return false;
    }
    error[0] = 0;
    return true;
}
