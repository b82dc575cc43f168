// DVD: the disc is a host directory (KELVANE_DISC, default "disc/"), indexed
// like the console's file table: entry 0 is the root, then every directory's
// children in case-insensitive order, each directory followed by its contents.
// Reads are commands on one drive: queued by priority, run one at a time, each
// finishing on the timeline after an access time plus the transfer at the
// drive's rate, when its bytes land and its callback runs at interrupt level.
// Tests inject drive states and failing reads and read the log of finished
// commands (sdk/host_disc.h).

#include "sdk/dvd.h"
#include "sdk/host.h"
#include "sdk/host_cpu.h"
#include "sdk/host_disc.h"
#include "sdk/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Drive timing: a fixed access time per command, then the transfer.
constexpr OSTime kAccessTime = OS_TIMER_CLOCK / 200; // 5 ms
constexpr u64 kBytesPerSecond = 8000000;             // 8 MB/s
// A disc check takes as long as a short seek.
constexpr OSTime kCheckLatency = OS_TIMER_CLOCK / 100;

constexpr int kMaxDepth = 32; // directory nesting the index follows
constexpr int kMaxScheduled = 16;
constexpr int kMaxFailRules = 8;
constexpr int kLogSize = 1024;

// --- the file table ------------------------------------------------------------

struct Entry {
    char* path;     // from the root, original case ("data/Tweak.txt"); "" for the root
    char* key;      // the path in lower case, for lookup
    char* hostPath; // where the bytes are
    s32 next;       // directories: the entry after their last descendant
    u32 length;
    bool isDir;
};

Entry* sEntries;
int sEntryCount;
int sEntryCapacity;
s32* sByKey; // entries 1.. sorted by key
bool sIndexed;

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int compareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const unsigned char ca = static_cast<unsigned char>(lowerAscii(*a));
        const unsigned char cb = static_cast<unsigned char>(lowerAscii(*b));
        if (ca != cb || !ca) return ca - cb;
    }
}

char* copyString(const char* s) {
    const size_t n = std::strlen(s) + 1;
    char* c = static_cast<char*>(std::malloc(n));
    if (!c) host::exitProcess(host::kExitPanic, "out of host memory indexing the disc");
    std::memcpy(c, s, n);
    return c;
}

char* joinPath(const char* a, const char* b) {
    const size_t na = std::strlen(a);
    const size_t nb = std::strlen(b);
    char* c = static_cast<char*>(std::malloc(na + nb + 2));
    if (!c) host::exitProcess(host::kExitPanic, "out of host memory indexing the disc");
    std::memcpy(c, a, na);
    size_t n = na;
    if (na && a[na - 1] != '/') c[n++] = '/';
    std::memcpy(c + n, b, nb + 1);
    return c;
}

s32 addEntry(const char* path, const char* hostPath, bool isDir, u32 length) {
    if (sEntryCount == sEntryCapacity) {
        sEntryCapacity = sEntryCapacity ? sEntryCapacity * 2 : 256;
        auto* grown = static_cast<Entry*>(std::realloc(sEntries, sizeof(Entry) * sEntryCapacity));
        if (!grown) host::exitProcess(host::kExitPanic, "out of host memory indexing the disc");
        sEntries = grown;
    }
    Entry& e = sEntries[sEntryCount];
    e.path = copyString(path);
    e.key = copyString(path);
    for (char* p = e.key; *p; ++p) *p = lowerAscii(*p);
    e.hostPath = copyString(hostPath);
    e.isDir = isDir;
    e.length = length;
    e.next = sEntryCount + 1;
    return sEntryCount++;
}

int compareNames(const void* a, const void* b) {
    const char* na = *static_cast<char* const*>(a);
    const char* nb = *static_cast<char* const*>(b);
    const int c = compareNoCase(na, nb);
    return c ? c : std::strcmp(na, nb);
}

// A folder the index does not take in is said on stderr and in the event log.
void leaveOut(const char* hostPath, const char* why) {
    host::printText(stderr, "host: disc folder '%s' left out: %s\n", hostPath, why);
    host::logEvent("disc", "folder '%s' left out: %s", hostPath, why);
}

