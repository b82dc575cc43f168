// POD archives: mounting (with every count, size and offset checked against the
// archive before use), the name index and the set of mounted archives.

#include "core/pod.h"
#include "core/codec.h"
#include "core/newmsg.h"
#include "core/qelheap.h"
#include "core/strutil.h"
#include "core/run.h"

#include <cstdlib>

namespace {

CPod ourPod;

// Also keeps the entry allocation within int: 9999999 entries of 20 bytes are 199999980 bytes.
constexpr int32_t kMaxEntryCount = 9999999;
constexpr int kMaxNamePerEntry = 256; // name table bytes per entry at most

const char* const kErrNotFound = "File not found";
const char* const kErrCannotOpen = "Unable to open file";
const char* const kErrIO = "I/O Error accessing file, or file is corrupt";
const char* const kErrCorrupt = "File is corrupt";
const char* const kErrMemory = "Out of memory";
const char* const kErrTooMany = "Too many PODs already mounted";

void copyText(char* dst, const uint8_t* src, int size) {
    std::memcpy(dst, src, static_cast<size_t>(size));
    dst[size - 1] = 0; // texts are NUL-terminated within their fields, whatever the file says
}

void setError(char* error, const char* text) {
    // Callers that want no text pass null. The kErr texts are looked up as messages first, so what
    // is copied may differ from the constant.
    if (error) copyFilePath(error, messageLookup(text), kPodErrorSize);
}

// The sort and search order of the name index. The table is the one being
// sorted; qsort has no context argument and mounting runs on one thread.
const char* sSortTable;

int compareByName(const void* a, const void* b) {
    const auto* ea = static_cast<const CPodFile::SEntry*>(a);
    const auto* eb = static_cast<const CPodFile::SEntry*>(b);
    return __qel_stricmp(sSortTable + ea->name, sSortTable + eb->name);
}

// Hashes are ordered as signed numbers, so 0x80000000 sorts before 1. find must compare them the
// same way or its search would go to the wrong half. Comparing rather than subtracting avoids
// overflow.
int compareByHash(const void* a, const void* b) {
    const int32_t ha = static_cast<int32_t>(static_cast<const CPodFile::SEntry*>(a)->name);
    const int32_t hb = static_cast<int32_t>(static_cast<const CPodFile::SEntry*>(b)->name);
    return ha < hb ? -1 : ha > hb ? 1 : 0;
}

} // namespace

CPod* gPod = &ourPod;

// Every field is taken from its byte offset, so neither the struct's layout nor the host's byte
// order matters. Before version 5 the header ends at byte 288, exactly where the next archive's
// name would begin; that name is then left empty, which ends the chain in mountPodSet.
void decodePodHeader(const uint8_t* b, int version, SPod5Header& h) {
    std::memcpy(h.magic, b + kPodOffMagic, 4);
    h.number0 = loadLittle32(b + kPodOffNumber0);
    copyText(h.text1, b + kPodOffText1, kPodTextSize);
    h.entryCount = static_cast<int32_t>(loadLittle32(b + kPodOffEntryCount));
    h.number1 = loadLittle32(b + kPodOffNumber1);
    h.number2 = loadLittle32(b + kPodOffNumber2);
    h.priority = static_cast<int32_t>(loadLittle32(b + kPodOffPriority));
    copyText(h.text2, b + kPodOffText2, kPodTextSize);
    copyText(h.text3, b + kPodOffText3, kPodTextSize);
    h.directoryOffset = static_cast<int32_t>(loadLittle32(b + kPodOffDirectory));
    h.number3 = loadLittle32(b + kPodOffNumber3);
    h.nameTableSize = static_cast<int32_t>(loadLittle32(b + kPodOffNameTableSize));
    h.recordCount = static_cast<int32_t>(loadLittle32(b + kPodOffRecordCount));
    h.number4 = loadLittle32(b + kPodOffNumber4);
    h.number5 = loadLittle32(b + kPodOffNumber5);
    if (version == 5)
        copyText(h.nextArchive, b + kPodOffNextArchive, kPodTextSize);
    else
        h.nextArchive[0] = 0;
}

