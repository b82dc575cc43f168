// The save file's container and records, the device-message bracket, and the
// in-memory checkpoint of the level's actors.

#include "game/savegame.h"

#include "core/mathutil.h"
#include "core/qelheap.h"
#include "core/qestream_memory.h"
#include "core/strutil.h"
#include "entity/actor.h"
#include "entity/eventobj.h"
#include "entity/game_base.h"
#include "game/game.h"
#include "platform/gcrun.h"
#include "platform/gtfo.h"
#include "sdk/os.h"
#include "ui/menu.h"

#include <cstdint>
#include <cstdio>

// Moves versioned blocks of data to and from the storage device, converts names and trophies to
// and from their saved byte images, and keeps one checkpoint of the level's actors in memory. A
// device transfer runs inside a bracket: begin shows a message, wait polls until the device is
// done, and end holds the message a little longer before clearing it. A checkpoint is first
// measured, then written actor by actor, and later read back in the same order. Measuring, writing
// and reading must therefore walk the same actor list with the same filter.
float memoryUnitMessageTimer;
uint8_t bVacantSlots[kSaveSlotCount] = {1, 1, 1, 1, 1, 1};
char cProfileNames[kSaveSlotCount][kProfileNameSize];
int32_t gStorageDeviceId;

namespace {

// The device message stays up at least this long.
constexpr float kMinimumMessageSeconds = 0.5f;

// The bytes a save holds: version word, data, end tag.
struct SVersionedBuffer {
    uint8_t* bytes;
    explicit SVersionedBuffer(int size) : bytes(static_cast<uint8_t*>(ourMalloc(size))) {
        if (!bytes) GTFO("Out of memory allocating %d bytes for a save", size);
        std::memset(bytes, 0, size);
    }
    ~SVersionedBuffer() { ourFree(bytes); }
    // The destructor frees the bytes, so a copy would free them twice.
    SVersionedBuffer(const SVersionedBuffer&) = delete;
    SVersionedBuffer& operator=(const SVersionedBuffer&) = delete;
};

} // namespace

// --- the container -------------------------------------------------------------------

int saveVersionedDataToMemoryDevice(void* data, int size, const char* name, int version) {
    // The 8 extra bytes are the version word and the end tag; a larger size would overflow the int
    // in size + 8. The result is negative, as for a device error.
    if (size < 0 || size > INT32_MAX - 8) return -7;
    // The icon comes from the disc; the guard against disc reads is lifted for
    // the save only.
    CSaveShouldNotHitDisk allowDisc;
    SConsoleFileIcon icon;
    icon.load("SaveGameIcon");
    SConsoleFileInfo info{};
    std::snprintf(info.fileName, sizeof info.fileName, "%s", name);
    std::snprintf(info.description, sizeof info.description, "Kelvane");
    info.payloadSize = size + 8;

    SVersionedBuffer buffer(size + 8);
    putBigS32(buffer.bytes, version);
    std::memcpy(buffer.bytes + 4, data, size);
    // For 100 bytes of data, the version is at 0, the data at 4 to 103 and the tag at 104, 108
    // bytes in all. Because the tag comes last, a file that was cut short lacks it.
    putBigU32(buffer.bytes + size + 4, kVersionedDataEndTag);

    beginMemoryUnitAccess(eStorageDeviceMessageSaving);
    int result = createStorageDeviceFileBegin(gStorageDeviceId, info, icon, buffer.bytes);
    // A begin that fails at once keeps its own error code and there is nothing to wait for. The
    // buffer has to stay alive until the wait returns, since the transfer works on it.
    if (result == 0) result = waitForMemoryUnit();
    // Runs after a failure too, or the message would stay on the screen.
    endMemoryUnitAccess();
    icon.freeMemory();
    // The wait reports 1 when done, which becomes 0 here. Success is thus 0 for a save but 1 for a
    // load, so callers cannot test both in the same way.
    return result < 0 ? result : 0;
}

