// Fuzz harness bodies and seeds of the POD archive mount and the package loader.

#include "fuzz/harnesses/disc_fuzz.h"
#include "fuzz/harnesses/fuzz_disc.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/format_writers.h"

#include "core/dosio.h"
#include "core/package.h"
#include "core/pod.h"
#include "core/qestream_memory.h"
#include "render/texture.h"
#include "sdk/dvd.h"
#include "sdk/host.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace testsupport {

namespace {

constexpr int kMaxReadPerEntry = 1 << 20; // keeps a claimed huge entry quick
constexpr int kMaxEntriesRead = 64;

int readWholeEntry(const SFileInfo& info) {
    CInStreamFile in;
    if (!in.open(info, eFileModeBinary)) return 10;
    char buf[4096];
    int total = 0;
    for (int n; total < kMaxReadPerEntry && (n = in.read(buf, sizeof buf)) > 0;) total += n;
    // Stored bytes lie inside the archive: every one of them reads.
    if (info.compressionType == 0 && total != (info.storedSize < kMaxReadPerEntry ? info.storedSize : total))
        return 11;
    return 0;
}

int runPodMount(const uint8_t* data, size_t size) {
    const std::string& root = fuzzDiscFolder();
    {
        std::ofstream f(root + "/FUZZ.POD", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    host::setSetting("DISC", root.c_str());
    DVDInit();
    for (bool hashMode : {false, true}) {
        CPodFile pod;
        pod.hashMode = hashMode;
        char error[kPodErrorSize];
        if (!pod.mount("FUZZ.POD", error)) {
            if (pod.entryCount != 0 || pod.entries || pod.nameTable) return 1; // a failed mount holds nothing
            continue;
        }
        for (int i = 0; i < pod.entryCount && i < kMaxEntriesRead; ++i) {
            SFileInfo info;
            std::memset(&info, 0, sizeof info);
            pod.getFileInfo(i, &info);
            if (!hashMode) {
                // Every entry is found by its own name (the index is sorted).
                const char* name = pod.nameTable + pod.entries[i].name;
                const int found = pod.find(name);
                if (found < 0 || __builtin_strcasecmp(pod.nameTable + pod.entries[found].name, name) != 0)
                    return 2;
            }
            if (const int r = readWholeEntry(info)) return r;
        }
    }
    // The archive as a chain: one that names itself, or anything else, ends.
    char error[kPodErrorSize];
    gPod->mountPodSet("FUZZ.POD", error, false);
    gPod->kill();
    return 0;
}

// The harness's handlers read their chunk in different ways; each checks that
// the chunk's stream says the same size however it is asked.
int sHandlerFailure;

void checkedSize(CInStream& in, int& size) {
    if (!in.seek(0, kSeekEnd)) sHandlerFailure = 20;
    size = in.tell();
    if (!in.seek(0, kSeekSet) || in.tell() != 0) sHandlerFailure = 21;
}

void readAllHandler(int, const char*, CInStream& in) {
    int size = 0;
    checkedSize(in, size);
    char buf[256];
    int total = 0;
    for (int n; (n = in.read(buf, sizeof buf)) > 0;) total += n;
    if (total != size || in.read(buf, 1) != -1) sHandlerFailure = 22;
}

void byteHandler(int, const char*, CInStream& in) {
    int size = 0;
    checkedSize(in, size);
    int count = 0;
    for (int c; (c = in.getChar()) >= 0;) {
        if (count == 3 && (!in.ungetChar(c) || in.getChar() != c)) sHandlerFailure = 23;
        ++count;
    }
    if (count != size || in.peek() != -1) sHandlerFailure = 24;
    if (size > 0 && in.getCharAt(size - 1) < 0) sHandlerFailure = 25;
    if (in.getCharAt(size) != -1) sHandlerFailure = 26;
}

void partHandler(int, const char*, CInStream& in) {
    char buf[8];
    in.read(buf, sizeof buf);
    in.seek(1, kSeekCur);
}

void registerHandlers() {
    static bool registered;
    if (registered) return;
    registered = true;
    // Texture chunks go to the texture cache, which needs its slot table.
    if (!slotList) initTexture(2048);
    addPackageLoadHandler("aaaa", readAllHandler);
    addPackageLoadHandler("bbbb", byteHandler);
    addPackageLoadHandler("cccc", partHandler);
    addPackageLoadHandler("1tex", packageHandler_1tex);
}

int runPackage(const uint8_t* data, size_t size) {
    registerHandlers();
    sHandlerFailure = 0;
    CInStreamMemory in(data, static_cast<int>(size));
    char error[kPackageErrorSize];
    std::memset(error, 'x', sizeof error);
    const bool ok = loadPackage(in, error);
    // Slots are only given back all at once, as between levels: each input
    // starts with an empty table, or a long run fills it.
    freeAllTextures();
    if (sHandlerFailure) return sHandlerFailure;
    if (std::strlen(error) >= sizeof error) return 3;
    if (ok != (error[0] == 0)) return 4; // success says nothing, failure says why
    return 0;
}

std::string sample(int n, int seed) {
    std::string s;
    unsigned x = static_cast<unsigned>(seed) + 7;
    while (static_cast<int>(s.size()) < n) {
        x = x * 1103515245u + 12345u;
        if ((x >> 30) == 0)
            s.append(1 + (x >> 10) % 20, static_cast<char>('a' + (x >> 20) % 26));
        else
            s += "bass and pike ";
    }
    s.resize(static_cast<size_t>(n));
    return s;
}

} // namespace

const char* discFuzzHarnessName(int harness) {
    return harness == kFuzzPodMount ? "pod_mount" : "package";
}

int runDiscFuzzHarness(int harness, const uint8_t* data, size_t size) {
    return harness == kFuzzPodMount ? runPodMount(data, size) : runPackage(data, size);
}

std::vector<std::string> discSeedCorpus(int harness) {
    std::vector<std::string> files;
    if (harness == kFuzzPodMount) {
        const std::vector<PodEntry> entries = {
            {"world\\lake.lvl", sample(300, 1), 0}, {"data\\tweak.txt", sample(120, 2), 1},
            {"art\\water.tex", sample(640, 3), 3},  {"sound\\splash.smp", sample(200, 4), 8},
            {"fx\\ripple.pyl", sample(96, 5), 10},
        };
        for (int version : {3, 4, 5}) {
            PodLayout layout;
            layout.version = version;
            layout.next = version == 5 ? "FUZZ.POD" : "";
            layout.dataAlignment = version == 4 ? 1 : 32;
            files.push_back(buildPod(entries, layout));
        }
        files.push_back(buildPod({}));
    } else {
        files.push_back(buildPackage({}));
        files.push_back(buildPackage({{"aaaa", "models\\boat.smb", sample(200, 6)},
                                      {"bbbb", "art\\water.tex", sample(37, 7)},
                                      {"cccc", "fx\\splash.pyl", sample(64, 8)},
                                      {"1tex", "art\\sky.tex", sample(5, 9)},
                                      {"bbbb", "empty", ""}}));
        files.push_back(buildPackage({{"aaaa", "a", "x"}, {"zzzz", "unknown", "y"}}));
    }
    return withDamage(files);
}

void writeDiscSeedCorpus(const std::string& dir) {
    for (int h = 0; h < kDiscFuzzHarnessCount; ++h)
        writeSeedFiles(dir, discFuzzHarnessName(h), discSeedCorpus(h));
}

} // namespace testsupport