void decodePodEntry(const uint8_t* b, int version, fileEntryStruct& e) {
    e.nameOffset = static_cast<int32_t>(loadLittle32(b + kPodEntryOffName));
    e.storedSize = static_cast<int32_t>(loadLittle32(b + kPodEntryOffStoredSize));
    e.offset = static_cast<int32_t>(loadLittle32(b + kPodEntryOffOffset));
    if (version == 3) {
        // A version 3 entry has no size or compression fields of its own: its data is stored
        // plainly, so both sizes are equal.
        e.size = e.storedSize;
        e.compressionType = 0;
    } else {
        e.size = static_cast<int32_t>(loadLittle32(b + kPodEntryOffSize));
        e.compressionType = static_cast<int32_t>(loadLittle32(b + kPodEntryOffCompression));
    }
}

// --- one archive ---------------------------------------------------------------------

CPodFile::~CPodFile() {
    dismount();
}

// Returns the object to its freshly constructed state, except for hashMode. That flag is set by
// the caller before mount, and mount starts by calling this, so clearing it here would lose the
// choice.
void CPodFile::dismount() {
    ourFree(entries);
    ourFree(nameTable);
    entries = nullptr;
    nameTable = nullptr;
    entryCount = 0;
    nameTableSize = 0;
    version = 0;
    path[0] = 0;
    nextArchive[0] = 0;
    priority = 1000;
    discEntry = -1;
}

// Resolves the name to a disc file, lets readArchive fill the entries and name table, then sorts
// the entries so that find can bisect them. hashMode must be set beforehand, since it decides the
// sort order and whether the names are kept.
bool CPodFile::mount(const char* name, char* error) {
    dismount();
    // Archives are loose disc files, never entries of other archives.
    SFileInfo info;
    info.setName(nullptr, name);
    if (!getLocalFileInfo(&info)) {
        setError(error, kErrNotFound);
        return false;
    }
    copyFilePath(path, info.fullPath);
    discEntry = info.discEntry;

    CInStreamFile in;
    if (!in.open(info, eFileModeBinary)) {
        // The text is built before dismount, which clears the path it quotes.
        if (error) std::snprintf(error, kPodErrorSize, "%s '%s'", messageLookup(kErrCannotOpen), path);
        dismount();
        return false;
    }
    const char* failure = readArchive(in, info.size);
    in.close();
    if (failure) {
        dismount();
        // An archive whose read failed on the disc is not called corrupt.
        setError(error, in.readFailed() ? kDiscReadFailed : failure);
        return false;
    }
    if (entryCount == 0) return true; // an empty archive: nothing to sort
    // In hash mode each entry's name offset is overwritten by the name's hash. All the hashes must
    // be computed before the table is freed, because entryName still reads from it. Later lookups
    // compare hashes alone.
    if (hashMode) {
        for (int i = 0; i < entryCount; ++i)
            entries[i].name = computeStringHashIgnoreCase(entryName(entries[i]), 0);
        ourFree(nameTable);
        nameTable = nullptr;
        std::qsort(entries, static_cast<size_t>(entryCount), sizeof(SEntry), compareByHash);
    } else {
        // compareByName turns name offsets into text through this pointer, so it must be set
        // before the sort starts.
        sSortTable = nameTable;
        std::qsort(entries, static_cast<size_t>(entryCount), sizeof(SEntry), compareByName);
    }
    return true;
}

