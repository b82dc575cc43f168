// Codec helpers shared by the codec tests and the fuzz harnesses: whole-buffer
// compression and decompression, the harness bodies (one per decoder), and the
// seed corpus the tests write and replay. Nothing here uses the test framework,
// so the fuzz programs link it as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/codec.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// An output stream into a byte vector, full at maxSize bytes or when its room (a
// budget of bytes, -1 for none) runs out. Bytes taken back by a seek are removed.
class CByteSink : public COutStream {
public:
    explicit CByteSink(Bytes& b, size_t max = SIZE_MAX) : bytes(b), maxSize(max) {}
    int putChar(unsigned char c) override;
    int write(const void* data, int count) override;
    int seek(int offset, int whence) override;
    int tell() override { return static_cast<int>(position); }

    int room = -1;

private:
    Bytes& bytes;
    size_t maxSize;
    size_t position = 0;
};

// A memory stream of a kind derived from the plain one: decoders read it
// through its calls, as any stream (the general path), never in place.
class CInStreamMemoryByCalls : public CInStreamMemory {};

// Decodes with calls of convertData (after start) into a fresh plain memory
// output of room bytes each (inPlace: read in place, written in runs) or, from
// a CInStreamMemoryByCalls, into a byte sink of that room, while the output
// is full: the bytes, and each call's result and the input position after it.
void decodeInRooms(CCodec& codec, const Bytes& packed, int room, bool inPlace, Bytes& out,
                   std::vector<int>& calls, size_t maxCalls = 100000);

// Runs a codec over the whole input into a growable output (start, convertData,
// end). False when a conversion failed or the output would pass maxOutput.
bool runCodec(CCodec& codec, const uint8_t* data, size_t size, Bytes& out, size_t maxOutput = 64u << 20);

// Compresses with a compression type; false when the compressor refused (the
// Huffman coder cannot code a tree deeper than 32 levels).
bool compress(ECompressionType type, const Bytes& data, Bytes& out);
Bytes compress(ECompressionType type, const Bytes& data);
// Decodes through the decoding stream; with a known length the stream stops there.
bool decompressStream(ECompressionType type, const Bytes& data, Bytes& out, int knownLength = -1);
// Decodes with convertBufferToBuffer into exactly length bytes: the result code.
int decompressBuffer(ECompressionType type, const Bytes& data, Bytes& out, int length);

// The decoders a harness exercises.
enum EFuzzHarness {
    // 0 to 10: the decompressor of that compression type (0 is the copy).
    kFuzzArmor = 11,  // the armour's decoder
    kFuzzCipher = 12, // the cipher's decrypting side
    kFuzzHarnessCount = 13,
};
const char* fuzzHarnessName(int harness);

// Decodes arbitrary bytes with a harness's decoder (stream form, and the direct
// buffer form where there is one, which must agree); whatever decodes must
// re-encode and decode back to the same bytes. 0 when every check held, else a
// number naming the broken one.
int runFuzzHarness(int harness, const uint8_t* data, size_t size);

// Seed inputs of a harness: valid encodings of a few small samples, and some of
// their truncations and bit flips.
std::vector<Bytes> codecSeedCorpus(int harness);
// Writes every harness's seeds as files dir/<name>/seed-<n>.
void writeCodecSeedCorpus(const std::string& dir);

// A deterministic test pattern: kind 0 random bytes, 1 text, 2 runs, 3 a few
// symbols, 4 skewed.
Bytes makeSample(int kind, size_t size, uint32_t seed);

} // namespace testsupport