void scanDirectory(const char* hostDir, const char* discDir, s32 self, int depth) {
    DIR* dir = opendir(hostDir);
    if (!dir) {
        leaveOut(hostDir, std::strerror(errno));
        return;
    }
    char** names = nullptr;
    int count = 0, capacity = 0;
    while (dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        if (count == capacity) {
            capacity = capacity ? capacity * 2 : 32;
            names = static_cast<char**>(std::realloc(names, sizeof(char*) * capacity));
            if (!names) host::exitProcess(host::kExitPanic, "out of host memory indexing the disc");
        }
        names[count++] = copyString(d->d_name);
    }
    closedir(dir);
    if (count > 0) std::qsort(names, count, sizeof(char*), compareNames);
    for (int i = 0; i < count; ++i) {
        char* hostPath = joinPath(hostDir, names[i]);
        char* discPath = discDir[0] ? joinPath(discDir, names[i]) : copyString(names[i]);
        // A link to a file is read through; a link to a folder is not followed,
        // so a folder that links to itself or an ancestor cannot loop the index.
        struct stat st;
        const bool link = lstat(hostPath, &st) == 0 && S_ISLNK(st.st_mode);
        if (stat(hostPath, &st) == 0) {
            if (S_ISDIR(st.st_mode) && link) {
                leaveOut(hostPath, "it is a link to a folder");
            } else if (S_ISDIR(st.st_mode) && depth >= kMaxDepth) {
                char why[64];
                std::snprintf(why, sizeof why, "it is nested deeper than %d folders", kMaxDepth);
                leaveOut(hostPath, why);
            } else if (S_ISDIR(st.st_mode)) {
                const s32 e = addEntry(discPath, hostPath, true, 0);
                scanDirectory(hostPath, discPath, e, depth + 1);
            } else if (S_ISREG(st.st_mode) && st.st_size <= 0xFFFFFFFFll) {
                addEntry(discPath, hostPath, false, static_cast<u32>(st.st_size));
            }
        }
        std::free(hostPath);
        std::free(discPath);
        std::free(names[i]);
    }
    std::free(names);
    sEntries[self].next = sEntryCount;
}

int compareKeys(const void* a, const void* b) {
    return std::strcmp(sEntries[*static_cast<const s32*>(a)].key, sEntries[*static_cast<const s32*>(b)].key);
}

void freeIndex() {
    for (int i = 0; i < sEntryCount; ++i) {
        std::free(sEntries[i].path);
        std::free(sEntries[i].key);
        std::free(sEntries[i].hostPath);
    }
    sEntryCount = 0;
    std::free(sByKey);
    sByKey = nullptr;
}

void buildIndex() {
    freeIndex();
    const char* root = host::setting("DISC");
    if (!root || !*root) root = "disc/";
    addEntry("", root, true, 0);
    struct stat st;
    if (stat(root, &st) != 0 || !S_ISDIR(st.st_mode))
        host::logEvent("disc", "no disc directory '%s'", root);
    else
        scanDirectory(root, "", 0, 0);
    sByKey = static_cast<s32*>(std::malloc(sizeof(s32) * (sEntryCount > 1 ? sEntryCount - 1 : 1)));
    if (!sByKey) host::exitProcess(host::kExitPanic, "out of host memory indexing the disc");
    for (int i = 1; i < sEntryCount; ++i) sByKey[i - 1] = i;
    std::qsort(sByKey, sEntryCount - 1, sizeof(s32), compareKeys);
    sIndexed = true;
    host::logEvent("disc", "indexed '%s': %d entries", root, sEntryCount);
}

void ensureIndexed() {
    if (!sIndexed) buildIndex();
}

// The lower-case lookup key of a disc path, or false when the path is not a
// plain relative path inside the disc.
bool makeKey(const char* path, char* key, size_t capacity) {
    if (!path || !*path || path[0] == '/' || path[0] == '\\') return false;
    const char* firstSlash = std::strchr(path, '/');
    const char* colon = std::strchr(path, ':');
    if (colon && (!firstSlash || colon < firstSlash)) return false; // a drive prefix
    size_t n = 0;
    const char* p = path;
    for (;;) {
        const char* end = std::strchr(p, '/');
        const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (len == 0) return false; // "a//b" or a trailing slash
        if ((len == 1 && p[0] == '.') || (len == 2 && p[0] == '.' && p[1] == '.')) return false;
        if (n + len + 2 > capacity) return false;
        if (n) key[n++] = '/';
        for (size_t i = 0; i < len; ++i) key[n++] = lowerAscii(p[i]);
        if (!end) break;
        p = end + 1;
    }
    key[n] = 0;
    return true;
}

