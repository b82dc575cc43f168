// Every encoder's output pinned byte for byte: a hash of what each compression
// type writes for level-like text and model-like binary data, and every output
// decodes back to its input.

#include <gtest/gtest.h>

#include "core/codec.h"
#include "core/qestream_memory.h"
#include "tools/formats/sample_data.h"

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

namespace core_codec_golden_test {
namespace {

using Bytes = std::vector<uint8_t>;

bool runCodec(ECompressionType type, bool compress, const Bytes& input, Bytes& output) {
    CCodec* codec = getCompressor(type, compress);
    if (!codec) return false;
    codec->start();
    CInStreamMemory in(input.data(), static_cast<int>(input.size()));
    COutStreamMemory out;
    int r = codec->convertData(in, out);
    if (r == 1) r = codec->end(out);
    releaseCodec(codec);
    output.assign(out.getBuffer(), out.getBuffer() + out.getLength());
    return r == 1;
}

uint64_t fnv1a(const Bytes& b) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t c : b) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

struct SGolden {
    ECompressionType type;
    uint64_t text;   // hash of the encoded text
    uint64_t binary; // hash of the encoded binary data
};

TEST(CodecGolden, EveryEncoderWritesTheSameBytes) {
    const Bytes inputs[2] = {testsupport::levelLikeText(96 * 1024), testsupport::modelLikeBinary(64 * 1024)};
    const SGolden kGolden[] = {
        {COMPRESSION_LZW, 0xbdaf3084455047a6ull, 0xecc6bc261627bed7ull},
        {COMPRESSION_RLE, 0x81e57ff67028e904ull, 0x891a32666fdea8a7ull},
        {COMPRESSION_DBC, 0xf1c179106f8de0d9ull, 0x28cf8716c267dc9aull},
        {COMPRESSION_HUFFMAN, 0x486a4b888c683a34ull, 0xc33ca515144c67ffull},
        {COMPRESSION_FIBONACCI, 0xc55e3ace9073788ull, 0x2e97fd65237c00c4ull},
        {COMPRESSION_RLE16, 0x5d2311a95d9d2433ull, 0x851465f57df65676ull},
        {COMPRESSION_RLE32, 0xd4d20a4b21c63bbdull, 0x80fdeafe5d426b8ull},
        {COMPRESSION_BWT_HUFFMAN, 0xabd984a14013dd7bull, 0x48657dfa9089195ull},
        {COMPRESSION_BWT_LZW, 0xaa13329a6ca6ff04ull, 0x110d50cc039b7e15ull},
        {COMPRESSION_BWT_FIBONACCI, 0x7851f03e38be6b9cull, 0x924943cb5d30f867ull},
    };
    for (const SGolden& g : kGolden) {
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(testing::Message() << "type " << g.type << (k ? " binary" : " text"));
            Bytes packed, unpacked;
            ASSERT_TRUE(runCodec(g.type, true, inputs[k], packed));
            EXPECT_EQ(fnv1a(packed), k ? g.binary : g.text) << "0x" << std::hex << fnv1a(packed);
            ASSERT_TRUE(runCodec(g.type, false, packed, unpacked));
            // A decoder given no size may run on into the last byte's padding bits.
            ASSERT_GE(unpacked.size(), inputs[k].size());
            EXPECT_TRUE(std::equal(inputs[k].begin(), inputs[k].end(), unpacked.begin())) << unpacked.size();
        }
    }
}

} // namespace
} // namespace core_codec_golden_test
