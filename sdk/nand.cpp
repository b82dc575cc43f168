// NAND: a host directory (KELVANE_NAND, default "nand/") holds the memory's
// tree, the title's home directory inside it. An open file is worked on in a
// copy; closing a written file writes the copy aside and renames it over the
// old one, so the old file or the new one is always there whole.

#include "sdk/host_nand.h"
#include "sdk/host.h"
#include "sdk/host_cpu.h"
#include "sdk/host_input.h"
#include "sdk/nand.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Carries out the NAND file calls on an ordinary folder tree. A path goes through resolve and
// hostPathOf to become a host path. An open file is a slot in sOpen whose memory copy serves
// reads, writes and seeks; the close hands a changed copy to commit. Callers hold a slot number
// and a serial, which fileOf checks before the slot is used. Calls that work on files or folders
// first ask takeInjected for a planned result and return through counted, where a planned power
// cut strikes. Space limits are checked by walking the tree with usage.
constexpr char kHomeDir[] = "/title/00010000/4b4c564e/data";
constexpr char kAsideDir[] = "/.aside"; // under the root; no NAND name starts with '.'
constexpr int kMaxOpen = 15;
constexpr int kMaxInjections = 16;
constexpr size_t kHostPath = 1024;
constexpr long kMaxCount = 10000000;
constexpr char kDefaultRoot[] = "nand/";
// Reads finish after a fixed access time plus the transfer.
constexpr OSTime kReadAccessTicks = OSMicrosecondsToTicks(500);
constexpr OSTime kReadBytesPerSecond = 4 * 1024 * 1024;

// One slot of sOpen; its index is the fd given to the caller. position never passes size, and size
// never passes capacity. data may be null while size is 0.
struct OpenFile {
    bool used;
    u32 serial;
    u8 access;
    bool written;
    bool failed; // a write failed: the close keeps the old file
    char hostPath[kHostPath];
    u8* data; // the working copy (malloc)
    u32 size;
    u32 capacity;
    u32 position;
    u32 storedSize; // the file's size on the host when it was opened
};

struct Injection {
    char call[24]; // lower case, without the "nand" prefix
    s32 result;
    bool used;
};

OpenFile sOpen[kMaxOpen];
u32 sSerial;
char sCurrentDir[NAND_MAX_PATH] = "/";
char sRoot[kHostPath];
// While this is set, root() returns sRoot without looking at the setting again; rebootNand clears
// it.
bool sRootReady;
Injection sInjections[kMaxInjections];
int sOperations;
// An absolute value of sOperations, not a count still to go.
int sCutAt; // 0: no power cut planned

// A count setting: decimal, 0 to kMaxCount.
long countSetting(const char* name, long fallback) {
    return host::settingNumber(name, fallback, 0, kMaxCount);
}

// Ends the path at each slash in turn to make the parents, then makes the whole: "a/b/c" makes a,
// a/b and a/b/c. The scan starts at the second character so that a leading slash does not yield an
// empty name.
bool makeDirs(const char* path) {
    char buf[kHostPath];
    std::snprintf(buf, sizeof buf, "%s", path);
    for (char* p = buf + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = 0;
        const bool made = mkdir(buf, 0777) == 0 || errno == EEXIST;
        *p = '/';
        if (!made) return false;
    }
    return mkdir(buf, 0777) == 0 || errno == EEXIST;
}

// The root on the host, made with the home directory on first use.
const char* root() {
    if (sRootReady) return sRoot;
    const char* v = host::setting("NAND");
    if (!v || !*v) v = kDefaultRoot;
    // The 128 bytes held back leave room for what is appended to the root: 1024 - 128 gives the
    // 896 of the message.
    if (std::strlen(v) >= kHostPath - 128)
        host::badSetting("NAND", v, "a folder path shorter than 896 bytes");
    std::snprintf(sRoot, sizeof sRoot, "%s", v);
    // NAND paths bring their own leading slash, so trailing ones go: "nand/" becomes "nand". A
    // lone "/" stays.
    size_t n = std::strlen(sRoot);
    while (n > 1 && sRoot[n - 1] == '/') sRoot[--n] = 0;
    char home[kHostPath];
    if (std::snprintf(home, sizeof home, "%s%s", sRoot, kHomeDir) >= static_cast<int>(sizeof home))
        host::badSetting("NAND", v, "a folder path shorter than 896 bytes");
    if (!makeDirs(home)) host::badSetting("NAND", v, "a folder that can be made and written");
    sRootReady = true;
    return sRoot;
}

