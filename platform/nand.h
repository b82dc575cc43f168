// Save storage in the console's NAND memory: the game's files in its home
// directory, each save behind a 2,560-byte header (title, icon, payload size,
// creation time, CRC-32), the save banner, and the storage-device interface
// that the save container calls.
#pragma once

#include <cstdint>

// Bytes of the header in front of every save's payload.
constexpr int kFileHeaderSize = 2560;

// Header layout (every number big-endian).
constexpr int kHeaderTitle = 0;          // 32-byte C string
constexpr int kHeaderSecondLine = 32;    // 32-byte C string
constexpr int kHeaderIcon = 64;          // 2,048 bytes
constexpr int kHeaderPayloadSize = 2112; // unsigned 32-bit
constexpr int kHeaderCreationTime = 2116;
constexpr int kHeaderDescription = 2120; // 128-byte C string
constexpr int kHeaderCrc = 2248;         // CRC-32 of the bytes before it
// CRC-32 of the payload, in spare header bytes that the header's own CRC does
// not cover; 0 on a file written before payloads were checked, which is then
// read unchecked.
constexpr int kHeaderPayloadCrc = 2252;

// CRC-32, polynomial 0x04C11DB7, most significant bit first, initial value 0,
// no reflection and no final exclusive-or.
struct SConsoleSaveFileCrc {
    uint32_t value = 0;
    void begin() { value = 0; }
    void update(const void* data, int length);
    void end() {}
};

// A save as the storage interface describes it.
struct SConsoleFileInfo {
    char fileName[32];
    char description[128];
    char title[32];
    char secondLine[32];
    int32_t payloadSize; // listings give payload + header bytes
    uint32_t creationTime;
};

// The 32 x 32 icon in the header's format: 4 x 4 tiles, row by row, 16-bit
// big-endian pixels (bit 15 clear, then 3 bits of alpha and 4 of red, green and
// blue).
struct SConsoleFileIcon {
    static constexpr int kSize = 32;
    uint8_t data[2048];

    // Loads "<name>.tif" through the image reader; failure and a size other than
    // 32 x 32 are fatal.
    void load(const char* name);
    // Converts 32 x 32 pixels of 8-bit ARGB (alpha in the top byte), row by row.
    void setFromARGB(const uint32_t* pixels);
    void freeMemory() {}
};

enum EStorageDeviceMessage : int32_t {
    eStorageDeviceMessageLoading = 0,
    eStorageDeviceMessageSaving = 1,
    eStorageDeviceMessageDeleting = 3,
};

class CNAND {
public:
    int32_t lastResult = 0;        // of the last NAND call that failed a check
    uint8_t* readBuffer = nullptr; // the asynchronous read's buffer
    int32_t readSize = 0;          // payload bytes it delivers
    int32_t readSkip = 0;          // bytes before them in the buffer
    void* readDestination = nullptr;
    // The payload CRC the read must match, when it delivers the whole payload
    // and the header records one; 0 for none.
    uint32_t readPayloadCrc = 0;

    // Changes to the game's home directory unless it is already current.
    void gotoHome();
    bool canCreateFile(int bytes);
    int createFile(const char* name, int payloadSize);
    int createFile(const SConsoleFileInfo& info, const SConsoleFileIcon& icon);
    int writeFile(const char* name, const void* payload, int size);
    int readFile(const char* name, void* destination, int size);
    int readFileAsync(const char* name, void* destination, int offset, int size);
    int findFile(const char* name);
    int openFile(const char* name);
    int deleteFile(const char* name);
    int listFiles(const char* pattern, SConsoleFileInfo* list, int count);
    int createBanner();

    // Writes a whole save (header and payload) in one step, replacing any file
    // of that name at the close; the old file stays until then.
    int replaceFile(const SConsoleFileInfo& info, const SConsoleFileIcon& icon, const void* payload);
    // Frees an asynchronous read's buffer once its completion has run.
    void releaseFinishedRead();
};

extern CNAND nand;
extern uint8_t fileHeader[kFileHeaderSize];
extern volatile bool nandReadWriteInProgress;
extern volatile int callBackError;

// A NAND result as a program result (0, -3, -6, -7, -11); the damaged system
// memory ends in the stop screen and an unknown code is fatal.
int checkNandErrors(int result);

int createStorageDeviceFileBegin(int device, SConsoleFileInfo& info, const SConsoleFileIcon& icon,
                                 const void* payload);
int loadStorageDeviceFileBegin(int device, const char* name, void* destination, int offset, int size);
int storageDeviceFileProcess(int* state);
int findStorageDeviceFiles(int device, SConsoleFileInfo* list, int count);
int runNANDCheck(int blocks, int entries);
const char* getStorageDeviceMessageString(EStorageDeviceMessage message, int bytes);
const char* getStorageDeviceErrorMessageString(int code, int bytes);
void getStorageDeviceSizeString(int device, int bytes, char* out, int outSize);

// The "nw4r_txd" block of a disc ".tga" file: size bytes into destination.
// The bytes read, or -1.
int getTgaTexData(const char* name, void* destination, int size);
// A disc file of width x height RGBA pixels, converted to 16-bit tiles. 0 or -1.
int getARGBTexData(const char* name, int width, int height, void* destination);