int loadVersionedDataFromMemoryDevice(void* data, int size, const char* name, int version) {
    OSReport("Attempting to load '%s' from memory device..\n", name);
    if (size < 0 || size > INT32_MAX - 8) return 0;
    // Zero-filled, so a short file never passes the end-tag test on stale bytes.
    SVersionedBuffer buffer(size + 8);
    int result;
    {
        CSaveShouldNotHitDisk allowDisc;
        beginMemoryUnitAccess(eStorageDeviceMessageLoading);
        result = loadStorageDeviceFileBegin(gStorageDeviceId, name, buffer.bytes, 0, size + 8);
        if (result == 0) result = waitForMemoryUnit();
        endMemoryUnitAccess();
    }
    if (result < 0) {
        OSReport("Failed to load %s\n.", name);
        return 0;
    }
    // The version and the tag are both tested before anything is copied out, so a failed load
    // leaves the caller's data as it was.
    const int32_t found = getBigS32(buffer.bytes);
    if (found != version) {
        OSReport("File '%s' was not loaded due to being an incompatible version: %i. expected: %i.\n", name,
                 found, version);
        return 0;
    }
    if (getBigU32(buffer.bytes + size + 4) != kVersionedDataEndTag) {
        OSReport("Failed to load '%s':  Data seems to be truncated.\n", name);
        return 0;
    }
    std::memcpy(data, buffer.bytes + 4, size);
    OSReport("'%s' loaded successfully\n", name);
    return 1;
}

// --- the device bracket ---------------------------------------------------------------

void beginMemoryUnitAccess(EStorageDeviceMessage message) {
    const char* text = getStorageDeviceMessageString(message, gStorageDeviceId);
    if (gGameBase) gGameBase->initFrameTime();
    gMenuController->setMessage(text);
    // Only set here; endMemoryUnitAccess counts it down once the transfer is over.
    memoryUnitMessageTimer = kMinimumMessageSeconds;
}

// Blocks the caller until the device reports something other than 0, which means still busy. The
// menu is drawn on each round so that the message shows during the transfer, and the yield lets
// other threads run between polls.
int waitForMemoryUnit() {
    for (;;) {
        int state = 0;
        const int result = storageDeviceFileProcess(&state);
        if (gMenuController->isMenuActive()) gMenuController->renderScreen();
        if (result != 0) return result; // done (1) or a device error (negative)
        OSYieldThread();
    }
}

// Call it once for each beginMemoryUnitAccess, whatever the transfer returned. Without a game base
// there is no frame time to count, so the message is cleared at once.
void endMemoryUnitAccess() {
    // Real frame time: the game's own is scaled by the time factor, and at a
    // factor of 0 the message would never go.
    while (gGameBase && memoryUnitMessageTimer > 0) {
        gGameBase->computeFrameTime(30.0f);
        memoryUnitMessageTimer -= gGameBase->realFrameTime;
        if (memoryUnitMessageTimer < 0) memoryUnitMessageTimer = 0;
    }
    gMenuController->setMessage(nullptr);
}

// --- records ----------------------------------------------------------------------------

void SSaveGameFileDetails::getName(char (&out)[kNameSize]) const {
    // The search stops one byte short of the field size, so even a stored name without a
    // terminator leaves room for the zero written below.
    const size_t n = strnlen(reinterpret_cast<const char*>(bytes + kName), kNameSize - 1);
    std::memcpy(out, bytes + kName, n);
    out[n] = 0;
}

void SSaveGameFileDetails::setName(const char* name) {
    // Clears the rest of a longer name stored before, and keeps the last byte zero when the new
    // name is cut.
    std::memset(bytes + kName, 0, kNameSize);
    std::memcpy(bytes + kName, name, strnlen(name, kNameSize - 1));
}

// The offsets are the saved layout, and take reads the same ones, so a change here must be made
// there too. The floats start at 44 and the level sits at 80, which leaves room for nine of them.
// The initial clearing makes the gaps after the one-byte fields zero instead of leftover memory.
void TrophyData::store(uint8_t* image) const {
    std::memset(image, 0, kImageSize);
    std::memcpy(image, className, strnlen(className, sizeof className - 1));
    putBigS32(image + 32, bodySize);
    image[36] = legendaryCaught;
    putBigS32(image + 40, heaviest.species);
    for (int i = 0; i < FishAttributes::kFloatCount; ++i)
        putBigFloat(image + 44 + 4 * i, heaviest.*FishAttributes::kFloatFields[i]);
    putBigS32(image + 80, level);
    putBigS32(image + 84, legendaryLevel);
    image[88] = display;
}