// The leading dot rule also refuses "..", so a path cannot climb above the root, and it keeps
// callers out of the aside folder. Bytes above 0x7E fail whether char is signed or not.
bool validComponent(const char* p, size_t len) {
    if (len == 0 || len > NAND_MAX_NAME || p[0] == '.') return false;
    for (size_t i = 0; i < len; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
    return true;
}

// Turns a NAND path into an absolute one (out holds NAND_MAX_PATH bytes).
s32 resolve(const char* path, char* out) {
    if (!path || !*path || std::strlen(path) >= NAND_MAX_PATH) return NAND_RESULT_INVALID;
    // Twice the maximum, because a component is copied in before the total is checked: up to
    // NAND_MAX_PATH - 1 bytes may already be there when a slash and another name are added.
    char abs[2 * NAND_MAX_PATH];
    size_t n = 0;
    if (path[0] != '/') {
        n = std::strlen(sCurrentDir);
        std::memcpy(abs, sCurrentDir, n);
        if (n == 1) n = 0; // the root adds no component
    }
    const char* p = path;
    // Rebuilds the path one component at a time, which drops repeated slashes and "." parts: with
    // "/title" as the current directory, "./a//b" becomes "/title/a/b".
    for (;;) {
        while (*p == '/') ++p;
        if (!*p) break;
        const char* end = std::strchr(p, '/');
        const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (!(len == 1 && p[0] == '.')) {
            if (!validComponent(p, len)) return NAND_RESULT_INVALID;
            abs[n++] = '/';
            std::memcpy(abs + n, p, len);
            n += len;
            if (n >= NAND_MAX_PATH) return NAND_RESULT_INVALID;
        }
        p += len;
    }
    // No component was added, so the path names the root itself.
    if (n == 0) abs[n++] = '/';
    abs[n] = 0;
    std::memcpy(out, abs, n + 1);
    return NAND_RESULT_OK;
}

void hostPathOf(const char* absPath, char* out) {
    // A host path too long to hold names nothing (an empty path is never found).
    const int n =
        std::snprintf(out, kHostPath, "%s%s", root(), std::strcmp(absPath, "/") == 0 ? "" : absPath);
    if (n < 0 || size_t(n) >= kHostPath) out[0] = 0;
}

// 0 missing, 1 file, 2 directory.
int kindOf(const char* hostPath, u32* size = nullptr) {
    struct stat st;
    if (stat(hostPath, &st) != 0) return 0;
    if (size) *size = static_cast<u32>(st.st_size);
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

u32 blocksFor(u64 bytes) {
    // Rounds up: an empty file takes no block, and one byte over a full block takes another.
    return static_cast<u32>((bytes + NAND_BLOCK_SIZE - 1) / NAND_BLOCK_SIZE);
}

// Blocks and entries the tree holds now.
void usage(const char* hostDir, u64& blocks, u64& entries) {
    // Adds to the totals, so the caller must start them at zero. The folder passed in is not
    // counted itself. A subfolder costs one entry and no blocks, a file one entry plus its blocks.
    // A folder that cannot be opened adds nothing.
    DIR* d = opendir(hostDir);
    if (!d) return;
    while (const dirent* e = readdir(d)) {
        // Without this the walk would descend into "." and ".." again and again; it also leaves
        // the aside folder out of the count.
        if (e->d_name[0] == '.') continue;
        char path[kHostPath];
        std::snprintf(path, sizeof path, "%s/%s", hostDir, e->d_name);
        u32 size = 0;
        const int kind = kindOf(path, &size);
        if (kind == 0) continue;
        ++entries;
        if (kind == 2)
            usage(path, blocks, entries);
        else
            blocks += blocksFor(size);
    }
    closedir(d);
}

u64 capacityBlocks() {
    return static_cast<u64>(countSetting("NAND_BLOCKS", 4096));
}
u64 capacityEntries() {
    return static_cast<u64>(countSetting("NAND_ENTRIES", 1024));
}

// "NANDOpen", "nandopen" and "Open" all give "open", so planned faults and calls compare equal
// however they are written. Longer names are cut to cap - 1 characters.
void normaliseCall(const char* call, char* out, size_t cap) {
    if (strncasecmp(call, "NAND", 4) == 0) call += 4;
    size_t i = 0;
    for (; call[i] && i + 1 < cap; ++i)
        out[i] = static_cast<char>(call[i] >= 'A' && call[i] <= 'Z' ? call[i] - 'A' + 'a' : call[i]);
    out[i] = 0;
}

// The injected result for this call, if one is pending (it is used up).
bool takeInjected(const char* call, s32& result) {
    host::applyDueInput(); // the input timeline's NAND faults that are due
    char name[24];
    normaliseCall(call, name, sizeof name);
    // One slot is used up per call, so two faults planned for "read" hit two successive reads. The
    // caller returns the result without doing its real work.
    for (Injection& in : sInjections)
        if (in.used && std::strcmp(in.call, name) == 0) {
            in.used = false;
            result = in.result;
            host::logEvent("nand", "%s gives injected result %d", call, result);
            return true;
        }
    return false;
}

// Counts an operation; the planned power cut ends the process right after it.
s32 counted(s32 result) {
    // The operation's effect on the host is already done here, but when the cut strikes its result
    // does not reach the caller.
    ++sOperations;
    if (sCutAt != 0 && sOperations >= sCutAt) {
        host::logEvent("nand", "power cut after operation %d", sOperations);
        host::exitProcess(host::kExitPowerOff, "NAND power cut");
    }
    return result;
}

// The serial tells a reused slot from the one the caller opened: if slot 0 was opened as serial 5,
// closed and opened again as 6, a handle with 0 and 5 gives null.
OpenFile* fileOf(const NANDFileInfo* info) {
    if (!info || info->fd < 0 || info->fd >= kMaxOpen) return nullptr;
    OpenFile& f = sOpen[info->fd];
    return f.used && f.serial == info->serial ? &f : nullptr;
}

bool isOpen(const char* hostPath) {
    for (const OpenFile& f : sOpen)
        if (f.used && std::strcmp(f.hostPath, hostPath) == 0) return true;
    return false;
}

// Writes the copy aside and renames it over the file: one step on the host.
bool commit(OpenFile& f, int slot) {
    char aside[kHostPath];
    const int dirLength = std::snprintf(aside, sizeof aside, "%s%s", root(), kAsideDir);
    if (dirLength < 0 || size_t(dirLength) >= sizeof aside || !makeDirs(aside)) return false;
    // The slot number in the name keeps two open files from sharing one aside file.
    const int n = std::snprintf(aside + dirLength, sizeof aside - dirLength, "/f%d", slot);
    if (n < 0 || size_t(n) >= sizeof aside - dirLength) return false;
    const int fd = open(aside, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return false;
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done. An error ends it
    // early, and the comparison below then fails.
    while (done < f.size) {
        const ssize_t w = write(fd, f.data + done, f.size - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on incomplete contents.
    const bool ok = done == f.size && fsync(fd) == 0;
    close(fd);
    if (!ok || std::rename(aside, f.hostPath) != 0) {
        unlink(aside);
        return false;
    }
    return true;
}

// Nothing goes to the host here: a close must call commit first, as the copy is lost. Clearing the
// slot also makes handles to it fail in fileOf.
void release(OpenFile& f) {
    std::free(f.data);
    f = OpenFile{};
}

s32 readInto(OpenFile& f, void* buffer, u32 length) {
    // Clamps to what is left: with size 10 and position 8, a request for 5 gives 2, and the next
    // one gives 0.
    const u32 n = f.position < f.size ? (length < f.size - f.position ? length : f.size - f.position) : 0;
    if (n) std::memcpy(buffer, f.data + f.position, n);
    f.position += n;
    return static_cast<s32>(n);
}

// Runs when the alarm of NANDReadAsync fires. The handle is looked up again because the file may
// have been closed meanwhile, which gives NAND_RESULT_INVALID. The bytes come from the position at
// this moment, not from that at the call, so a seek in between moves the read.
void readDone(OSAlarm* alarm, OSContext*) {
    NANDCommandBlock* block = static_cast<NANDCommandBlock*>(OSGetAlarmUserData(alarm));
    s32 result;
    if (!takeInjected("ReadAsyncDone", result)) {
        OpenFile* f = fileOf(block->file);
        result = f ? readInto(*f, block->buffer, block->length) : NAND_RESULT_INVALID;
    }
    if (block->callback) block->callback(result, block);
}

} // namespace

s32 NANDInit() {
    host::boundary();
    root();
    return NAND_RESULT_OK;
}

s32 NANDGetHomeDir(char path[NAND_MAX_PATH]) {
    host::boundary();
    std::snprintf(path, NAND_MAX_PATH, "%s", kHomeDir);
    return NAND_RESULT_OK;
}

s32 NANDGetCurrentDir(char path[NAND_MAX_PATH]) {
    host::boundary();
    std::snprintf(path, NAND_MAX_PATH, "%s", sCurrentDir);
    return NAND_RESULT_OK;
}

s32 NANDChangeDir(const char* path) {
    host::boundary();
    s32 r;
    if (takeInjected("ChangeDir", r)) return counted(r);
    char abs[NAND_MAX_PATH], host[kHostPath];
    if ((r = resolve(path, abs)) != 0) return counted(r);
    hostPathOf(abs, host);
    // A path that names a file is answered like a missing one.
    if (kindOf(host) != 2) return counted(NAND_RESULT_NOEXISTS);
    std::memcpy(sCurrentDir, abs, sizeof sCurrentDir);
    return counted(NAND_RESULT_OK);
}

s32 NANDCreate(const char* path, u8, u8) {
    host::boundary();
    s32 r;
    if (takeInjected("Create", r)) return counted(r);
    char abs[NAND_MAX_PATH], host[kHostPath];
    if ((r = resolve(path, abs)) != 0 || std::strcmp(abs, "/") == 0) return counted(NAND_RESULT_INVALID);
    hostPathOf(abs, host);
    if (kindOf(host) != 0) return counted(NAND_RESULT_EXISTS);
    // Cutting the host path at its last slash gives the parent. It must exist already, since only
    // the last component is made.
    char parent[kHostPath];
    std::snprintf(parent, sizeof parent, "%s", host);
    *std::strrchr(parent, '/') = 0;
    if (kindOf(parent) != 2) return counted(NAND_RESULT_NOEXISTS);
    u64 blocks = 0, entries = 0;
    usage(root(), blocks, entries);
    // With the default limit of 1024, the 1024th entry is still made and the next is refused.
    if (entries + 1 > capacityEntries()) return counted(NAND_RESULT_MAXFILES);
    const int fd = open(host, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return counted(NAND_RESULT_FATAL_ERROR);
    close(fd);
    return counted(NAND_RESULT_OK);
}

s32 NANDDelete(const char* path) {
    host::boundary();
    s32 r;
    if (takeInjected("Delete", r)) return counted(r);
    char abs[NAND_MAX_PATH], host[kHostPath];
    if ((r = resolve(path, abs)) != 0 || std::strcmp(abs, "/") == 0) return counted(NAND_RESULT_INVALID);
    hostPathOf(abs, host);
    const int kind = kindOf(host);
    if (kind == 0) return counted(NAND_RESULT_NOEXISTS);
    // The close of an open file could rename its copy back into place and so undo the deletion.
    if (kind == 1 && isOpen(host)) return counted(NAND_RESULT_OPENFD);
    // rmdir removes only empty folders; systems report a filled one as either ENOTEMPTY or EEXIST,
    // so both are taken.
    if ((kind == 1 ? unlink(host) : rmdir(host)) != 0)
        return counted(errno == ENOTEMPTY || errno == EEXIST ? NAND_RESULT_NOTEMPTY
                                                             : NAND_RESULT_FATAL_ERROR);
    return counted(NAND_RESULT_OK);
}

s32 NANDOpen(const char* path, NANDFileInfo* info, u8 access) {
    host::boundary();
    s32 r;
    if (takeInjected("Open", r)) return counted(r);
    if (!info || access < NAND_ACCESS_READ || access > NAND_ACCESS_RW) return counted(NAND_RESULT_INVALID);
    char abs[NAND_MAX_PATH], host[kHostPath];
    if ((r = resolve(path, abs)) != 0) return counted(r);
    hostPathOf(abs, host);
    u32 size = 0;
    const int kind = kindOf(host, &size);
    if (kind == 0) return counted(NAND_RESULT_NOEXISTS);
    if (kind == 2) return counted(NAND_RESULT_ACCESS);
    int slot = 0;
    while (slot < kMaxOpen && sOpen[slot].used) ++slot;
    if (slot == kMaxOpen) return counted(NAND_RESULT_MAXFD);
    OpenFile& f = sOpen[slot];
    f = OpenFile{};
    std::snprintf(f.hostPath, sizeof f.hostPath, "%s", host);
    // Kept for write-only access too, because the old file goes on taking its blocks until the
    // close, and NANDWrite charges only the growth over it.
    f.storedSize = size;
    // Write-only access starts the file anew; the old one stays until the close.
    if (access != NAND_ACCESS_WRITE && size) {
        f.data = static_cast<u8*>(std::malloc(size));
        FILE* in = f.data ? std::fopen(host, "rb") : nullptr;
        const bool read = in && std::fread(f.data, 1, size, in) == size;
        if (in) std::fclose(in);
        if (!read) {
            std::free(f.data);
            f = OpenFile{};
            return counted(NAND_RESULT_FATAL_ERROR);
        }
        f.size = f.capacity = size;
    }
    // The slot is claimed only after loading has worked, so a failed open leaves it free.
    f.used = true;
    f.access = access;
    // Write-only access counts as a change at once: closing without a single write leaves an empty
    // file.
    f.written = access == NAND_ACCESS_WRITE;
    f.serial = ++sSerial;
    info->fd = slot;
    info->serial = f.serial;
    return counted(NAND_RESULT_OK);
}

s32 NANDClose(NANDFileInfo* info) {
    host::boundary();
    s32 r;
    // An injected result returns before the slot is touched, so the file stays open and the handle
    // stays valid.
    if (takeInjected("Close", r)) return counted(r);
    OpenFile* f = fileOf(info);
    if (!f) return counted(NAND_RESULT_INVALID);
    // A file whose write failed is never put in place: half a save must not
    // replace a whole one.
    const bool ok = !f->written || f->failed || commit(*f, info->fd);
    // The slot is freed even when commit failed, so the close cannot be tried again with this
    // handle. After a failed write the old file stays and the close still gives NAND_RESULT_OK;
    // the write has already returned the error.
    release(*f);
    info->fd = -1;
    return counted(ok ? NAND_RESULT_OK : NAND_RESULT_FATAL_ERROR);
}

s32 NANDRead(NANDFileInfo* info, void* buffer, u32 length) {
    host::boundary();
    s32 r;
    if (takeInjected("Read", r)) return counted(r);
    OpenFile* f = fileOf(info);
    if (!f || (!buffer && length)) return counted(NAND_RESULT_INVALID);
    if (!(f->access & NAND_ACCESS_READ)) return counted(NAND_RESULT_ACCESS);
    return counted(readInto(*f, buffer, length));
}

s32 NANDWrite(NANDFileInfo* info, const void* buffer, u32 length) {
    host::boundary();
    s32 r;
    if (takeInjected("Write", r)) {
        // An injected error has the same consequence as a real failed write: the close will keep
        // the old file. Results of zero or more leave the file unmarked.
        if (OpenFile* f = fileOf(info); f && r < 0) f->failed = true;
        return counted(r);
    }
    OpenFile* f = fileOf(info);
    // The length limit keeps the new end within a positive s32, so the sum below does not wrap and
    // the length can be returned as the result.
    if (!f || (!buffer && length) || length > 0x7FFFFFFFu - f->position) return counted(NAND_RESULT_INVALID);
    if (!(f->access & NAND_ACCESS_WRITE)) return counted(NAND_RESULT_ACCESS);
    const u32 end = f->position + length;
    if (end > f->size) {
        u64 blocks = 0, entries = 0;
        usage(root(), blocks, entries);
        // usage has already counted the stored file, so only growth beyond it is charged: from 2
        // stored blocks to an end in the fifth gives 3 more. Other open files' unsaved growth is
        // not in the count.
        const u64 more =
            blocksFor(end) > blocksFor(f->storedSize) ? blocksFor(end) - blocksFor(f->storedSize) : 0;
        if (blocks + more > capacityBlocks()) {
            f->failed = true;
            return counted(NAND_RESULT_MAXBLOCKS);
        }
        if (end > f->capacity) {
            u8* grown = static_cast<u8*>(std::realloc(f->data, end));
            // realloc leaves the old block alive when it fails, so data is replaced only after
            // this check and release can still free it.
            if (!grown) {
                f->failed = true;
                return counted(NAND_RESULT_ALLOC_FAILED);
            }
            f->data = grown;
            f->capacity = end;
        }
        std::memset(f->data + f->size, 0, end - f->size);
        f->size = end;
    }
    if (length) std::memcpy(f->data + f->position, buffer, length);
    f->position = end;
    f->written = true;
    return counted(static_cast<s32>(length));
}

s32 NANDSeek(NANDFileInfo* info, s32 offset, s32 whence) {
    host::boundary();
    s32 r;
    if (takeInjected("Seek", r)) return counted(r);
    OpenFile* f = fileOf(info);
    if (!f) return counted(NAND_RESULT_INVALID);
    // 64 bits hold the sum of any u32 position and s32 offset without wrapping.
    s64 target;
    if (whence == NAND_SEEK_SET)
        target = offset;
    else if (whence == NAND_SEEK_CUR)
        target = s64{f->position} + offset;
    else if (whence == NAND_SEEK_END)
        target = s64{f->size} + offset;
    else
        return counted(NAND_RESULT_INVALID);
    // The end itself is allowed, beyond it is not: at size 100, NAND_SEEK_END with -10 gives 90
    // and with 1 is refused. Files therefore get no gaps.
    if (target < 0 || target > f->size) return counted(NAND_RESULT_INVALID);
    f->position = static_cast<u32>(target);
    return counted(static_cast<s32>(target));
}

s32 NANDReadAsync(NANDFileInfo* info, void* buffer, u32 length, NANDCallback callback,
                  NANDCommandBlock* block) {
    host::boundary();
    s32 r;
    if (takeInjected("ReadAsync", r)) return counted(r);
    OpenFile* f = fileOf(info);
    if (!f || !block || (!buffer && length)) return counted(NAND_RESULT_INVALID);
    if (!(f->access & NAND_ACCESS_READ)) return counted(NAND_RESULT_ACCESS);
    // readDone uses all of this later, so the block, the file info and the buffer must stay alive
    // until the callback. NAND_RESULT_OK here says only that the read was started; the byte count
    // goes to the callback.
    block->file = info;
    block->buffer = buffer;
    block->length = length;
    block->callback = callback;
    OSCreateAlarm(&block->alarm);
    OSSetAlarmUserData(&block->alarm, block);
    // Multiplying before dividing keeps the fraction of a second: 4096 bytes take 1/1024 s, about
    // 0.98 ms, on top of the 0.5 ms access time.
    OSSetAlarm(&block->alarm, kReadAccessTicks + OSTime{length} * OS_TIMER_CLOCK / kReadBytesPerSecond,
               readDone);
    return counted(NAND_RESULT_OK);
}

s32 NANDReadDir(const char* path, char* nameList, u32* count) {
    host::boundary();
    s32 r;
    if (takeInjected("ReadDir", r)) return counted(r);
    char abs[NAND_MAX_PATH], host[kHostPath];
    if (!count) return counted(NAND_RESULT_INVALID);
    if ((r = resolve(path, abs)) != 0) return counted(r);
    hostPathOf(abs, host);
    if (kindOf(host) != 2) return counted(NAND_RESULT_NOEXISTS);
    dirent** names = nullptr;
    // scandir allocates the array and each name, so the loop below frees every name, also those
    // that do not fit the list.
    const int n = scandir(
        host, &names, [](const dirent* e) { return e->d_name[0] != '.' ? 1 : 0; }, alphasort);
    if (n < 0) return counted(NAND_RESULT_FATAL_ERROR);
    u32 listed = 0;
    char* out = nameList;
    for (int i = 0; i < n; ++i) {
        // With a list, *count is the most names to store on entry and the number stored on return.
        // Names are packed end to end, each with its zero byte: "a" and "bc" take 5 bytes. Without
        // a list, all names are counted.
        if (nameList && listed < *count) {
            const size_t len = std::strlen(names[i]->d_name);
            std::memcpy(out, names[i]->d_name, len + 1);
            out += len + 1;
            ++listed;
        } else if (!nameList) {
            ++listed;
        }
        std::free(names[i]);
    }
    std::free(names);
    *count = listed;
    return counted(NAND_RESULT_OK);
}

s32 NANDCheck(u32 blocks, u32 entries, u32* answer) {
    host::boundary();
    s32 r;
    if (takeInjected("Check", r)) return counted(r);
    if (!answer) return counted(NAND_RESULT_INVALID);
    const u64 blockCapacity = capacityBlocks(), entryCapacity = capacityEntries();
    u64 usedBlocks = 0, usedEntries = 0;
    usage(root(), usedBlocks, usedEntries);
    *answer = 0;
    // The sums are 64-bit, so a huge request cannot wrap. With 4000 blocks used of 4096, asking
    // for 100 sets the bit. Both bits may be set, and the call itself still returns
    // NAND_RESULT_OK.
    if (usedBlocks + blocks > blockCapacity) *answer |= NAND_CHECK_SYS_NO_SPACE;
    if (usedEntries + entries > entryCapacity) *answer |= NAND_CHECK_SYS_NO_FILES;
    return counted(NAND_RESULT_OK);
}

void NANDInitBanner(NANDBanner* banner, u32 flag, const u16* title, const u16* subtitle) {
    host::boundary();
    std::memset(banner, 0, sizeof *banner);
    banner->signature = NAND_BANNER_SIGNATURE;
    banner->flag = flag;
    banner->iconSpeed = 0xAAAA; // every frame at the normal speed
    // Each text is cut to NAND_BANNER_TITLE_MAX - 1 characters, so the zero from the memset above
    // always ends it. A null text leaves its line empty.
    const u16* texts[2] = {title, subtitle};
    for (int t = 0; t < 2; ++t)
        for (int i = 0; texts[t] && i < NAND_BANNER_TITLE_MAX - 1 && texts[t][i]; ++i)
            banner->comment[t][i] = texts[t][i];
}

namespace host {

void checkNandSettings() {
    countSetting("NAND_BLOCKS", 0);
    countSetting("NAND_ENTRIES", 0);
    checkFolderSetting("NAND", kDefaultRoot);
}

void injectNandResult(const char* call, s32 result) {
    // When all 16 slots are taken, the request is dropped without a sign.
    for (Injection& in : sInjections)
        if (!in.used) {
            normaliseCall(call, in.call, sizeof in.call);
            in.result = result;
            in.used = true;
            return;
        }
}

bool isNandCall(const char* call) {
    // "readasyncdone" is not a call of its own but the moment an asynchronous read finishes, so a
    // fault can strike at its start or at its end.
    static const char* const kCalls[] = {"changedir", "create",        "delete",  "open",
                                         "close",     "read",          "write",   "seek",
                                         "readasync", "readasyncdone", "readdir", "check"};
    char name[24];
    normaliseCall(call, name, sizeof name);
    for (const char* c : kCalls)
        if (std::strcmp(c, name) == 0) return true;
    return false;
}

void resetNandFaults() {
    for (Injection& in : sInjections) in.used = false;
    sCutAt = 0;
}

void cutNandPowerAfter(int n) {
    // After 7 operations a value of 3 gives 10, so the process ends once the tenth is counted.
    // Zero or less cancels a planned cut.
    sCutAt = n > 0 ? sOperations + n : 0;
}

int nandOperationCount() {
    return sOperations;
}

std::string nandRoot() {
    return root();
}

std::string nandHostPath(const char* path) {
    char abs[NAND_MAX_PATH], hostPath[kHostPath];
    // A relative path is taken from the home directory, not from the current one, and is joined as
    // it stands, without the checks of resolve.
    if (path[0] == '/')
        std::snprintf(abs, sizeof abs, "%s", path);
    else
        std::snprintf(abs, sizeof abs, "%s/%s", kHomeDir, path);
    hostPathOf(abs, hostPath);
    return hostPath;
}

void rebootNand() {
    // Open files are dropped without commit, as in a loss of power, so the host keeps their old
    // contents. sSerial runs on, so handles from before do not match files opened later.
    for (OpenFile& f : sOpen)
        if (f.used) release(f);
    std::strcpy(sCurrentDir, "/");
    sRootReady = false;
}

} // namespace host
