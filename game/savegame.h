// The save file "ORVKEL.sav": six slot records behind a version word and an
// end tag, held in memory as the file's own big-endian image and read and
// written whole through the storage device; the caught-fish records; the
// message bracket around every device transfer; and the in-memory checkpoint
// of the level's actors.
#pragma once

#include <cstdint>
#include <cstring>

#include "fish/Fish.h"

class CActor;
class CInStream;
class String;
#include "platform/nand.h"

// --- big-endian fields -----------------------------------------------------------

inline uint32_t getBigU32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
inline void putBigU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline int32_t getBigS32(const uint8_t* p) {
    return static_cast<int32_t>(getBigU32(p));
}
inline void putBigS32(uint8_t* p, int32_t v) {
    putBigU32(p, static_cast<uint32_t>(v));
}
inline float getBigFloat(const uint8_t* p) {
    const uint32_t bits = getBigU32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
inline void putBigFloat(uint8_t* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putBigU32(p, bits);
}

// --- the container -------------------------------------------------------------------

constexpr char kSaveGameFileName[] = "ORVKEL.sav";
constexpr int32_t kSaveGameVersion = 9;
constexpr uint32_t kVersionedDataEndTag = 0xABADFEEFu;
constexpr int kSaveSlotCount = 6;
constexpr int kProfileNameSize = 42; // cProfileNames entries: 41 characters and a terminator

// Writes version, data and end tag as one save; 0, or the device's negative code.
int saveVersionedDataToMemoryDevice(void* data, int size, const char* name, int version);
// Reads and checks a save written by the call above; 1 when accepted, when
// exactly size bytes went to data; 0 leaves data untouched.
int loadVersionedDataFromMemoryDevice(void* data, int size, const char* name, int version);

// The bracket around every device transfer: the device's message stays up for
// at least half a second.
void beginMemoryUnitAccess(EStorageDeviceMessage message);
int waitForMemoryUnit();
void endMemoryUnitAccess();

extern float memoryUnitMessageTimer;                         // seconds the device message must still show
extern uint8_t bVacantSlots[kSaveSlotCount];                 // 1 = vacant
extern char cProfileNames[kSaveSlotCount][kProfileNameSize]; // "Vacant" for a vacant slot
extern int32_t gStorageDeviceId;                             // 1, the NAND, once enumerated

// --- caught-fish records ---------------------------------------------------------------

struct TrophyData {
    static constexpr int kImageSize = 92;
    char className[32] = {};     // the fish's entity class
    int32_t bodySize = 0;        // of the heaviest non-legendary catch; 0 none yet
    uint8_t legendaryCaught = 0; // a legendary fish of this class was caught
    FishAttributes heaviest;     // the heaviest catch
    int32_t level = 0;           // level index of that catch
    int32_t legendaryLevel = 0;  // level index of the legendary catch
    uint8_t display = 1;         // handed to the trophy prop

    void store(uint8_t* image) const;
    void take(const uint8_t* image);
};

class AnimalTrophyList {
public:
    static constexpr int kMaxEntries = 12;
    static constexpr int kImageSize = 1108;
    static constexpr int kCountOffset = 1104;

    AnimalTrophyList();
    // Clears the entries in use and empties the list.
    void Reset();

    void store(uint8_t* image) const;
    // A count outside 0 to 12 is clamped; names are cut to 31 characters.
    void take(const uint8_t* image);
    // The record of a class name (without regard to case), or null.
    TrophyData* getTrophyData(const char* className);

    TrophyData entries[kMaxEntries];
    int32_t count = 0;
};
static_assert(AnimalTrophyList::kCountOffset == AnimalTrophyList::kMaxEntries * TrophyData::kImageSize);

// --- one slot record, as the file holds it -----------------------------------------

struct SSaveGameFileDetails {
    static constexpr int kSize = 12396;
    // Field offsets.
    static constexpr int kName = 0, kNameSize = 64;
    static constexpr int kDifficulty = 64;
    static constexpr int kCash = 68;
    static constexpr int kLevelUnlocks = 72, kLevelUnlocksSize = 32;
    static constexpr int kTrophies = 104;
    static constexpr int kStatistics = 1212, kStatisticsSize = 3340;
    static constexpr int kCareerCompleted = 4552;
    static constexpr int kCustomizations = 4553, kCustomizationsSize = 836;
    static constexpr int kInventory = 5392, kInventorySize = 6240;
    static constexpr int kReputation = 11632, kReputationSize = 524;
    static constexpr int kInvitationalUnlocks = 12156, kInvitationalUnlocksSize = 16;
    static constexpr int kTutorialFinished = 12172;
    static constexpr int kSoundVolume = 12176;
    static constexpr int kMusicVolume = 12180;
    static constexpr int kBrightness = 12184;
    static constexpr int kSubtitles = 12188;
    static constexpr int kRumble = 12189;
    static constexpr int kGarageTutorialFinished = 12190;
    static constexpr int kStandings = 12192, kStandingsSize = 200;
    static constexpr int kInvertCamera = 12392;
    static constexpr int kRumbleCopy = 12393;

    uint8_t bytes[kSize];

    SSaveGameFileDetails() { clear(); }
    void clear() { std::memset(bytes, 0, sizeof bytes); }

    bool isVacant() const { return bytes[kName] == 0; }
    // The name, cut at 63 characters when the record holds no terminator.
    void getName(char (&out)[kNameSize]) const;
    void setName(const char* name);
    int32_t getInt(int offset) const { return getBigS32(bytes + offset); }
    void setInt(int offset, int32_t v) { putBigS32(bytes + offset, v); }
    float getFloat(int offset) const { return getBigFloat(bytes + offset); }
    void setFloat(int offset, float v) { putBigFloat(bytes + offset, v); }
    uint8_t* at(int offset) { return bytes + offset; }
    const uint8_t* at(int offset) const { return bytes + offset; }
};
static_assert(sizeof(SSaveGameFileDetails) == 12396);
static_assert(SSaveGameFileDetails::kTrophies + AnimalTrophyList::kImageSize ==
              SSaveGameFileDetails::kStatistics);
static_assert(SSaveGameFileDetails::kStatistics + SSaveGameFileDetails::kStatisticsSize ==
              SSaveGameFileDetails::kCareerCompleted);
static_assert(SSaveGameFileDetails::kCustomizations + SSaveGameFileDetails::kCustomizationsSize + 3 ==
              SSaveGameFileDetails::kInventory);
static_assert(SSaveGameFileDetails::kInventory + SSaveGameFileDetails::kInventorySize ==
              SSaveGameFileDetails::kReputation);
static_assert(SSaveGameFileDetails::kReputation + SSaveGameFileDetails::kReputationSize ==
              SSaveGameFileDetails::kInvitationalUnlocks);
static_assert(SSaveGameFileDetails::kStandings + SSaveGameFileDetails::kStandingsSize ==
              SSaveGameFileDetails::kInvertCamera);

// The six records as the payload holds them, and the payload itself.
constexpr int kSaveSlotsSize = kSaveSlotCount * SSaveGameFileDetails::kSize;
constexpr int kSaveGamePayloadSize = kSaveSlotsSize + 8;
static_assert(kSaveSlotsSize == 74376 && kSaveGamePayloadSize == 74384);

// --- checkpoints -----------------------------------------------------------------------

constexpr int32_t kCurrentSaveVersion = 1;
// Classes (and their descendants) that a checkpoint leaves out.
extern const char kIgnoredClassNames[];
// Header bytes in front of a checkpoint's stream.
constexpr int kCheckpointHeaderSize = 416;
constexpr int kCheckpointPayloadSizeOffset = 412;
constexpr int kCheckpointSettingOffset = 388;
// The stream: a random tag, the version and two hero names, then one record per
// checkpointed actor: its name, its class hash and its own state.
constexpr int kCheckpointStreamHeaderSize = 20 + 4 + 2 * 32;
constexpr int kCheckpointRecordHeaderSize = 32 + 4;
// Whether a checkpoint holds the actor's state: not flagged out of it and of
// none of the classes left out.
bool isCheckpointed(CActor* actor);
// size = the stream's size; blockSize = (size + 14,443) with the low 10 bits
// cleared. Returns size.
int calculateSaveSize(int* size, int* blockSize);
// Lays a checkpoint stream over the loaded level: 1; 0 with the error set; -1
// when the stream names a hero the level lacks (its name in the error), which
// CGame::loadState makes fatal.
int applyCheckpointStream(CInStream& in, String& error);
