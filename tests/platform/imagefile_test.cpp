// Images and TIFF files: both byte orders, strips through the offset table,
// RGB, RGBA and palette pictures, the reader's errors, transparency classes,
// the writer read back, files by name, and the save icon read from a disc.

#include <gtest/gtest.h>

#include "core/qestream_memory.h"
#include "fuzz/harnesses/image_fuzz.h"
#include "platform/nand.h"
#include "platform/imagefile.h"
#include "sdk/host.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/tiff_writer.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace platform_imagefile_test {
namespace {

using testsupport::buildTiff;
using testsupport::tiffFromARGB;
using testsupport::TiffImage;

// A picture whose every pixel differs, alpha included.
std::vector<uint32_t> picture(int width, int height) {
    // Pixels are stored row by row, so (x, y) is entry y * width + x. The multiplier is odd and
    // the unsigned product wraps modulo 2^32, so no two indexes give the same value. Entry 0 is
    // 0x80402010 and entry 1 is 0x81432517, which makes a swapped channel, row or byte order show
    // up as a wrong pixel.
    std::vector<uint32_t> p;
    for (int i = 0; i < width * height; ++i)
        p.push_back(static_cast<uint32_t>(i) * 0x01030507u ^ 0x80402010u);
    return p;
}

// Loads the bytes as "test.tif"; the error is "" on success.
struct Loaded {
    bool ok;
    std::string error;
};
Loaded loadBytes(CImageFile& image, const std::string& bytes) {
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    image.prepareToLoad("test.tif");
    // Filled beforehand so that an empty error after a successful load proves that load() cleared
    // the buffer, not that it was left alone.
    char error[kImageErrorSize] = "unset";
    const bool ok = image.load(in, error);
    // The text is copied into a std::string here, because the buffer ends with this function.
    return {ok, error};
}

// A 4x2 palette picture in which pixel i has palette index i. With two samples an alpha byte
// follows each index: 255 in the top row, 0 in the bottom one, so the data runs 0, 255, 1, 255 and
// so on up to 7, 0.
TiffImage paletteImage(int samples) {
    TiffImage t;
    t.width = 4, t.height = 2, t.samples = samples;
    for (int i = 0; i < 8; ++i) {
        t.data.push_back(static_cast<uint8_t>(i));
        if (samples == 2) t.data.push_back(static_cast<uint8_t>(i < 4 ? 255 : 0));
    }
    // The map holds 256 reds, then 256 greens, then 256 blues, 16 bits each, so the entries of one
    // colour lie 256 apart.
    t.colorMap.assign(768, 0);
    for (int i = 0; i < 8; ++i) {
        t.colorMap[i] = static_cast<uint16_t>(i * 4096);      // red
        t.colorMap[256 + i] = 65535;                          // green
        // i * 257 scales back to exactly i in 8 bits (257 * 255 / 65535 is 1), so the blue of a
        // loaded pixel tells which index it came from.
        t.colorMap[512 + i] = static_cast<uint16_t>(i * 257); // blue
    }
    return t;
}

TEST(TiffFiles, BothByteOrdersAndStripLayoutsGiveThePicture) {
    const std::vector<uint32_t> argb = picture(32, 32);
    for (bool little : {false, true})
        for (int strips : {1, 3}) {
            // 32 rows do not divide evenly into 3 strips, so the three-strip file has one strip
            // shorter than the others, and its rows must still land in the right place.
            SCOPED_TRACE(testing::Message() << (little ? "II" : "MM") << " strips " << strips);
            TiffImage t = tiffFromARGB(32, 32, argb, true);
            t.littleEndian = little, t.strips = strips;
            CImageFile image;
            const Loaded r = loadBytes(image, buildTiff(t));
            // A failed load ends the test here, since the pixel checks below would have nothing to
            // compare. The pixel check also asserts, so that one wrong layout does not report a
            // thousand pixels.
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(r.error, "");
            EXPECT_EQ(image.stripCount, static_cast<uint32_t>(strips));
            EXPECT_EQ(image.bitsPerPixel, 32);
            EXPECT_EQ(image.alphaKind, CImage::eAlphaPixel);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    ASSERT_EQ(image.getARGB(x, y), argb[y * 32 + x]) << x << "," << y;
        }
}

TEST(TiffFiles, RGBBecomesOpaqueThirtyTwoBit) {
    const std::vector<uint32_t> argb = picture(5, 3);
    CImageFile image;
    const Loaded r = loadBytes(image, buildTiff(tiffFromARGB(5, 3, argb, false)));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(image.bitsPerPixel, 32);
    // The depth in the file is kept apart from the depth in memory: three samples of 8 bits were
    // read, four are held.
    EXPECT_EQ(image.fileBitsPerPixel, 24);
    // The file carries no alpha, so the alpha of the source picture is lost and 255 takes its
    // place: pixel 0 goes in as 0x80402010 and comes back as 0xFF402010.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(image.getARGB(i % 5, i / 5), argb[i] | 0xFF000000u);
    EXPECT_EQ(image.getTransparency(), CImage::kOpaque);
}

TEST(TiffFiles, PaletteImagesWithAndWithoutAlphaPlane) {
    for (int samples : {1, 2}) {
        SCOPED_TRACE(samples);
        CImageFile image;
        const Loaded r = loadBytes(image, buildTiff(paletteImage(samples)));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(image.bitsPerPixel, 8);
        EXPECT_EQ(image.alphaKind, samples == 2 ? CImage::eAlphaPlane : CImage::eAlphaNone);
        // 65535 gives 255; i x 4096 gives i x 4096 x 255 / 65535.
        EXPECT_EQ(image.getARGB(0, 0), 0xFF00FF00u);
        // For index 3 the red is 12288 * 255 / 65535 = 47 (0x2F) in integer division, so the whole
        // pixel is 0xFF2FFF03.
        EXPECT_EQ(image.getARGB(3, 0), 0xFF00FF00u | (3u * 4096 * 255 / 65535) << 16 | 3u);
        // Pixel (1, 1) has index 1 * 4 + 1 = 5, in the bottom row, where the alpha plane holds 0.
        // Without that plane the pixel is opaque.
        EXPECT_EQ(image.getARGB(1, 1) >> 24, samples == 2 ? 0u : 255u);
        EXPECT_EQ(image.getTransparency(), samples == 2 ? CImage::kAlphaTested : CImage::kOpaque);
    }
}

TEST(TiffFiles, ReaderErrors) {
    TiffImage good = tiffFromARGB(4, 4, picture(4, 4), true);
    const std::string valid = buildTiff(good);
    // Overwrites bytes in place and keeps the length, so the offsets in the file still hold and
    // just the patched field is wrong.
    auto patched = [&](size_t at, const std::string& bytes) {
        std::string s = valid;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    // Changes the description of the good picture and builds a new file from it, for faults in the
    // directory's fields. The copy keeps one case from leaking into the next.
    auto with = [&](auto change) {
        TiffImage t = good;
        change(t);
        return buildTiff(t);
    };
    // Each case departs from a readable 4x4 RGBA file in one respect, so the message can be tied
    // to that fault. The sizes are chosen to fail at different points: 60000 x 60000 pixels of 4
    // bytes need 14,400,000,000 bytes, which cannot be held, while 40 rows need 640 bytes, which
    // fit in memory but not in a file with 64 bytes of pixels. A strip of 3 rows cannot cover a
    // picture of 4.
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"byte order", patched(0, "XX"), "File is corrupt."},
        {"magic", patched(2, std::string("\x00\x2B", 2)), "File is corrupt."},
        {"short header", valid.substr(0, 6), "File is corrupt."},
        {"cut directory", valid.substr(0, valid.size() - 20), "Error accessing file, or file is corrupt"},
        {"compression", with([](TiffImage& t) { t.compression = 5; }), "Unsupported Compression: 5"},
        {"16-bit samples", with([](TiffImage& t) { t.bitsPerSample = 16; }),
         "Unsupported BitsPerSample/count"},
        {"photometric", with([](TiffImage& t) { t.photometric = 1; }),
         "Unsupported PhotometricInterpretation: 1"},
        {"palette for RGB", with([](TiffImage& t) { t.photometric = 3; }), "File is corrupt."},
        {"planar", with([](TiffImage& t) { t.planar = 2; }), "Unsupported PlanarConfiguration: 2"},
        {"too few rows", with([](TiffImage& t) { t.claimedRowsPerStrip = 3; }), "File is corrupt."},
        {"zeroed directory", valid.substr(0, 8) + std::string(valid.size() - 8, '\0'), "File is corrupt."},
        {"no colour map", buildTiff([] {
             // Built on its own because with() starts from the RGBA picture, and a colour map is
             // needed just for palette pictures.
             TiffImage t = paletteImage(1);
             t.colorMapTag = false;
             return t;
         }()),
         "File is corrupt."},
        {"too big to hold",
         with([](TiffImage& t) { t.claimedWidth = t.claimedHeight = t.claimedRowsPerStrip = 60000; }),
         "Out of memory"},
        {"pixels past the end", with([](TiffImage& t) { t.claimedHeight = t.claimedRowsPerStrip = 40; }),
         "Error accessing file, or file is corrupt"},
    };
    for (const Case& c : cases) {
        CImageFile image;
        const Loaded r = loadBytes(image, c.bytes);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
    }
}

