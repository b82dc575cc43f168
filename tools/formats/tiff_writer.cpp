// The TIFF fixture writer: data, tables, then the directory.

#include "tools/formats/tiff_writer.h"

#include <algorithm>

namespace testsupport {

namespace {

// Builds an uncompressed TIFF in one growing byte string, so an offset is simply the string's size
// when a part is begun. buildTiff writes the header with an empty directory offset, the strips,
// the value arrays too long for a directory entry, and last the directory, then returns the bytes.
// TiffBytes applies the chosen byte order to each number, and tiffFromARGB prepares an image for
// buildTiff from packed pixels.
class TiffBytes {
public:
    explicit TiffBytes(bool little) : little(little) {}
    void u16(uint16_t v) {
        if (little)
            bytes += {static_cast<char>(v), static_cast<char>(v >> 8)};
        else
            bytes += {static_cast<char>(v >> 8), static_cast<char>(v)};
    }
    void u32(uint32_t v) {
        if (little) {
            u16(static_cast<uint16_t>(v));
            u16(static_cast<uint16_t>(v >> 16));
        } else {
            u16(static_cast<uint16_t>(v >> 16));
            u16(static_cast<uint16_t>(v));
        }
    }
    // Overwrites four bytes already written, in the same byte order; the length stays the same, so
    // offsets taken earlier remain valid.
    void putU32(size_t at, uint32_t v) {
        TiffBytes t(little);
        t.u32(v);
        bytes.replace(at, 4, t.bytes);
    }
    uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
    bool little;
    std::string bytes;
};

// Values are held as 32 bits whatever the type and narrowed on writing; count must equal
// values.size(), since it alone decides whether they fit inside the entry.
struct Entry {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint32_t> values; // written inside the entry when they fit
    uint32_t offset = 0;          // else where they were put
};

} // namespace

std::string buildTiff(const TiffImage& image) {
    TiffBytes out(image.littleEndian);
    out.bytes = image.littleEndian ? "II" : "MM";
    out.u16(42);
    out.u32(0); // the directory's offset, filled in at the end

    // The strips' data.
    const int rowBytes = image.width * image.samples;
    const int strips = std::max(image.strips, 1);
    // Rounded up, so the last strips may be short or empty: 5 rows in 4 strips give 2, 2, 1 and 0,
    // the clamps below stopping at the height.
    const int rowsPerStrip = (image.height + strips - 1) / strips;
    std::vector<uint32_t> offsets, counts;
    for (int s = 0; s < strips; ++s) {
        const int first = std::min(s * rowsPerStrip, image.height);
        const int last = std::min(first + rowsPerStrip, image.height);
        offsets.push_back(out.size());
        const size_t from = static_cast<size_t>(first) * rowBytes, to = static_cast<size_t>(last) * rowBytes;
        // Missing pixel data is written as zeros and surplus data is ignored, so the strip always
        // has the length recorded for it.
        for (size_t i = from; i < to; ++i)
            out.bytes += static_cast<char>(i < image.data.size() ? image.data[i] : 0);
        counts.push_back(static_cast<uint32_t>(to - from));
    }

    const bool palette = image.samples <= 2;
    const uint32_t photometric = image.photometric ? image.photometric : palette ? 3u : 2u;
    // The claimed sizes and bitsPerSample change only these entries; the strips above were cut by
    // the real sizes at one byte a sample.
    std::vector<Entry> entries = {
        {256, 4, 1, {image.claimedWidth ? image.claimedWidth : static_cast<uint32_t>(image.width)}},
        {257, 4, 1, {image.claimedHeight ? image.claimedHeight : static_cast<uint32_t>(image.height)}},
        {258, 3, static_cast<uint32_t>(image.samples),
         std::vector<uint32_t>(static_cast<size_t>(image.samples),
                               static_cast<uint32_t>(image.bitsPerSample))},
        {259, 3, 1, {image.compression}},
        {262, 3, 1, {photometric}},
        {273, 4, static_cast<uint32_t>(strips), offsets},
        {277, 3, 1, {static_cast<uint32_t>(image.samples)}},
        {278,
         4,
         1,
         {image.claimedRowsPerStrip ? image.claimedRowsPerStrip : static_cast<uint32_t>(rowsPerStrip)}},
        {279, 4, static_cast<uint32_t>(strips), counts},
        {284, 3, 1, {image.planar}},
    };
    if (image.unknownTag) {
        // ASCII: the values are the text's bytes.
        const std::string text = "kelvane fixtures";
        std::vector<uint32_t> chars(text.begin(), text.end());
        chars.push_back(0);
        entries.push_back({305, 2, static_cast<uint32_t>(chars.size()), chars});
    }
    if (palette && image.colorMapTag) {
        std::vector<uint32_t> map(768, 0);
        for (size_t i = 0; i < map.size() && i < image.colorMap.size(); ++i) map[i] = image.colorMap[i];
        entries.push_back({320, 3, 768, map});
    }
    // TIFF wants directory entries in ascending tag order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

    auto sizeOf = [](uint16_t type) { return type == 3 ? 2u : type == 4 ? 4u : 1u; };
    auto writeValues = [&out](const Entry& e) {
        for (uint32_t v : e.values) {
            if (e.type == 3)
                out.u16(static_cast<uint16_t>(v));
            else if (e.type == 4)
                out.u32(v);
            else
                out.bytes += static_cast<char>(v);
        }
    };
    for (Entry& e : entries) {
        // Two 16-bit values fill the four bytes and stay inside; the three bit depths of an RGB
        // image take six and go out here.
        if (e.count * sizeOf(e.type) <= 4) continue;
        if (out.size() % 2) out.bytes += '\0';
        e.offset = out.size();
        writeValues(e);
    }

    if (out.size() % 2) out.bytes += '\0';
    // The directory starts here, after the padding and before its entry count.
    out.putU32(4, out.size());
    out.u16(static_cast<uint16_t>(entries.size()));
    for (const Entry& e : entries) {
        out.u16(e.tag);
        out.u16(e.type);
        out.u32(e.count);
        if (e.count * sizeOf(e.type) > 4) {
            out.u32(e.offset);
            continue;
        }
        const size_t start = out.bytes.size();
        writeValues(e);
        // Short values sit at the front of the four-byte field: a 16-bit 3 becomes 03 00 00 00 or,
        // big-endian, 00 03 00 00.
        out.bytes.resize(start + 4, '\0');
    }
    // A zero offset to the next directory ends the chain.
    out.u32(0);
    return out.bytes;
}

// Alpha moves from the top byte to last place: 0x80FF2010 becomes FF 20 10 80.
TiffImage tiffFromARGB(int width, int height, const std::vector<uint32_t>& argb, bool withAlpha) {
    TiffImage image;
    image.width = width;
    image.height = height;
    image.samples = withAlpha ? 4 : 3;
    for (uint32_t p : argb) {
        image.data.push_back(static_cast<uint8_t>(p >> 16));
        image.data.push_back(static_cast<uint8_t>(p >> 8));
        image.data.push_back(static_cast<uint8_t>(p));
        if (withAlpha) image.data.push_back(static_cast<uint8_t>(p >> 24));
    }
    return image;
}

} // namespace testsupport