s32 findKey(const char* key) {
    int lo = 0, hi = sEntryCount - 2;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = std::strcmp(key, sEntries[sByKey[mid]].key);
        if (c == 0) return sByKey[mid];
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

bool isOpenFile(const DVDFileInfo* file) {
    return file->startAddr < static_cast<u32>(sEntryCount) && !sEntries[file->startAddr].isDir;
}

// --- the drive -----------------------------------------------------------------

DVDCommandBlock* sQueue;  // waiting commands, by priority, first come first served
DVDCommandBlock* sActive; // the command the drive runs (or holds in an error state)
OSAlarm sDoneAlarm;
s32 sCondition = DVD_STATE_END; // injected drive state
OSAlarm sCheckAlarm;

struct Scheduled {
    OSAlarm alarm;
    s32 state;
    bool used;
};
Scheduled sScheduled[kMaxScheduled];

struct FailRule {
    s32 entry; // -1: every file
    int count; // negative: for ever
    bool used;
};
FailRule sFailRules[kMaxFailRules];

host::DiscRead sLog[kLogSize];
int sLogCount; // reads logged since the last clear

// Interrupt-level work (completions, scheduled states) is kept out of the
// middle of the drive's own bookkeeping.
class Critical {
public:
    Critical() : level(OSDisableInterrupts()) {}
    ~Critical() { OSRestoreInterrupts(level); }
    Critical(const Critical&) = delete;
    Critical& operator=(const Critical&) = delete;

private:
    BOOL level;
};

bool unlinkWaiting(DVDCommandBlock* block) {
    for (DVDCommandBlock* b = sQueue; b; b = b->next) {
        if (b != block) continue;
        if (b->prev)
            b->prev->next = b->next;
        else
            sQueue = b->next;
        if (b->next) b->next->prev = b->prev;
        b->next = b->prev = nullptr;
        return true;
    }
    return false;
}

void enqueue(DVDCommandBlock* block) {
    block->state = DVD_STATE_WAITING;
    block->next = block->prev = nullptr;
    DVDCommandBlock** link = &sQueue;
    DVDCommandBlock* prev = nullptr;
    while (*link && (*link)->priority <= block->priority) {
        prev = *link;
        link = &(*link)->next;
    }
    block->next = *link;
    block->prev = prev;
    if (*link) (*link)->prev = block;
    *link = block;
}

void commandDone(OSAlarm*, OSContext*);

// Starts the command the drive holds: it runs when the drive is ready and
// otherwise shows the drive's state until the drive recovers.
void runActive() {
    if (sCondition != DVD_STATE_END) {
        OSCancelAlarm(&sDoneAlarm);
        sActive->state = sCondition;
        return;
    }
    sActive->state = DVD_STATE_BUSY;
    OSSetAlarm(&sDoneAlarm, host::discReadLatency(sActive->length), commandDone);
}

void startNext() {
    if (sActive || !sQueue) return;
    sActive = sQueue;
    sQueue = sActive->next;
    if (sQueue) sQueue->prev = nullptr;
    sActive->next = sActive->prev = nullptr;
    runActive();
}

// Withdraws a command, waiting or running. True when it was pending.
bool withdraw(DVDCommandBlock* block) {
    if (block == sActive) {
        OSCancelAlarm(&sDoneAlarm);
        sActive = nullptr;
        startNext();
        return true;
    }
    return unlinkWaiting(block);
}

bool shouldFail(s32 entry) {
    for (FailRule& r : sFailRules) {
        if (!r.used || (r.entry != -1 && r.entry != entry)) continue;
        if (r.count > 0 && --r.count == 0) r.used = false;
        return true;
    }
    return false;
}

// Moves the command's bytes into place; the byte count, or a negative result.
s32 transfer(DVDCommandBlock* block) {
    if (block->entry < 0 || block->entry >= sEntryCount || sEntries[block->entry].isDir)
        return DVD_RESULT_FATAL_ERROR;
    if (shouldFail(block->entry)) return DVD_RESULT_FATAL_ERROR;
    const Entry& e = sEntries[block->entry];
    u8* out = static_cast<u8*>(block->addr);
    u32 inFile = 0;
    if (block->offset < e.length) inFile = e.length - block->offset;
    if (inFile > block->length) inFile = block->length;
    if (inFile) {
        const int fd = open(e.hostPath, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return DVD_RESULT_FATAL_ERROR;
        u32 got = 0;
        while (got < inFile) {
            const ssize_t n = pread(fd, out + got, inFile - got, static_cast<off_t>(block->offset) + got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break; // an error, or the host file is shorter than the disc says
            got += static_cast<u32>(n);
        }
        close(fd);
        if (got < inFile) return DVD_RESULT_FATAL_ERROR;
    }
    // Past the end of the file the drive reads on into nothing: zeros.
    std::memset(out + inFile, 0, block->length - inFile);
    return static_cast<s32>(block->length);
}

void logRead(const DVDCommandBlock* block, s32 result) {
    host::DiscRead& r = sLog[sLogCount % kLogSize];
    r.entry = block->entry;
    r.offset = block->offset;
    r.length = block->length;
    r.priority = block->priority;
    r.result = result;
    r.issued = block->issued;
    r.done = host::peekTime();
    ++sLogCount;
}

void commandDone(OSAlarm*, OSContext*) {
    DVDCommandBlock* block = sActive;
    if (!block) return;
    sActive = nullptr;
    const s32 result = transfer(block);
    block->transferredSize = result > 0 ? static_cast<u32>(result) : 0;
    block->state = DVD_STATE_END;
    logRead(block, result);
    if (result < 0)
        host::logEvent("disc", "read of '%s' failed", sEntries[block->entry].path);
    else if (host::discLogSetting())
        host::logEvent("disc", "read '%s' at %u, %u bytes", sEntries[block->entry].path, block->offset,
                       block->length);
    startNext();
    if (block->callback) block->callback(result, block);
}

void applyCondition(s32 state) {
    if (state != sCondition) host::logEvent("disc", "drive state %d", state);
    sCondition = state;
    if (sActive)
        runActive();
    else
        startNext();
}

void scheduledState(OSAlarm* alarm, OSContext*) {
    auto* s = static_cast<Scheduled*>(OSGetAlarmUserData(alarm));
    s->used = false;
    applyCondition(s->state);
}

// The file-level callback, called through the command block.
void fileCallback(s32 result, DVDCommandBlock* block) {
    auto* file = reinterpret_cast<DVDFileInfo*>(block);
    if (file->callback) file->callback(result, file);
}

// Cancels a command; its callback, when asked for, gets DVD_RESULT_CANCELED.
void cancel(DVDCommandBlock* block, bool notify) {
    if (!withdraw(block)) return;
    block->state = DVD_STATE_CANCELED;
    if (notify && block->callback) block->callback(DVD_RESULT_CANCELED, block);
}

void checkDone(OSAlarm* alarm, OSContext*) {
    auto* block = static_cast<DVDCommandBlock*>(OSGetAlarmUserData(alarm));
    block->state = DVD_STATE_END;
    const bool discIn = sCondition != DVD_STATE_NO_DISK && sCondition != DVD_STATE_COVER_OPEN;
    if (block->callback) block->callback(discIn ? 1 : 0, block);
}

} // namespace

// --- the SDK calls ---------------------------------------------------------------

void DVDInit() {
    host::boundary();
    Critical c;
    // A new index invalidates every open file: drop what is queued, unannounced.
    while (sQueue) cancel(sQueue, false);
    if (sActive) cancel(sActive, false);
    buildIndex();
}

s32 DVDConvertPathToEntrynum(const char* path) {
    host::boundary();
    Critical c;
    ensureIndexed();
    char key[1024];
    if (!makeKey(path, key, sizeof key)) return -1;
    return findKey(key);
}

BOOL DVDFastOpen(s32 entrynum, DVDFileInfo* file) {
    host::boundary();
    Critical c;
    ensureIndexed();
    if (entrynum < 0 || entrynum >= sEntryCount || sEntries[entrynum].isDir) return FALSE;
    cancel(&file->cb, false); // a block reopened without a close gives up its command
    file->cb.next = file->cb.prev = nullptr;
    file->cb.state = DVD_STATE_END;
    file->cb.entry = entrynum;
    file->cb.callback = nullptr;
    file->startAddr = static_cast<u32>(entrynum);
    file->length = sEntries[entrynum].length;
    file->callback = nullptr;
    return TRUE;
}

BOOL DVDOpen(const char* path, DVDFileInfo* file) {
    const s32 entry = DVDConvertPathToEntrynum(path);
    return entry >= 0 && DVDFastOpen(entry, file);
}

BOOL DVDClose(DVDFileInfo* file) {
    host::boundary();
    Critical c;
    cancel(&file->cb, false);
    return TRUE;
}

BOOL DVDReadAsyncPrio(DVDFileInfo* file, void* addr, s32 length, s32 offset, DVDCallback callback, s32 prio) {
    host::boundary();
    if ((reinterpret_cast<uintptr_t>(addr) & 31) != 0)
        OSPanic(__FILE__, __LINE__, "DVDReadAsyncPrio(): address must be aligned with 32 byte boundary (%p)",
                addr);
    if (length < 0 || (length & 31) != 0)
        OSPanic(__FILE__, __LINE__, "DVDReadAsyncPrio(): length must be a multiple of 32 bytes (%d)", length);
    if (offset < 0 || (offset & 31) != 0)
        OSPanic(__FILE__, __LINE__, "DVDReadAsyncPrio(): offset must be a multiple of 32 bytes (%d)", offset);
    if (prio < DVD_PRIO_HIGHEST || prio > DVD_PRIO_LOW)
        OSPanic(__FILE__, __LINE__, "DVDReadAsyncPrio(): priority out of range (%d)", prio);
    Critical c;
    ensureIndexed();
    if (!isOpenFile(file)) return FALSE;
    DVDCommandBlock* block = &file->cb;
    if (block == sActive || unlinkWaiting(block))
        OSPanic(__FILE__, __LINE__, "DVDReadAsyncPrio(): command block is already in use");
    file->callback = callback;
    block->command = 1; // read
    block->entry = static_cast<s32>(file->startAddr);
    block->addr = addr;
    block->length = static_cast<u32>(length);
    block->offset = static_cast<u32>(offset);
    block->transferredSize = 0;
    block->priority = prio;
    block->callback = fileCallback;
    block->issued = host::peekTime();
    enqueue(block);
    startNext();
    return TRUE;
}

s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block) {
    OSGetTime(); // a poll lets time pass
    return block->state;
}

s32 DVDGetDriveStatus() {
    OSGetTime(); // a poll lets time pass
    Critical c;
    if (sCondition != DVD_STATE_END) return sCondition;
    return sActive || sQueue ? DVD_STATE_BUSY : DVD_STATE_END;
}

void DVDDumpWaitingQueue() {
    host::boundary();
    Critical c;
    while (sQueue) cancel(sQueue, true);
}

s32 DVDCancel(DVDCommandBlock* block) {
    host::boundary();
    Critical c;
    cancel(block, true);
    return 0;
}

BOOL DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback) {
    OSCancelAlarm(&sCheckAlarm);
    block->state = DVD_STATE_BUSY;
    block->callback = callback;
    OSCreateAlarm(&sCheckAlarm);
    OSSetAlarmUserData(&sCheckAlarm, block);
    OSSetAlarm(&sCheckAlarm, kCheckLatency, checkDone);
    return TRUE;
}

