// NAND: the console's internal memory, where a title keeps its files in its own
// home directory. Files are created, opened, read, written, sought, closed,
// deleted and listed by path; free space is checked before anything is made.
#pragma once

#include "sdk/os.h"
#include "sdk/sdk_types.h"

// Results of the NAND calls: 0 or a count of bytes on success, else one of these.
enum : s32 {
    NAND_RESULT_OK = 0,
    NAND_RESULT_ACCESS = -1,       // access refused (the file is not open for it)
    NAND_RESULT_ALLOC_FAILED = -2, // the library has no room for another request
    NAND_RESULT_BUSY = -3,
    NAND_RESULT_CORRUPT = -4,  // the system memory is damaged
    NAND_RESULT_ECC_CRIT = -5, // data corrupted
    NAND_RESULT_EXISTS = -6,
    NAND_RESULT_INVALID = -8, // an invalid name, path or argument
    NAND_RESULT_MAXBLOCKS = -9,
    NAND_RESULT_MAXFD = -10, // too many open files
    NAND_RESULT_MAXFILES = -11,
    NAND_RESULT_NOEXISTS = -12,
    NAND_RESULT_NOTEMPTY = -13, // a directory that still holds entries
    NAND_RESULT_OPENFD = -14,   // the file is open
    NAND_RESULT_AUTHENTICATION = -15,
    NAND_RESULT_UNKNOWN = -64,
    NAND_RESULT_FATAL_ERROR = -128,
};

constexpr int NAND_MAX_PATH = 64; // a whole path, its terminator included
constexpr int NAND_MAX_NAME = 12; // one component, without terminator
constexpr u32 NAND_BLOCK_SIZE = 16384;

// Access of an open file.
enum : u8 { NAND_ACCESS_READ = 1, NAND_ACCESS_WRITE = 2, NAND_ACCESS_RW = 3 };

// Permission bits of a new file.
enum : u8 {
    NAND_PERM_OTHER_READ = 0x01,
    NAND_PERM_OTHER_WRITE = 0x02,
    NAND_PERM_GROUP_READ = 0x04,
    NAND_PERM_GROUP_WRITE = 0x08,
    NAND_PERM_OWNER_READ = 0x10,
    NAND_PERM_OWNER_WRITE = 0x20,
};

enum : s32 { NAND_SEEK_SET = 0, NAND_SEEK_CUR = 1, NAND_SEEK_END = 2 };

// NANDCheck's answer bits: what cannot be had.
enum : u32 {
    NAND_CHECK_HOME_NO_SPACE = 1,
    NAND_CHECK_HOME_NO_FILES = 2,
    NAND_CHECK_SYS_NO_SPACE = 4,
    NAND_CHECK_SYS_NO_FILES = 8,
};

// An open file. The caller owns the storage; only sdk/ reads the fields.
struct NANDFileInfo {
    s32 fd;     // the library's slot, -1 when closed
    u32 serial; // tells a reopened slot from the one this record opened
};

struct NANDCommandBlock;
using NANDCallback = void (*)(s32 result, NANDCommandBlock* block);

// One asynchronous command. The caller owns the storage; userData is theirs.
struct NANDCommandBlock {
    void* userData;
    OSAlarm alarm; // the completion on the timeline
    NANDFileInfo* file;
    void* buffer;
    u32 length;
    NANDCallback callback;
};

// The save banner the console's data management screen shows.
constexpr u32 NAND_BANNER_SIGNATURE = 0x5749424Eu; // "WIBN"
constexpr int NAND_BANNER_TITLE_MAX = 32;          // UTF-16 units of each comment
constexpr int NAND_BANNER_TEXTURE_SIZE = 192 * 64 * 2;
constexpr int NAND_BANNER_ICON_SIZE = 48 * 48 * 2;
constexpr int NAND_BANNER_ICON_FRAMES = 8;
struct NANDBanner {
    u32 signature;
    u32 flag;
    u16 iconSpeed; // two bits per icon frame, the first frame lowest
    u8 reserved[22];
    u16 comment[2][NAND_BANNER_TITLE_MAX]; // title and subtitle
    u8 bannerTexture[NAND_BANNER_TEXTURE_SIZE];
    u8 iconTexture[NAND_BANNER_ICON_FRAMES][NAND_BANNER_ICON_SIZE];
};
static_assert(sizeof(NANDBanner) == 61600);
constexpr u32 NAND_BANNER_HEADER_SIZE = 160; // up to the banner texture
// The bytes of a banner file holding n icon frames.
constexpr u32 NANDBannerSize(u32 frames) {
    return NAND_BANNER_HEADER_SIZE + NAND_BANNER_TEXTURE_SIZE + frames * NAND_BANNER_ICON_SIZE;
}

s32 NANDInit();
s32 NANDGetHomeDir(char path[NAND_MAX_PATH]);
s32 NANDGetCurrentDir(char path[NAND_MAX_PATH]);
s32 NANDChangeDir(const char* path);
s32 NANDCreate(const char* path, u8 permission, u8 attribute);
s32 NANDDelete(const char* path);
s32 NANDOpen(const char* path, NANDFileInfo* info, u8 access);
s32 NANDClose(NANDFileInfo* info);
s32 NANDRead(NANDFileInfo* info, void* buffer, u32 length);
s32 NANDWrite(NANDFileInfo* info, const void* buffer, u32 length);
s32 NANDSeek(NANDFileInfo* info, s32 offset, s32 whence);
// Starts a read; the callback runs at interrupt level when it completes, with
// the byte count or an error.
s32 NANDReadAsync(NANDFileInfo* info, void* buffer, u32 length, NANDCallback callback,
                  NANDCommandBlock* block);
// Names of the directory's entries, each followed by a zero byte; with a null
// list only the count. *count is the list's room in entries on entry.
s32 NANDReadDir(const char* path, char* nameList, u32* count);
// Whether that many more blocks and entries can be made: *answer holds the
// NAND_CHECK_* bits of what is short (0 when all can be had).
s32 NANDCheck(u32 blocks, u32 entries, u32* answer);
void NANDInitBanner(NANDBanner* banner, u32 flag, const u16* title, const u16* subtitle);