void TrophyData::take(const uint8_t* image) {
    // Clearing first and copying at most one byte less than the array keeps className terminated,
    // whatever the image holds.
    std::memset(className, 0, sizeof className);
    std::memcpy(className, image, strnlen(reinterpret_cast<const char*>(image), sizeof className - 1));
    bodySize = getBigS32(image + 32);
    legendaryCaught = image[36];
    heaviest.species = getBigS32(image + 40);
    for (int i = 0; i < FishAttributes::kFloatCount; ++i)
        heaviest.*FishAttributes::kFloatFields[i] = getBigFloat(image + 44 + 4 * i);
    level = getBigS32(image + 80);
    legendaryLevel = getBigS32(image + 84);
    display = image[88];
}

AnimalTrophyList::AnimalTrophyList() {
    for (TrophyData& entry : entries) {
        entry = TrophyData{};
        entry.display = 1;
    }
    count = 0;
}

// Touches just the entries in use. Their heaviest fish and levels keep the old values, which
// getTrophyData no longer reaches once count is 0.
void AnimalTrophyList::Reset() {
    for (int i = 0; i < count && i < kMaxEntries; ++i) {
        entries[i].className[0] = 0;
        entries[i].bodySize = 0;
        entries[i].legendaryCaught = 0;
        entries[i].display = 1;
    }
    count = 0;
}

// Writes unused entries as well, so the image has a fixed size and the count always lies at the
// same offset.
void AnimalTrophyList::store(uint8_t* image) const {
    for (int i = 0; i < kMaxEntries; ++i) entries[i].store(image + i * TrophyData::kImageSize);
    putBigS32(image + kCountOffset, count);
}

void AnimalTrophyList::take(const uint8_t* image) {
    for (int i = 0; i < kMaxEntries; ++i) entries[i].take(image + i * TrophyData::kImageSize);
    const int32_t stored = getBigS32(image + kCountOffset);
    // The count comes from a file, so it is forced into 0 to kMaxEntries before loops rely on it;
    // a stored -1 becomes 0.
    count = stored < 0 ? 0 : stored > kMaxEntries ? kMaxEntries : stored;
}

// The result points into the list itself, so changes made through it change the trophy. The first
// match in list order wins, and null means no such class or a null name.
TrophyData* AnimalTrophyList::getTrophyData(const char* className) {
    if (!className) return nullptr;
    for (int i = 0; i < count && i < kMaxEntries; ++i)
        if (__qel_stricmp(entries[i].className, className) == 0) return &entries[i];
    return nullptr;
}

// --- checkpoints -----------------------------------------------------------------------

const char kIgnoredClassNames[] =
    "CAINode|CCurtain|CHeatShimmer|CLadder|CSplinePath|CTrigger|CVolFog|CWayPoint";

namespace {

constexpr int kRandomTagSize = 20;
constexpr int kNameFieldSize = 32;
constexpr int kStreamHeaderSize = kCheckpointStreamHeaderSize;
constexpr int kRecordHeaderSize = kCheckpointRecordHeaderSize;
// 20 bytes of tag, 4 of version and two names of 32 make 88. The size calculation uses these
// constants while the writer emits the fields one by one, so both must change together.
static_assert(kStreamHeaderSize == kRandomTagSize + 4 + 2 * kNameFieldSize);
static_assert(kRecordHeaderSize == kNameFieldSize + 4);
constexpr int kBlockSlack = 14443;
constexpr int kHeroSlots = 2;

// A name in a 32-byte field: cut to 31 characters, zero after it.
bool writeNameField(COutStream& out, const char* name) {
    char field[kNameFieldSize] = {};
    if (name) std::memcpy(field, name, strnlen(name, kNameFieldSize - 1));
    return out.write(field, kNameFieldSize) == kNameFieldSize;
}

// A short read counts as a failure, so a field is never used half filled.
bool readField(CInStream& in, void* field, int size) {
    return in.read(field, size) == size;
}

} // namespace

// The size calculation, the writer and the reader all ask this. If an actor's answer changed
// between saving and loading, the following records would no longer line up with the actors.
bool isCheckpointed(CActor* actor) {
    return !(actor->actorFlags & CActorBase::eFlagNoCheckpoint) && !actor->isOfType(kIgnoredClassNames);
}

// The block is the size plus the slack, rounded down to a multiple of 1024, so it exceeds the size
// by 13420 to 14443 bytes. A size of 10000 gives 24443, rounded down to 23552. The checkpoint
// header has to fit in that surplus.
int calculateSaveSize(int* size, int* blockSize) {
    *size = static_cast<int>(gGame->getSaveStateSize());
    *blockSize = (*size + kBlockSlack) & ~0x3FF;
    return *size;
}