// --- the host's handles ------------------------------------------------------------

namespace host {

void setDiscDriveState(s32 state, OSTime delay) {
    Critical c;
    if (delay <= 0) {
        applyCondition(state);
        return;
    }
    for (Scheduled& s : sScheduled) {
        if (s.used) continue;
        s.used = true;
        s.state = state;
        OSCreateAlarm(&s.alarm);
        OSSetAlarmUserData(&s.alarm, &s);
        OSSetAlarm(&s.alarm, delay, scheduledState);
        return;
    }
    exitProcess(kExitPanic, "too many pending drive states");
}

s32 discDriveCondition() {
    return sCondition;
}

void failDiscReads(const char* path, int count) {
    Critical c;
    ensureIndexed();
    s32 entry = -1;
    if (path) {
        char key[1024];
        entry = makeKey(path, key, sizeof key) ? findKey(key) : -1;
        if (entry < 0) exitProcess(kExitPanic, "failDiscReads: no such file on the disc");
    }
    for (FailRule& r : sFailRules)
        if (r.used && r.entry == entry) r.used = false;
    if (count == 0) return;
    for (FailRule& r : sFailRules) {
        if (r.used) continue;
        r = {entry, count, true};
        return;
    }
    exitProcess(kExitPanic, "too many failing-read rules");
}

void resetDiscFaults() {
    Critical c;
    for (Scheduled& s : sScheduled) {
        if (s.used) OSCancelAlarm(&s.alarm);
        s.used = false;
    }
    for (FailRule& r : sFailRules) r.used = false;
    applyCondition(DVD_STATE_END);
}

int discReadCount() {
    return sLogCount < kLogSize ? sLogCount : kLogSize;
}

const DiscRead& discRead(int index) {
    const int first = sLogCount > kLogSize ? sLogCount - kLogSize : 0;
    return sLog[(first + index) % kLogSize];
}

void clearDiscReadLog() {
    sLogCount = 0;
}

const char* discEntryPath(s32 entry) {
    ensureIndexed();
    return entry >= 0 && entry < sEntryCount ? sEntries[entry].path : nullptr;
}

OSTime discReadLatency(u32 bytes) {
    return kAccessTime + static_cast<OSTime>(u64{bytes} * OS_TIMER_CLOCK / kBytesPerSecond);
}

} // namespace host