TEST(TiffFiles, TransparencyClasses) {
    struct Case {
        std::vector<uint32_t> alphas;
        int transparency;
    } cases[] = {
        {{255, 255}, CImage::kOpaque},      {{0, 255}, CImage::kAlphaTested},
        {{255, 128}, CImage::kBlended},     {{250, 255}, CImage::kAlphaTested},
        {{240, 255}, CImage::kAlphaTested}, // blended only below 240 {{239, 0}, CImage::kBlended},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> argb;
        // Both pixels share one colour, so nothing but the alpha values can decide the class. An
        // alpha of 250 beside 255 is already enough to leave the opaque class.
        for (uint32_t a : c.alphas) argb.push_back(a << 24 | 0x123456u);
        CImageFile image;
        ASSERT_TRUE(loadBytes(image, buildTiff(tiffFromARGB(2, 1, argb, true))).ok);
        EXPECT_EQ(image.getTransparency(), c.transparency) << c.alphas[0] << " " << c.alphas[1];
    }
}

TEST(TiffFiles, OutsideThePictureIsZero) {
    CImageFile image;
    ASSERT_TRUE(loadBytes(image, buildTiff(tiffFromARGB(3, 2, picture(3, 2), true))).ok);
    // The picture covers x 0 to 2 and y 0 to 1, and each probe lies one step past a different
    // edge. Without a check on x, (3, 0) would give entry 3, the first pixel of the second row.
    EXPECT_EQ(image.getARGB(-1, 0), 0u);
    EXPECT_EQ(image.getARGB(3, 0), 0u);
    EXPECT_EQ(image.getARGB(0, 2), 0u);
    EXPECT_EQ(image.getARGB(0, -1), 0u);
    // An image that was never loaded has no pixels, so even (0, 0) lies outside it.
    CImage empty;
    EXPECT_EQ(empty.getARGB(0, 0), 0u);
}

