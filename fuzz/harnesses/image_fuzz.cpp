// Fuzz harness body and seeds of the TIFF reader.

#include "fuzz/harnesses/image_fuzz.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/tiff_writer.h"

#include "core/qestream_memory.h"
#include "platform/imagefile.h"

#include <cstring>

namespace testsupport {

namespace {

// Claimed sizes beyond this are read no further: a tiny file may name a huge
// picture, and allocating it teaches the fuzzer nothing.
constexpr int64_t kMaxFuzzPixels = 1 << 18;

// Compares decoded pixels, not file bytes, so the two files may differ in layout. The size test
// comes first because the loops use the bounds of a for both images.
bool sameImage(const CImage& a, const CImage& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.getARGB(x, y) != b.getARGB(x, y)) return false;
    return true;
}

} // namespace

// Goes through the reader in stages, header, pixels, save and reload, and each stage relies on the
// one before. A refused file ends the run with 0 as long as a message explains it.
int runImageFuzzHarness(const uint8_t* data, size_t size) {
    CInStreamMemory in(data, static_cast<int>(size));
    CImageFile image;
    image.prepareToLoad("fuzz.tif");
    char error[kImageErrorSize];
    // With no zero in the buffer beforehand, an empty message can only be one that loadInfo wrote.
    std::memset(error, 'x', sizeof error);
    const bool info = image.loadInfo(in, error);
    if (std::strlen(error) >= sizeof error) return 1;
    if (info != (error[0] == 0)) return 2; // success says nothing, failure says why
    if (!info) return 0;
    if (image.width < 1 || image.height < 1) return 3;
    // The product is taken in 64 bits because two large int sides could overflow. 512 x 512 is
    // just allowed; 513 x 512 ends the run here as a pass.
    if (int64_t{image.width} * image.height > kMaxFuzzPixels) return 0;
    // The message was empty after loadInfo, so text found here comes from load itself.
    if (!image.load(in, error)) return error[0] ? 0 : 4;
    const int transparency = image.getTransparency();
    if (transparency != CImage::kOpaque && transparency != CImage::kAlphaTested &&
        transparency != CImage::kBlended)
        return 5;
    // Reads left of, right of and below the picture must give 0.
    if (image.getARGB(-1, 0) != 0 || image.getARGB(image.width, 0) != 0 ||
        image.getARGB(0, image.height) != 0)
        return 6;

    // What loaded is written and read back unchanged.
    COutStreamMemory out;
    if (!gTiffFileFormat.save(image, out, error)) return 7;
    CInStreamMemory written(out.getBuffer(), out.getLength());
    CImageFile again;
    again.prepareToLoad("again.tif");
    if (!again.load(written, error)) return 8;
    if (!sameImage(image, again)) return 9;
    if (again.getTransparency() != transparency) return 10;
    return 0;
}

std::vector<std::string> imageSeedCorpus() {
    std::vector<std::string> files;
    std::vector<uint32_t> argb;
    // Every third pixel is partly transparent: i = 3 gives 0x83152127, while i = 1 gives the
    // opaque 0xFF070B0D.
    for (int i = 0; i < 6 * 5; ++i)
        argb.push_back(static_cast<uint32_t>(i * 0x01070B0Du) | (i % 3 ? 0xFF000000u : 0x80000000u));
    for (bool little : {false, true})
        for (int strips : {1, 3}) {
            TiffImage rgba = tiffFromARGB(6, 5, argb, true);
            rgba.littleEndian = little, rgba.strips = strips;
            files.push_back(buildTiff(rgba));
            TiffImage rgb = tiffFromARGB(6, 5, argb, false);
            rgb.littleEndian = little, rgb.strips = strips;
            files.push_back(buildTiff(rgb));
            // One or two bytes for each of the 4 x 3 pixels, with a colour map of 3 x 256 entries.
            for (int samples : {1, 2}) {
                TiffImage palette;
                palette.littleEndian = little, palette.strips = strips;
                palette.width = 4, palette.height = 3, palette.samples = samples;
                for (int i = 0; i < 12 * samples; ++i) palette.data.push_back(static_cast<uint8_t>(i * 37));
                for (int i = 0; i < 768; ++i) palette.colorMap.push_back(static_cast<uint16_t>(i * 85));
                files.push_back(buildTiff(palette));
            }
        }
    // Compression 5 means LZW in TIFF; the other seeds leave that field as the builder sets it.
    TiffImage lzw = tiffFromARGB(2, 2, {1, 2, 3, 4}, false);
    lzw.compression = 5;
    files.push_back(buildTiff(lzw));
    return withDamage(files);
}

void writeImageSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "tiff", imageSeedCorpus());
}

} // namespace testsupport