// Adds up what saveState will write. Two actors with states of 100 and 40 bytes give 88 + 136 + 76
// = 300.
uint32_t CGame::getSaveStateSize() {
    uint32_t size = kStreamHeaderSize;
    for (CActor* a = gGameBase ? gGameBase->actorListHead : nullptr; a; a = a->nextActor)
        if (isCheckpointed(a)) size += kRecordHeaderSize + a->getSaveStateSize();
    return size;
}

int CGame::saveState(COutStream& out) {
    char tag[kRandomTagSize];
    for (char& c : tag) c = static_cast<char>(iRand('a', 'z'));
    out.write(tag, kRandomTagSize);
    const int32_t version = kCurrentSaveVersion;
    // Raw memory order, unlike the big-endian save records; the reader copies the bytes back in
    // the same way.
    out.write(&version, 4);
    // An empty hero slot is written as a blank name, so the header keeps its length.
    for (int slot = 0; slot < kHeroSlots; ++slot)
        writeNameField(out, gHeroList[slot] ? gHeroList[slot]->name : nullptr);
    for (CActor* a = gGameBase ? gGameBase->actorListHead : nullptr; a; a = a->nextActor) {
        if (!isCheckpointed(a)) continue;
        writeNameField(out, a->name);
        const int32_t hash = a->getClassType()->hash;
        out.write(&hash, 4);
        const int before = out.tell();
        a->saveState(out);
        // A state of another size than announced would shift every later
        // record onto the wrong actor.
        if (out.tell() - before != a->getSaveStateSize())
            GTFO("Checkpoint state of %s (%s) is %d bytes, not %d", a->name, a->getClassName(),
                 out.tell() - before, a->getSaveStateSize());
    }
    return out.tell();
}

// Returns 1 on success, 0 with a message in error, or -1 with just the hero's name in error, which
// loadState turns into its own message. Nothing is rolled back: actors read before a failure keep
// their loaded state.
int applyCheckpointStream(CInStream& in, String& error) {
    char tag[kRandomTagSize];
    if (!readField(in, tag, kRandomTagSize)) {
        error = "CGame::loadState - error reading randStr";
        return 0;
    }
    int32_t version;
    if (!readField(in, &version, 4)) {
        error = "CGame::loadState - error reading version";
        return 0;
    }
    for (int slot = 0; slot < kHeroSlots; ++slot) {
        char heroName[kNameFieldSize];
        if (!readField(in, heroName, kNameFieldSize)) {
            error = "CGame::loadState - error reading heroName";
            return 0;
        }
        heroName[kNameFieldSize - 1] = 0;
        // A blank name leaves the current hero of that slot in place.
        if (!heroName[0]) continue;
        CActor* hero = gGameBase ? gGameBase->findActorByName(heroName) : nullptr;
        if (!hero || !hero->isOfType("CCharacter")) {
            error = heroName;
            return -1;
        }
        gGameBase->setHero(hero, slot);
    }
    for (CActor* a = gGameBase ? gGameBase->actorListHead : nullptr; a; a = a->nextActor) {
        if (!isCheckpointed(a)) continue;
        char actorName[kNameFieldSize];
        if (!readField(in, actorName, kNameFieldSize)) {
            error = "CGame::loadState - error reading actorName";
            return 0;
        }
        int32_t hash;
        if (!readField(in, &hash, 4)) {
            error = "CGame::loadState - error reading hashCode";
            return 0;
        }
        // Records go to actors by position; one that names another actor
        // means the level differs from the image's, and its state would land
        // on the wrong actor.
        actorName[kNameFieldSize - 1] = 0;
        if (std::strcmp(actorName, a->name) != 0 || hash != a->getClassType()->hash) {
            error = "CGame::loadState - actor mismatch";
            return 0;
        }
        // The actor must consume exactly the bytes its saveState wrote, because the next record is
        // read from wherever it stops. On failure the message is the actor's own.
        if (!a->loadState(in, error)) return 0;
    }
    return 1;
}

int CGame::loadState(CInStream& in, String& error) {
    const int result = applyCheckpointStream(in, error);
    if (result < 0) GTFO("Could not find hero actor %s\n", error.c_str());
    return result;
}

