// A small image library: pictures in memory (8-bit palette indices with an
// optional alpha plane, or 32-bit ARGB), image files loaded through a format
// chosen by their extension, and the one format, uncompressed TIFF. The save
// icon is read with it.
#pragma once

#include "core/dosio.h"

#include <cstdint>

class CInStream;
class COutStream;

// Room of the error buffers the loaders and the writer fill.
constexpr int kImageErrorSize = 128;

class CImage {
public:
    // What the alpha of a pixel comes from.
    enum EAlphaKind : int32_t {
        eAlphaNone = 0,
        eAlphaPlane = 1,   // a separate 8-bit plane beside 8-bit indices
        eAlphaPalette = 2, // per palette entry
        eAlphaPixel = 3,   // inside each 32-bit pixel
    };
    // Transparency classes (as the texture cache's).
    static constexpr int kOpaque = 0, kAlphaTested = 1, kBlended = 8;

    CImage() { reset(); }
    virtual ~CImage() { freeMemory(); }
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Frees what it had, then room for the pixels (and the alpha plane of an
    // 8-bit image with one); nothing to do for an empty size. False, with
    // nothing held, when the memory cannot be had.
    virtual bool allocMemory();
    // Frees the blocks when they are the image's own.
    virtual void freeMemory();

    // Every field 0 (the memory is not freed).
    void reset();
    // 0xAARRGGBB of a pixel; 0 outside the image or without pixels.
    uint32_t getARGB(int x, int y) const;
    // kOpaque, kAlphaTested or kBlended from the alphas of every pixel.
    int getTransparency() const;

    int32_t width, height;
    int32_t bitsPerPixel; // 8, 24 or 32
    int32_t alphaKind;    // EAlphaKind
    uint8_t* pixels;      // rows of pitch bytes; a 32-bit pixel is a native 0xAARRGGBB word
    uint8_t* alpha;       // rows of alphaPitch bytes (eAlphaPlane)
    bool ownsMemory;
    int32_t pitch, alphaPitch; // bytes per row; 0 takes width x bits / 8 and width
    uint8_t palette[256][3];   // red, green, blue
    uint8_t paletteAlpha[256]; // eAlphaPalette
};

class CImageFileFormat;

// An image with its file: the name, the format that reads it and what the TIFF
// reader keeps between the header and the pixels.
class CImageFile : public CImage {
public:
    CImageFile() { resetFile(); }

    // Forgets the picture and the format and names the file to load.
    void prepareToLoad(const char* name);
    // Looks the name up: "No filename specified", "File not found - %s".
    bool getFileInfo(char* error);
    // The first registered format that takes the name's extension.
    bool findFormat();
    // The header alone.
    bool loadInfo(CInStream& in, char* error);
    // The whole file by its name.
    bool load(char* error);
    // The header when not read yet, the memory when not held yet, the pixels.
    bool load(CInStream& in, char* error);

    SFileInfo fileInfo;
    CImageFileFormat* format;
    // The TIFF reader's state.
    uint32_t rowsPerStrip;
    uint32_t stripOffset; // the single strip's offset, or that of the table of offsets
    uint32_t stripCount;
    uint32_t colorMapOffset;
    bool hasStripOffset;
    bool hasColorMap;
    bool haveFileInfo; // the name was looked up
    bool littleEndian; // "II": every number of the file is stored low byte first
    int32_t fileBitsPerPixel;

private:
    void resetFile();
};

// A file format of images, registered by being built.
class CImageFileFormat {
public:
    static constexpr int kMaxFormats = 6;

    CImageFileFormat();
    virtual ~CImageFileFormat() = default;
    virtual const char* defaultExt() const = 0;
    // Whether the extension (with its '.') is this format's, without regard to case.
    virtual bool supportsExt(const char* ext) const;
    virtual bool loadInfo(CImageFile& image, CInStream& in, char* error) = 0;
    virtual bool loadData(CImageFile& image, CInStream& in, char* error) = 0;
    virtual bool save(const CImageFile& image, COutStream& out, char* error);
};

extern CImageFileFormat* gImageFileFormatList[CImageFileFormat::kMaxFormats];
extern int gImageFileFormatCount;

// The registered format that takes the extension, or null.
CImageFileFormat* findImageFormatForExt(const char* ext);

// One 12-byte directory entry of a TIFF file, in host order.
struct STiffEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint8_t value[4]; // the values, or the offset where they lie, in the file's order

    // A SHORT or a LONG of count 1 (the value in the file's first bytes).
    void setupWord(uint16_t entryTag, uint16_t v);
    void setupLong(uint16_t entryTag, uint32_t v);
};

// The entry being read, with its file and the values fetched for it.
struct STiffParse {
    static constexpr int kMaxValues = 16;
    STiffEntry entry;
    CImageFile* image;
    CInStream* in;
    uint32_t values[kMaxValues];
};

// Uncompressed TIFF (baseline, one directory): 8-bit palette with or without
// an alpha plane, RGB and RGBA, any byte order, one strip or many.
class CTiffFileFormat : public CImageFileFormat {
public:
    const char* defaultExt() const override { return ".tif"; }
    bool supportsExt(const char* ext) const override;
    bool loadInfo(CImageFile& image, CInStream& in, char* error) override;
    bool loadData(CImageFile& image, CInStream& in, char* error) override;
    // Big-endian, one strip; palette images carry their colour map.
    bool save(const CImageFile& image, COutStream& out, char* error) override;
    // The entry's values (at most 16); with offsetOnly, the offset where they
    // lie as the first value. The entry's count, or -1 with the error set.
    int fetchValues(STiffParse* parse, char* error, int offsetOnly);
};

extern CTiffFileFormat gTiffFileFormat;