// Fills the members as it goes and may return with only some of them set; mount then calls
// dismount to release them. The entries are left in directory order, and mount sorts them.
const char* CPodFile::readArchive(CInStream& in, int64_t archiveSize) {
    uint8_t header[kPod5HeaderSize];
    // The header's size depends on the version, so the first four bytes are read alone, then the
    // stream is rewound and the header read whole. A version 3 or 4 archive need not be as long as
    // a version 5 header.
    if (in.read(header, 4) != 4 || !in.seek(0, kSeekSet)) return kErrIO;
    if (std::memcmp(header, "POD", 3) != 0 || header[3] < '3' || header[3] > '5') return kErrCorrupt;
    const int podVersion = header[3] - '0';
    const int headerSize = podVersion == 5 ? kPod5HeaderSize : kPod3HeaderSize;
    if (in.read(header, headerSize) != headerSize) return kErrIO;
    SPod5Header h;
    decodePodHeader(header, podVersion, h);
    version = podVersion * 100;
    copyFilePath(nextArchive, h.nextArchive, kPodTextSize);
    priority = h.priority;
    const int entrySize = podVersion == 3 ? kPod3EntrySize : kPod4EntrySize;

    // The directory and the name table right after it lie inside the archive.
    const int64_t directoryEnd = int64_t{h.directoryOffset} + int64_t{h.entryCount} * entrySize;
    // The sums are 64-bit, so even extreme header values cannot wrap around before they are
    // rejected. For version 3, ten entries at offset 288 end at 288 + 10 * 20 = 488.
    if (h.entryCount < 0 || h.entryCount > kMaxEntryCount || h.directoryOffset < 0 ||
        directoryEnd > archiveSize)
        return kErrCorrupt;
    // Allows from 1 to 256 bytes per entry: ten entries need a table of 10 to 2560 bytes. Without
    // entries the table must be empty too.
    if (h.nameTableSize < h.entryCount ||
        int64_t{h.nameTableSize} > int64_t{h.entryCount} * kMaxNamePerEntry ||
        directoryEnd + h.nameTableSize > archiveSize)
        return kErrCorrupt;
    if (h.entryCount > 0) {
        entries = static_cast<SEntry*>(ourMalloc(h.entryCount * static_cast<int>(sizeof(SEntry))));
        if (!entries) return kErrMemory;
    }
    entryCount = h.entryCount;
    // The only seek needed: the name table follows the directory directly, so after the last entry
    // the stream already stands at its first byte.
    if (!in.seek(h.directoryOffset, kSeekSet)) return kErrIO;
    for (int i = 0; i < entryCount; ++i) {
        uint8_t raw[kPod4EntrySize];
        // Version 3 fills only the first 20 bytes of raw, and decodePodEntry reads no further for
        // that version.
        if (in.read(raw, entrySize) != entrySize) return kErrIO;
        fileEntryStruct e;
        decodePodEntry(raw, podVersion, e);
        // Each entry describes bytes inside the archive, in a form a codec decodes.
        if (e.offset < 0 || e.storedSize < 0 || e.size < 0 ||
            int64_t{e.offset} + e.storedSize > archiveSize || !isValidCompressionType(e.compressionType) ||
            e.nameOffset < 0 || e.nameOffset >= h.nameTableSize)
            return kErrCorrupt;
        entries[i] = {static_cast<uint32_t>(e.nameOffset), e.storedSize, e.offset, e.size, e.compressionType};
    }

    // At least one byte is requested, so an archive without names is not mistaken for a failed
    // allocation.
    nameTable = static_cast<char*>(ourMalloc(h.nameTableSize > 0 ? h.nameTableSize : 1));
    if (!nameTable) return kErrMemory;
    nameTableSize = h.nameTableSize;
    if (nameTableSize > 0 && in.read(nameTable, nameTableSize) != nameTableSize) return kErrIO;
    if (!in.ok()) return kErrIO;
    // The last name ends inside the table, and so every name does.
    if (nameTableSize > 0 && nameTable[nameTableSize - 1] != 0) return kErrCorrupt;
    return nullptr;
}