TEST(TiffFiles, WrittenFilesReadBack) {
    struct Case {
        const char* what;
        std::string source;
        int samplesWritten;
    } cases[] = {
        {"RGBA", buildTiff(tiffFromARGB(7, 3, picture(7, 3), true)), 4},
        {"palette", buildTiff(paletteImage(1)), 1},
        {"palette and alpha", buildTiff(paletteImage(2)), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CImageFile image;
        ASSERT_TRUE(loadBytes(image, c.source).ok);
        COutStreamMemory out;
        char error[kImageErrorSize] = "unset";
        ASSERT_TRUE(gTiffFileFormat.save(image, out, error));
        EXPECT_STREQ(error, "");
        // The length is passed because the file contains zero bytes, at which a plain C string
        // would end.
        const std::string written(out.getBuffer(), static_cast<size_t>(out.getLength()));
        EXPECT_EQ(written.substr(0, 8), std::string("MM\0\x2A\0\0\0\x08", 8)) << "big-endian, directory at 8";
        CImageFile again;
        ASSERT_TRUE(loadBytes(again, written).ok);
        // The writer puts the whole picture into one strip, whatever the layout of the source, so
        // rowsPerStrip equals the height.
        EXPECT_EQ(again.stripCount, 1u);
        EXPECT_EQ(again.rowsPerStrip, static_cast<uint32_t>(image.height));
        // The alpha plane of a palette picture is not counted in the file's depth: two samples
        // still give 8, while RGBA gives 32.
        EXPECT_EQ(again.fileBitsPerPixel, c.samplesWritten == 2 ? 8 : 8 * c.samplesWritten);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) ASSERT_EQ(again.getARGB(x, y), image.getARGB(x, y));
    }
    // The fields are set by hand and no pixels are loaded, so the refusal has to come from the
    // 16-bit depth, which is neither the 8 nor the 32 that the loaded pictures have.
    CImageFile odd;
    odd.width = odd.height = 1;
    odd.bitsPerPixel = 16;
    COutStreamMemory out;
    char error[kImageErrorSize];
    EXPECT_FALSE(gTiffFileFormat.save(odd, out, error));
    EXPECT_STREQ(error, "Can't save this format");
}