uint32_t CGame::saveCheckpoint() {
    // The old checkpoint goes before the new block is allocated, so the two never take up memory
    // together.
    ourFree(checkpointData);
    checkpointData = nullptr;
    checkpointDataSize = 0;
    uint8_t header[kCheckpointHeaderSize] = {};
    const float setting = gGameBase ? gGameBase->characterGravity : 0.0f;
    std::memcpy(header + kCheckpointSettingOffset, &setting, 4);
    int payload, block;
    calculateSaveSize(&payload, &block);
    std::memcpy(header + kCheckpointPayloadSizeOffset, &payload, 4);
    checkpointData = static_cast<uint8_t*>(ourMalloc(block));
    if (!checkpointData) GTFO("Out of memory");
    checkpointDataSize = block;
    std::memset(checkpointData, 0, block);
    {
        // The stream is given exactly the measured payload, so the actor list and the actors'
        // state sizes must not change between calculateSaveSize and this write.
        COutStreamMemory out(checkpointData + kCheckpointHeaderSize, payload);
        saveState(out);
    }
    SConsoleSaveFileCrc crc;
    crc.begin();
    // Covers the payload alone, not the header or the zeros after it. It can be computed only once
    // the state is written, which is why the header is copied in last.
    crc.update(checkpointData + kCheckpointHeaderSize, payload);
    crc.end();
    std::memcpy(header, &crc.value, 4);
    std::memcpy(checkpointData, header, kCheckpointHeaderSize);
    return 1;
}

int CGame::load(int id, String& error) {
    // The older menu system never takes control here, but a load leaves it all the same.
    gMenuController->exitMenuSystem();
    if (id != kCheckpointLoadId) return 0;
    if (!checkpointData || checkpointDataSize < kCheckpointHeaderSize) {
        error = "CGame::loadState - error reading randStr";
        return 0;
    }
    int32_t payload;
    std::memcpy(&payload, checkpointData + kCheckpointPayloadSizeOffset, 4);
    // A size that does not fit the block becomes 0. The first read then comes up short and the
    // load fails, instead of running past the allocation.
    if (payload < 0 || payload > checkpointDataSize - kCheckpointHeaderSize) payload = 0;
    CInStreamMemory in(checkpointData + kCheckpointHeaderSize, payload);
    return loadState(in, error) ? 1 : 0;
}

void CGame::defineCheckpoint(const char* command, const char* name) {
    if (!command || !name) return;
    CEventCommand event("void <checkpoint_prototype>()", 0);
    event.setData(command);
    FastString error;
    // The command is set up once as a trial, so one that does not parse never takes an entry.
    if (!event.setup(error)) return;
    const char* level = gGameBase ? gGameBase->levelName : "";
    SCheckpointDefinition* free = nullptr;
    for (SCheckpointDefinition& d : checkpointDefinitions) {
        // Entries fill from the front, so the first blank one ends the search for duplicates as
        // well. The table must stay free of gaps for this to hold.
        if (!d.name[0] && !d.level[0] && !d.command[0]) {
            free = &d;
            break;
        }
        // All three must match, so the same name can be defined again for another level or with
        // another command.
        if (__qel_stricmp(d.name, name) == 0 && __qel_stricmp(d.level, level) == 0 &&
            __qel_stricmp(d.command, command) == 0)
            return;
    }
    // With the table full, the new definition is dropped without a message.
    if (!free) return;
    std::snprintf(free->name, sizeof free->name, "%s", name);
    std::snprintf(free->level, sizeof free->level, "%s", level);
    std::snprintf(free->command, sizeof free->command, "%s", command);
}

bool CGame::runCheckpointCommand(int id, String& error) {
    // The id is an index into checkpointDefinitions; one out of range skips the command and goes
    // straight to the error text.
    const bool known = id >= 0 && id < kMaxCheckpointDefinitions;
    const SCheckpointDefinition* definition = known ? &checkpointDefinitions[id] : nullptr;
    CEventCommand command("void <checkpoint_prototype>()", 0);
    if (definition) command.setData(definition->command);
    if (definition && command.setup(error) && command.executeCommand(&error)) return true;
    DynamicString text;
    // Built in a separate string because error is also an input: what setup or execution reported
    // comes first, then the checkpoint's name.
    text.printf("%sCould not load checkpoint '%s'", error.c_str(), definition ? definition->name : "");
    error = text.c_str();
    return false;
}