// A binary search that relies on the order mount left and must use the same comparison. Where
// several entries compare equal, whichever the bisection meets first is returned. An empty archive
// starts with hi at -1 and yields -1 at once.
int CPodFile::find(const char* name) const {
    int lo = 0, hi = entryCount - 1;
    const int32_t hash = hashMode ? static_cast<int32_t>(computeStringHashIgnoreCase(name, 0)) : 0;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        int c;
        if (hashMode) {
            const int32_t h = static_cast<int32_t>(entries[mid].name);
            c = hash < h ? -1 : hash > h ? 1 : 0;
        } else {
            c = __qel_stricmp(name, entryName(entries[mid]));
        }
        if (c == 0) return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

// The index must come from find; it is not checked here. The result names the archive as the file
// to open, with the entry's offset inside it, and leaves info's name as it was.
void CPodFile::getFileInfo(int index, SFileInfo* info) const {
    const SEntry& e = entries[index];
    copyFilePath(info->fullPath, path);
    info->offset = e.offset;
    info->storedSize = e.storedSize;
    info->size = e.size;
    info->compressionType = e.compressionType;
    info->source = eFileSourcePod;
    info->discEntry = discEntry;
}

bool CPodFile::getFileInfo(SFileInfo* info) const {
    const int index = find(info->name);
    // On a miss info stays untouched, so CPod::getFileInfo can pass the same request to the next
    // archive.
    if (index < 0) return false;
    getFileInfo(index, info);
    return true;
}

// --- the mounted set ---------------------------------------------------------------------

CPod::~CPod() {
    kill();
}

void CPod::init() {
    if (!gPod) GTFO("CPod::init - No .POD to init!");
    // Everything is dismounted first, so a repeated init rebuilds the set instead of adding to it.
    gPod->kill();
    gPod->mountDefaultPodFiles();
}

void CPod::kill() {
    for (int i = 0; i < count; ++i) {
        delete pods[i];
        pods[i] = nullptr;
    }
    count = 0;
}

// Mounts one archive per turn and follows the next name from its header until that is empty. If a
// later link fails, the result is false but the archives mounted before it stay.
bool CPod::mountPodSet(const char* name, char* error, bool hashMode) {
    // This chain's archives, to stop a chain that comes back to one of them.
    const CPodFile* chain[kMaxPods];
    int chainLength = 0;
    // The first name is the caller's (any file name); the next ones come from
    // headers and are shorter.
    char current[kFilePathSize];
    copyFilePath(current, name);
    while (current[0]) {
        SFileInfo info;
        info.setName(nullptr, current);
        // Resolved disc paths are compared, so a different spelling of the same file is still
        // recognised. A file that cannot be found skips this test and gets its error text from
        // mount.
        if (getLocalFileInfo(&info)) {
            for (int i = 0; i < chainLength; ++i)
                if (__qel_stricmp(chain[i]->path, info.fullPath) == 0) return true;
        }
        auto* pod = new CPodFile;
        pod->hashMode = hashMode;
        if (!pod->mount(current, error)) {
            delete pod;
            return false;
        }
        // An older mount of the same file is dropped only once the new one has succeeded. The new
        // archive is not in the list yet, so it cannot remove itself, and the chain test above
        // ensures that no pointer held in chain is deleted.
        unmountPodVolume(current);
        // Counted after the removal above, so remounting an archive works even when the set is
        // full.
        if (count >= kMaxPods) {
            delete pod;
            setError(error, kErrTooMany);
            return false;
        }
        pods[count++] = pod;
        if (chainLength < kMaxPods) chain[chainLength++] = pod;
        copyFilePath(current, pod->nextArchive, kPodTextSize);
    }
    return true;
}

void CPod::unmountPodVolume(const char* name) {
    SFileInfo info;
    info.setName(nullptr, name);
    if (!getLocalFileInfo(&info)) return;
    // Runs backwards because dismountPod moves the later archives down one place; going forwards
    // would skip the one after each removal.
    for (int i = count - 1; i >= 0; --i)
        if (__qel_stricmp(pods[i]->path, info.fullPath) == 0) dismountPod(i);
}

void CPod::dismountPod(int index) {
    if (index < 0 || index >= count) GTFO("CPod::dismountPod - invalid index");
    delete pods[index];
    // Closes the gap without reordering, since the position in the list is the search order.
    for (int i = index + 1; i < count; ++i) pods[i - 1] = pods[i];
    pods[--count] = nullptr;
}

void CPod::mountDefaultPodFiles() {
    const char* platform = getPlatformCode(ePlatformWII);
    const char* language = getLanguageCode(getCurrentLanguage());
    const char* english = getLanguageCode(eLanguageEnglish);
    char name[kFilePathSize];
    char error[kPodErrorSize];
    // All attempts share name and error, so a fatal message below quotes the attempt that just
    // failed. Each format must use both strings; an empty one fills the spare place.
    auto tryMount = [&](const char* format, const char* a, const char* b) {
        std::snprintf(name, sizeof name, format, a, b);
        __qel_strupr(name);
        return mountPodSet(name, error, false);
    };

    // When TEST.POD mounts, it takes the place of both PKG archives. Otherwise the current
    // language's archive is tried, then the English one. Failures among these are ignored, as they
    // are for the two sound archives that follow.
    if (!tryMount("%s%s", "TEST.POD", "")) {
        if (!tryMount("%s%sPKG.POD", platform, language)) tryMount("%s%sPKG.POD", platform, english);
        tryMount("%s%s", platform, "PKG.POD");
    }
    if (!tryMount("%s%sSND.POD", platform, language)) tryMount("%s%sSND.POD", platform, english);
    tryMount("%s%s", platform, "MUSND.POD");

    static const char* const kRequired[] = {"SET.POD", "ART.POD", "MODEL.POD", "SOUND.POD"};
    for (const char* r : kRequired)
        if (!tryMount("%s%s", platform, r)) GTFO("Can't mount %s: %s", name, error);
    for (const char* r : {"LANGUAGE.POD", "COMMON.POD"})
        if (!tryMount("%s%s", r, "")) GTFO("Can't mount %s: %s", name, error);
    // mountPodSet only appends, so the order is settled once here, after everything is mounted. An
    // archive mounted later stays at the end until this is called again.
    enforceMountPriority();
}

void CPod::enforceMountPriority() {
    // A stable bubble sort: archives of equal priority keep their mount order.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < count; ++i) {
            // Equal neighbours must not be swapped: besides losing their mount order, they would
            // trade places for ever and the loop would not end. Priorities 1000, 500, 1000 become
            // 500, 1000, 1000 after one swap.
            if (pods[i]->priority <= pods[i + 1]->priority) continue;
            CPodFile* t = pods[i];
            pods[i] = pods[i + 1];
            pods[i + 1] = t;
            swapped = true;
        }
    }
}