TEST(ImageFiles, ByNameAndFormat) {
    testsupport::TestDisc disc;
    disc.write("ui/icon.tif", buildTiff(tiffFromARGB(2, 2, picture(2, 2), true)));
    disc.write("ui/photo.tiff", buildTiff(tiffFromARGB(2, 2, picture(2, 2), true)));
    // This file exists on the disc, so its case fails for its format and not for a missing file.
    // The names in the table also show that backslashes and capitals still find the files written
    // above, and that the error quotes the name as it was asked for.
    disc.write("ui/icon.bmp", "BM");
    disc.mount();
    struct Case {
        const char* name;
        bool ok;
        const char* error;
    } cases[] = {
        {"ui\\icon.tif", true, ""},
        {"UI\\PHOTO.TIFF", true, ""},
        {"ui\\icon.bmp", false, "Unknown file format"},
        {"ui\\missing.tif", false, "File not found - ui\\missing.tif"},
        {"", false, "No filename specified"},
    };
    for (const Case& c : cases) {
        CImageFile image;
        image.prepareToLoad(c.name);
        char error[kImageErrorSize] = "unset";
        EXPECT_EQ(image.load(error), c.ok) << c.name;
        EXPECT_STREQ(error, c.error) << c.name;
        if (c.ok) {
            // Pixel (1, 1) of a picture 2 wide is entry 3, 0x83492F05.
            EXPECT_EQ(image.getARGB(1, 1), picture(2, 2)[3]);
        }
    }
    // The extension is accepted with or without its dot and in capitals.
    EXPECT_EQ(findImageFormatForExt(".TIF"), &gTiffFileFormat);
    EXPECT_EQ(findImageFormatForExt("tiff"), &gTiffFileFormat);
    EXPECT_EQ(findImageFormatForExt(".tga"), nullptr);
}

TEST(ImageFiles, SaveIconFromTheDisc) {
    testsupport::TestDisc disc;
    const std::vector<uint32_t> argb = picture(32, 32);
    disc.write("SaveGameIcon.tif", buildTiff(tiffFromARGB(32, 32, argb, true)));
    disc.write("small.tif", buildTiff(tiffFromARGB(16, 16, picture(16, 16), true)));
    disc.mount();
    SConsoleFileIcon icon, expected;
    // The icon is asked for without an extension, though the file on the disc is named with one.
    icon.load("SaveGameIcon");
    // The expected icon goes through setFromARGB() with the same pixels, so the comparison checks
    // that loading delivers the picture intact; it would not notice a mistake inside setFromARGB()
    // if load() relies on it too.
    expected.setFromARGB(argb.data());
    EXPECT_EQ(std::memcmp(icon.data, expected.data, sizeof icon.data), 0);
    // A wrong size is fatal and does not return an error, so the call runs in a death test's child
    // process and this one goes on.
    EXPECT_EXIT(icon.load("small"), testing::ExitedWithCode(host::kExitFatal),
                "Invalid icon size 16x16. Must be 32x32.");
}

TEST(ImageFuzzCorpus, ReplaysEverySeed) {
    // With the variable set, the run also writes the seeds into the directory it names. The replay
    // below happens either way.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeImageSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::imageSeedCorpus();
    // A seed passes when the harness returns 0; one that crashes it ends the test program, so the
    // seed number is printed just for a wrong return value.
    for (size_t i = 0; i < seeds.size(); ++i)
        EXPECT_EQ(testsupport::runImageFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                   seeds[i].size()),
                  0)
            << "seed " << i;
}

} // namespace
} // namespace platform_imagefile_test
