// Fuzz harness body and seeds of the NAND save-file reader.

#include "fuzz/harnesses/nand_fuzz.h"

#include "platform/nand.h"
#include "sdk/host.h"
#include "sdk/host_nand.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/save_writers.h"

#include <cstdio>
#include <cstring>

namespace testsupport {

namespace {

// Arbitrary bytes are stored as the one save in the NAND folder, then listed and read back through
// the platform's reader. The harness works out from the raw bytes whether a whole read should
// succeed, and compares that with what the reader does. Every run writes to the same name, so a
// run replaces the last one's file and the listing must show exactly one. A partial, asynchronous
// read follows, driven by advancing the host's clock.
constexpr char kName[] = "fuzz.sav";

// An empty input skips fwrite, as its data pointer may be null. The file is closed even after a
// short write, and fclose's result counts because buffered bytes may fail only then.
bool store(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(host::nandHostPath(kName).c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Reads a big-endian word: 00 00 0F A0 gives 4000. Each byte is widened to unsigned before
// shifting, so a top byte of 0x80 or more does not overflow an int.
uint32_t big32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool allowed(int result) {
    return result == 0 || result == -3 || result == -6 || result == -7 || result == -11;
}

} // namespace

int runNandSaveFuzzHarness(const uint8_t* data, size_t size) {
    if (!store(data, size)) return 1;
    const bool hasHeader = size >= kFileHeaderSize;
    const uint32_t promised = hasHeader ? big32(data + kHeaderPayloadSize) : 0;
    const size_t held = hasHeader ? size - kFileHeaderSize : 0;
    // The header's own CRC, and the payload's where the header records one.
    const auto bytes = [data](size_t at, size_t n) {
        return std::string(reinterpret_cast<const char*>(data) + at, n);
    };
    // hasHeader comes first so that a short input is never read past its end. The CRC covers the
    // bytes in front of its own field.
    const bool headerSound = hasHeader && saveFileCrc(bytes(0, kHeaderCrc)) == big32(data + kHeaderCrc);
    const uint32_t payloadCrc = hasHeader ? big32(data + kHeaderPayloadCrc) : 0;
    // A recorded CRC of 0 means that there is none to check. Otherwise the file must hold all
    // promised bytes before they are summed, which also keeps the copy inside the input.
    const bool payloadSound =
        payloadCrc == 0 || (held >= promised && saveFileCrc(bytes(kFileHeaderSize, promised)) == payloadCrc);

    SConsoleFileInfo list[2];
    // The list has room for two, so an extra file would show up as a count other than 1.
    if (nand.listFiles(nullptr, list, 2) != 1) return 2;
    if (std::strcmp(list[0].fileName, kName) != 0) return 3;

    // A whole read succeeds exactly when the header promises and the file holds
    // the bytes asked for and both CRCs match, and then delivers them.
    static uint8_t destination[4096];
    for (int want : {0, 16, 1000, 4096}) {
        std::memset(destination, 0xA5, sizeof destination);
        const int r = nand.readFile(kName, destination, want);
        if (!allowed(r)) return 4;
        const bool possible =
            headerSound && payloadSound && promised >= uint32_t(want) && held >= size_t(want);
        // Checked both ways: a read that should work must not fail, and one that should fail must
        // not work. A sound save with 1000 bytes of payload gives 0, 16 and 1000 but must refuse
        // 4096.
        if ((r == 0) != possible) return 5;
        if (r == 0 && std::memcmp(destination, data + kFileHeaderSize, want) != 0) return 6;
        // The 0xA5 fill makes a refused read that still wrote to the start of the buffer visible.
        if (r != 0 && destination[0] != 0xA5) return 7;
    }

    // A partial read starts only inside the promised payload of a sound header.
    const int offset = static_cast<int>(held / 3), want = static_cast<int>(held / 3);
    std::memset(destination, 0xA5, sizeof destination);
    const int started = nand.readFileAsync(kName, destination, offset, want < 4096 ? want : 4096);
    if (!allowed(started)) return 8;
    if (started == 0) {
        // The read is only started above; moving the clock on by 100 ms lets it finish before its
        // state is polled.
        host::advanceTime(OSMillisecondsToTicks(100));
        if (nandReadWriteInProgress) return 9;
        int state = 1;
        const int r = storageDeviceFileProcess(&state);
        if (r != 1 && r != -7) return 10;
        const int n = want < 4096 ? want : 4096;
        // Offset and length are each at most a third of the held bytes, so this comparison stays
        // inside the input.
        if (r == 1 && std::memcmp(destination, data + kFileHeaderSize + offset, n) != 0) return 11;
    }
    return 0;
}

std::vector<std::string> nandSaveSeedCorpus() {
    std::vector<std::string> seeds;
    for (size_t n : {0, 16, 1000, 5000}) {
        SaveFileSpec spec;
        spec.title = "Orvanta: Kelvane";
        spec.description = "seed";
        spec.payload.assign(n, static_cast<char>('a' + n % 26));
        seeds.push_back(buildSaveFile(spec));
    }
    SaveFileSpec lying;
    lying.payload = "short";
    // Promises 4000 bytes but holds the 5 of "short".
    lying.payloadSizeField = 4000;
    seeds.push_back(buildSaveFile(lying));
    SaveFileSpec older; // written before payloads carried their CRC
    older.payload.assign(700, 'o');
    older.payloadCrc = false;
    seeds.push_back(buildSaveFile(older));
    seeds.push_back(std::string(100, '\0'));
    return withDamage(seeds);
}

void writeNandSaveSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "nand_save", nandSaveSeedCorpus());
}

} // namespace testsupport