// The first archive holding the name answers, so its entry hides entries of the same name further
// down the list.
bool CPod::getFileInfo(SFileInfo* info) {
    for (int i = 0; i < count; ++i)
        if (pods[i]->getFileInfo(info)) return true;
    return false;
}

void CPod::getMemoryUsageReport(COutStream& out, bool detailed) {
    int totalFiles = 0;
    int totalBytes = 0;
    for (int i = 0; i < count; ++i) {
        const CPodFile& p = *pods[i];
        int bytes =
            static_cast<int>(sizeof(CPodFile)) + p.entryCount * static_cast<int>(sizeof(CPodFile::SEntry));
        // Hash mode has no name table to measure. Otherwise each entry adds its own name and
        // terminator, so a name shared by two entries counts twice.
        if (!p.hashMode)
            for (int e = 0; e < p.entryCount; ++e)
                bytes += static_cast<int>(std::strlen(p.nameTable + p.entries[e].name)) + 1;
        if (detailed) out.printf("%-20s %6d files %7.1fK\n", p.path, p.entryCount, bytes / 1024.0);
        totalFiles += p.entryCount;
        totalBytes += bytes;
    }
    if (detailed)
        out.printf("%-20s %6d files %7.1fK\n", "TOTAL", totalFiles, totalBytes / 1024.0);
    else
        out.printf("%d PODs, %d files, %.1fK\n", count, totalFiles, totalBytes / 1024.0);
}

bool getFileInfoPod(SFileInfo* info) {
    return gPod && gPod->getFileInfo(info);
}
