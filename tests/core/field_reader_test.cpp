// The bounded binary field reader: every field cut at every byte fails with its
// message and leaves names terminated, a fault stops every later read, counts
// and sizes are bounded by what the stream holds, and the big-endian loaders.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/box3d.h"
#include "core/dirmat.h"
#include "core/dosio.h"
#include "core/field_reader.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/userdata.h"

namespace core_field_reader_test {
namespace {

// A stream that cannot seek: it knows its position but not its size.
class CUnseekableStream : public CInStreamMemory {
public:
    using CInStreamMemory::CInStreamMemory;
    // Reports failure and moves nothing, so a reader that measures a stream by seeking learns no
    // size from it, while the position still comes from the base class.
    int seek(int, int) override { return 0; }
};

// Takes the bytes out with shifts, lowest first, so the result is the same on any host: 0x100
// becomes 00 01 00 00.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

std::string digest(char c) {
    return std::string(16, c);
}

// One field and the read that must accept it. The read also compares the value it got, so at full
// length a wrong value fails the case just as a refused read does.
struct ReadCase {
    const char* what;
    std::string bytes; // the whole field
    std::function<bool(CFieldReader&, char*)> read;
    // Null where the message depends on the place of the cut; the loop then works out the text
    // itself.
    const char* cutMessage;
};

// The 16 letters of the longest name below and its eight zeros fill this exactly.
constexpr int kNameBuffer = 24;

TEST(FieldReader, EveryFieldCutAtEveryByteFailsWithItsMessage) {
    const char* const kEnd = "Unexpected end of file";
    const char* const kDependencies = "Corrupt skipping asset build dependency list";
    DynamicString text;
    const ReadCase cases[] = {
        {"u32", le32(7),
         [](CFieldReader& r, char*) {
             // Left unset on purpose: the comparison is reached only after a read that succeeded,
             // here and in the cases below.
             uint32_t v;
             return r.u32(v) && v == 7;
         },
         kEnd},
        {"i32", le32(0xFFFFFFFEu),
         [](CFieldReader& r, char*) {
             // 0xFFFFFFFE must come back as -2, so the sign bit has to survive the read.
             int32_t v;
             return r.i32(v) && v == -2;
         },
         kEnd},
        {"i16", "\xFE\xFF",
         [](CFieldReader& r, char*) {
             // The bytes FE FF are 0xFFFE with the low byte first, which is -2 in 16 bits; it must
             // not widen to 65534.
             int16_t v;
             return r.i16(v) && v == -2;
         },
         kEnd},
        {"f32", le32(0x3FC00000u),
         [](CFieldReader& r, char*) {
             // 0x3FC00000 is the bit pattern of 1.5f, a value that compares exactly.
             float v;
             return r.f32(v) && v == 1.5f;
         },
         kEnd},
        {"box", le32(0x3F800000u) + std::string(16, '\0') + le32(0x40000000u),
         [](CFieldReader& r, char*) {
             // Six floats make 4 + 16 + 4 = 24 bytes. Checking the first and the last shows that
             // min is stored before max and that the whole box was read.
             CBoundingBox3D b;
             return r.box(b) && b.min.x == 1.0f && b.max.z == 2.0f;
         },
         kEnd},
        {"flag", le32(0x100),
         [](CFieldReader& r, char*) {
             // The set bit lies in the second byte, so a flag judged by its first byte alone would
             // come out false.
             bool b = false;
             return r.flag(b) && b;
         },
         kEnd},
        {"bytes", "trout",
         [](CFieldReader& r, char* n) { return r.bytes(n, 5) && std::memcmp(n, "trout", 5) == 0; }, kEnd},
        {"skip past a piece", std::string(70, 's'), [](CFieldReader& r, char*) { return r.skip(70); }, kEnd},
        {"name", std::string("bone_spine_upper") + std::string(8, '\0'),
         [](CFieldReader& r, char* n) {
             return r.name(n, kNameBuffer) && std::strcmp(n, "bone_spine_upper") == 0;
         },
         kEnd},
        {"fixed name", std::string("lure\0\0\0\0", 8),
         [](CFieldReader& r, char* n) { return r.fixedName(n, 8) && std::strcmp(n, "lure") == 0; }, kEnd},
        {"padded name", std::string("rock\0\0\0\0", 8),
         [](CFieldReader& r, char* n) {
             // The four letters and their terminator take 5 bytes, rounded up to 8 by the padding
             // of 4. Cuts at 5 to 7 must therefore fail although the terminator has already been
             // seen.
             return r.paddedName(n, kNameBuffer, 4) && std::strcmp(n, "rock") == 0;
         },
         kEnd},
        {"field string", std::string("bass\0\0\0\0", 8),
         [&text](CFieldReader& r, char*) {
             return r.fieldString(text, 8) && std::strcmp(text.c_str(), "bass") == 0;
         },
         kEnd},
        {"string", std::string("largemouth") + '\0',
         [&text](CFieldReader& r, char*) {
             // This kind has no padding: the field ends with its terminator, 11 bytes in all.
             return r.string(text) && std::strcmp(text.c_str(), "largemouth") == 0;
         },
         kEnd},
        {"count", le32(2) + "abcdefgh",
         [](CFieldReader& r, char*) {
             // Two records of 4 bytes need 8 bytes after the number. The skip then shows that
             // count consumed only its own 4 bytes and left the records to the caller.
             int32_t n;
             return r.count(n, 2, 4, "rule") && n == 2 && r.skip(8);
         },
         nullptr},
        {"dependency list", digest('a') + "lake.tga" + '\0' + digest('b') + '\0' + std::string(2, '\0'),
         [](CFieldReader& r, char*) { return r.skipDependencyList() && r.in.tell() == 44; }, kDependencies},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int size = static_cast<int>(c.bytes.size());
        // The upper bound is included: the last round offers the whole field and is the only one
        // that may succeed.
        for (int cut = 0; cut <= size; ++cut) {
            // The stream is told the cut length, so the remaining bytes exist in memory but lie
            // beyond its end.
            CInStreamMemory in(c.bytes.data(), cut);
            DynamicString error;
            CFieldReader r(in, error);
            char name[kNameBuffer];
            // With no zero in the buffer beforehand, a name compares equal only if the reader
            // wrote the terminator.
            std::memset(name, 'x', sizeof name);
            const bool read = c.read(r, name);
            EXPECT_EQ(read, cut == size) << cut;
            EXPECT_EQ(r.ok(), cut == size) << cut;
            if (cut == size) {
                EXPECT_STREQ(error.c_str(), "") << cut;
                continue;
            }
            // A count cut inside its records is refused by its size; the rest
            // just run out of bytes.
            const std::string expected =
                c.cutMessage ? c.cutMessage
                : cut < 4    ? kEnd
                             : "Bad rule count 2: the file holds " + std::to_string(cut - 4) + " more bytes";
            // For the count, a cut at 7 leaves 3 bytes after the number, giving "Bad rule count 2:
            // the file holds 3 more bytes"; at cuts 0 to 3 the number itself is incomplete.
            EXPECT_EQ(std::string(error.c_str()), expected) << cut;
        }
    }
}

// A name read into the caller's buffer comes back terminated even when the
// stream ends inside its field or the field is refused, so nothing reads past
// the buffer (the skeletal readers hash bone names as they go).
TEST(FieldReader, ANameCutShortOrRefusedComesBackTerminated) {
    // Sixteen letters and no terminator, so even the uncut stream satisfies none of the reads
    // below.
    const std::string bytes = "bone_spine_upper";
    const std::function<bool(CFieldReader&, char*)> reads[] = {
        [](CFieldReader& r, char* n) { return r.name(n, kNameBuffer); },
        [](CFieldReader& r, char* n) { return r.fixedName(n, kNameBuffer); },
        [](CFieldReader& r, char* n) { return r.paddedName(n, kNameBuffer, 4); },
        [](CFieldReader& r, char* n) { return r.fixedName(n, 8); },     // no terminator within 8 bytes
        [](CFieldReader& r, char* n) { return r.paddedName(n, 8, 4); }, // too long for 8
    };
    // The bounds repeat the five reads above and the 16 letters of the string; change them
    // together.
    for (int k = 0; k < 5; ++k) {
        for (int cut = 0; cut <= 16; ++cut) {
            CInStreamMemory in(bytes.data(), cut);
            DynamicString error;
            CFieldReader r(in, error);
            char name[kNameBuffer];
            std::memset(name, 'x', sizeof name);
            EXPECT_FALSE(reads[k](r, name)) << k << " " << cut;
            // strnlen stops at the buffer's size, so a missing terminator shows as a length of 24
            // rather than as a read past the end.
            EXPECT_LT(strnlen(name, sizeof name), sizeof name) << k << " " << cut;
        }
    }
}

// Each refusal that is not a cut says what it refused.
TEST(FieldReader, RefusedFieldsSayWhy) {
    struct Case {
        const char* what;
        std::string bytes;
        std::function<bool(CFieldReader&)> read;
        const char* message;
    };
    // Shared by the cases, which capture them by reference. The limits passed to the reader are
    // smaller than this buffer, so a refusal comes from the argument and not from the real size.
    char name[kNameBuffer];
    DynamicString text;
    CUserDataList list;
    const Case cases[] = {
        {"a fixed name without a terminator", "12345678",
         [&](CFieldReader& r) { return r.fixedName(name, 8); }, "Name without a terminator within 8 bytes"},
        {"a padded name one too long", std::string("1234567\0", 8),
         [&](CFieldReader& r) { return r.paddedName(name, 7, 4); }, "Name too long (more than 6 characters)"},
        {"a string field without a terminator", "12345678",
         [&](CFieldReader& r) { return r.fieldString(text, 8); }, "Unterminated string field"},
        {"a string field beyond its buffer", std::string(300, '\0'),
         [&](CFieldReader& r) { return r.fieldString(text, 257); }, "Unexpected end of file"},
        {"a negative size", "1234", [&](CFieldReader& r) { return r.bytes(name, -1); },
         "Unexpected end of file"},
        {"a user-data block of another version", le32(2) + le32(0),
         [&](CFieldReader& r) { return r.userData(list); }, "Bad user data version 2"},
        {"a count above its limit", le32(5) + std::string(40, '\0'),
         [&](CFieldReader& r) {
             // Five records of 4 bytes need 20 of the 40 that follow, so it is the limit of 4 that
             // refuses them and not the size of the stream.
             int32_t n;
             return r.count(n, 4, 4, "bone");
         },
         "Bad bone count 5 (at most 4)"},
        {"a negative count", le32(0xFFFFFFFFu),
         [&](CFieldReader& r) {
             // The number is signed, so four FF bytes are -1. With records of 0 bytes no amount of
             // data is asked for, and the count must be refused for its sign.
             int32_t n;
             return r.count(n, 4, 0, "bone");
         },
         "Bad bone count -1 (at most 4)"},
    };
    for (const Case& c : cases) {
        CInStreamMemory in(c.bytes.data(), static_cast<int>(c.bytes.size()));
        DynamicString error;
        CFieldReader r(in, error);
        EXPECT_FALSE(c.read(r)) << c.what;
        EXPECT_STREQ(error.c_str(), c.message) << c.what;
    }
    // Just inside each bound.
    const std::string fits = std::string("1234567\0", 8) + le32(4) + std::string(16, '\0');
    CInStreamMemory in(fits.data(), static_cast<int>(fits.size()));
    DynamicString error;
    CFieldReader r(in, error);
    int32_t n = 0;
    EXPECT_TRUE(r.fixedName(name, 8) && r.count(n, 4, 4, "bone") && r.skip(16)) << error.c_str();
    EXPECT_STREQ(name, "1234567");
}

// After the first fault nothing more is read and its message stays; the
// caller's own fail replaces it, and stop marks a fault told elsewhere.
TEST(FieldReader, AFaultStopsEveryLaterRead) {
    const std::string bytes = le32(9) + "rest of the file";
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    CFieldReader r(in, error);
    int32_t n = 0;
    // The 16 bytes after the number would hold nine records of 1 byte; only the limit of 8 is
    // broken.
    EXPECT_FALSE(r.count(n, 8, 1, "tag"));
    const int at = in.tell();
    uint32_t v = 0;
    char name[kNameBuffer];
    std::memset(name, 'x', sizeof name);
    DynamicString text;
    // Each read has to return false for the next one to be tried, so all four run against the
    // stopped reader.
    EXPECT_FALSE(r.u32(v) || r.skip(1) || r.string(text) || r.paddedName(name, kNameBuffer, 4));
    EXPECT_EQ(in.tell(), at);
    // Even a read that never touches the stream ends the caller's name, here as an empty string
    // over the x's.
    EXPECT_EQ(name[0], 0);
    EXPECT_STREQ(error.c_str(), "Bad tag count 9 (at most 8)");
    // fail itself returns false, so a loader can set its message and return in one statement.
    EXPECT_FALSE(r.fail("CMorphTarget::loadHeader - unable to read %s.", "index"));
    EXPECT_STREQ(error.c_str(), "CMorphTarget::loadHeader - unable to read index.");

    CInStreamMemory other(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString untouched;
    CFieldReader s(other, untouched);
    // Stops the reader before its first read: later reads fail, the position stays at 0 and no
    // message is written.
    s.stop();
    EXPECT_FALSE(s.ok() || s.u32(v));
    EXPECT_EQ(other.tell(), 0);
    EXPECT_STREQ(untouched.c_str(), "");
}

// Counts are weighed against the bytes left, in 64 bits; a stream that cannot
// tell its size is taken to hold at most kUnknownRemaining.
TEST(FieldReader, FitsWeighsCountsAgainstWhatTheStreamHolds) {
    const std::string bytes(12, 'b');
    CInStreamMemory in(bytes.data(), 12);
    DynamicString error;
    CFieldReader r(in, error);
    ASSERT_TRUE(r.skip(2));
    EXPECT_EQ(r.remaining(), 10);
    // 5 records of 2 bytes need exactly the 10 that are left; the next line asks for one byte
    // more.
    EXPECT_TRUE(r.fits(5, 2));
    EXPECT_FALSE(r.fits(1, 11));
    // 0x40000000 times 0x40 is 2 to the power 36, whose low 32 bits are zero, so a 32-bit product
    // would seem to fit.
    EXPECT_FALSE(r.fits(0x40000000, 0x40)); // beyond 32 bits
    EXPECT_FALSE(r.fits(-1, 1));
    // No records need no bytes, however large each one would be.
    EXPECT_TRUE(r.fits(0, 0x7FFFFFFF));
    EXPECT_EQ(in.tell(), 2); // weighing does not move

    CUnseekableStream blind(bytes.data(), 12);
    CFieldReader u(blind, error);
    EXPECT_EQ(u.remaining(), CFieldReader::kUnknownRemaining);
    // The assumed size is a limit like a real one: reaching it fits, one byte more does not.
    EXPECT_TRUE(u.fits(CFieldReader::kUnknownRemaining, 1));
    EXPECT_FALSE(u.fits(CFieldReader::kUnknownRemaining + 1, 1));
    EXPECT_FALSE(u.fits(2, CFieldReader::kUnknownRemaining));
}

// Display-list words are big-endian whatever the host.
TEST(FieldReader, BigEndianFieldsOfAByteImage) {
    const uint8_t image[] = {0x12, 0x34, 0x56, 0x78, 0xFE, 0x01};
    EXPECT_EQ(loadBig32(image), 0x12345678u);
    // Offsets 0 and 2 cannot both be aligned for a 32-bit word, so the loader must not depend on
    // alignment.
    EXPECT_EQ(loadBig32(image + 2), 0x5678FE01u);
    EXPECT_EQ(loadBig16(image + 4), 0xFE01u);
    // The same four bytes as in the first check, now taken lowest first.
    EXPECT_EQ(loadLittle32(image), 0x78563412u);
}

} // namespace
} // namespace core_field_reader_test
