// POD archives: single disc files holding a directory of named entries, stored
// plainly or compressed. The mounted archives answer the file lookup in an order
// set by each archive's priority.
#pragma once

#include <cstdint>

#include "core/dosio.h"

class COutStream;

// --- the file format (little-endian) ----------------------------------------------

constexpr int kPod3HeaderSize = 288; // versions 3 and 4
constexpr int kPod5HeaderSize = 368; // version 5: the next archive's name follows
constexpr int kPodTextSize = 80;

// Byte offsets of the header fields.
constexpr int kPodOffMagic = 0;
constexpr int kPodOffNumber0 = 4;
constexpr int kPodOffText1 = 8;
constexpr int kPodOffEntryCount = 88;
constexpr int kPodOffNumber1 = 92;
constexpr int kPodOffNumber2 = 96;
constexpr int kPodOffPriority = 100;
constexpr int kPodOffText2 = 104;
constexpr int kPodOffText3 = 184;
constexpr int kPodOffDirectory = 264;
constexpr int kPodOffNumber3 = 268;
constexpr int kPodOffNameTableSize = 272;
constexpr int kPodOffRecordCount = 276; // 264-byte records after the name table, unused
constexpr int kPodOffNumber4 = 280;
constexpr int kPodOffNumber5 = 284;
constexpr int kPodOffNextArchive = 288;

// Directory entries: 20 bytes in version 3 (uncompressed), 28 in 4 and 5.
constexpr int kPod3EntrySize = 20;
constexpr int kPod4EntrySize = 28;
constexpr int kPodEntryOffName = 0;
constexpr int kPodEntryOffStoredSize = 4;
constexpr int kPodEntryOffOffset = 8;
constexpr int kPodEntryOffSize = 12;        // versions 4 and 5
constexpr int kPodEntryOffCompression = 16; // versions 4 and 5

// The header as the archive holds it, fields in file order.
struct SPod5Header {
    char magic[4]; // "POD3", "POD4" or "POD5"
    uint32_t number0;
    char text1[kPodTextSize];
    int32_t entryCount;
    uint32_t number1;
    uint32_t number2;
    int32_t priority; // a lower value is searched first
    char text2[kPodTextSize];
    char text3[kPodTextSize];
    int32_t directoryOffset;
    uint32_t number3;
    int32_t nameTableSize;
    int32_t recordCount;
    uint32_t number4;
    uint32_t number5;
    char nextArchive[kPodTextSize]; // version 5 only; empty for none
};
using SPod3Header = SPod5Header; // the same fields, without the next archive

// Decodes a header from its bytes (kPod5HeaderSize of them for version 5, else
// kPod3HeaderSize); every text ends inside its field.
void decodePodHeader(const uint8_t* bytes, int version, SPod5Header& header);

// One directory entry as the archive holds it.
struct fileEntryStruct {
    int32_t nameOffset; // into the name table
    int32_t storedSize;
    int32_t offset; // of the data from the start of the archive
    int32_t size;   // after decompression
    int32_t compressionType;
};
void decodePodEntry(const uint8_t* bytes, int version, fileEntryStruct& entry);

// --- mounted archives ---------------------------------------------------------------------

// Room for any mount error text (a message and an archive path).
constexpr int kPodErrorSize = 512;

class CPodFile {
public:
    CPodFile() = default;
    ~CPodFile();
    CPodFile(const CPodFile&) = delete;
    CPodFile& operator=(const CPodFile&) = delete;

    // Mounts the archive of that loose-file name. On failure the error text is
    // copied to error (kPodErrorSize characters) when it is not null, and nothing
    // of the archive stays mounted.
    bool mount(const char* name, char* error);
    void dismount();
    // The index of the entry of that name (any case), or -1.
    int find(const char* name) const;
    void getFileInfo(int index, SFileInfo* info) const;
    bool getFileInfo(SFileInfo* info) const;

    // An entry in memory: 20 bytes.
    struct SEntry {
        uint32_t name; // offset into the name table, or in hash mode the name's hash
        int32_t storedSize;
        int32_t offset;
        int32_t size;
        int32_t compressionType;
    };
    static_assert(sizeof(SEntry) == 20);

    int32_t version = 0; // 300, 400 or 500
    char path[kFilePathSize] = "";
    char nextArchive[kPodTextSize] = "";
    int32_t priority = 1000;
    bool hashMode = false;
    int32_t entryCount = 0;
    SEntry* entries = nullptr; // sorted by name (or hash)
    char* nameTable = nullptr; // terminated; null in hash mode
    int32_t nameTableSize = 0;
    int32_t discEntry = -1;

private:
    // Reads and checks the header, directory and name table; the failure text,
    // or null.
    const char* readArchive(CInStream& in, int64_t archiveSize);
    const char* entryName(const SEntry& e) const { return nameTable + e.name; }
};

class CPod {
public:
    static constexpr int kMaxPods = 100;

    CPod() = default;
    virtual ~CPod();
    CPod(const CPod&) = delete;
    CPod& operator=(const CPod&) = delete;
    virtual void mountDefaultPodFiles();
    virtual void enforceMountPriority();

    // Dismounts everything and mounts the default archives; fatal without gPod.
    static void init();
    void kill();
    // Mounts an archive and the chain of next archives it names. A chain that
    // comes back to an archive already in it ends there.
    bool mountPodSet(const char* name, char* error, bool hashMode);
    // Dismounts every mounted archive with that archive's disc path.
    void unmountPodVolume(const char* name);
    void dismountPod(int index);
    bool getFileInfo(SFileInfo* info);
    void getMemoryUsageReport(COutStream& out, bool detailed);

    int32_t count = 0;
    CPodFile* pods[kMaxPods] = {}; // in search order
};

extern CPod* gPod;

// The archives' lookup hook.
bool getFileInfoPod(SFileInfo* info);
