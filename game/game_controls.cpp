// The players' logical controls: the default mapping, the two schemes of the
// first player, the controller ports, debouncing and resetting.

#include "game/game.h"

#include "core/run.h"
#include "entity/actor.h"
#include "platform/keys.h"
#include "platform/wiicont.h"

// Indexed by logical control number, the same number that opens each mapping row below: entry 9 is
// eControlMoveAxis, entry 35 eControlMoveUp. The order has to follow those numbers. A name missing
// at the end would leave a null pointer, not a compile error.
const char* const kLogicalControlNames[eLogicalControlCount] = {
    "eControlMenuOK",     "eControlMenuCancel",      "eControlMenuViewRank",    "eControlMenuUp",
    "eControlMenuDown",   "eControlMenuLeft",        "eControlMenuRight",       "eControlStart",
    "eControlSelect",     "eControlMoveAxis",        "eControlTurnAxis",        "eControlAimPAxis",
    "eControlAimHAxis",   "eControlThrottleForward", "eControlThrottleReverse", "eControlSteer",
    "eControlBoatMode",   "eControlFishMode",        "eControlStance",          "eControlFishFinder",
    "eControlGPSMap",     "eControlCastTrigger",     "eControlCastingReset",    "eControlAntiReverse",
    "eControlDragPlus",   "eControlDragMinus",       "eControlRodZAxis",        "eControlRodXAxis",
    "eControlRodYAxis",   "eControlDebug",           "eControlDebugShoulderL",  "eControlDebugShoulderR",
    "eControlHome",       "eControlReeling",         "eControlReeling2",        "eControlMoveUp",
    "eControlMoveDown",   "eControlTurnLeft",        "eControlTurnRight",       "eControlSteerLeft",
    "eControlSteerRight",
};

namespace {

constexpr int32_t kKindNone = 0;
constexpr int32_t kKindButton = 1;
constexpr int32_t kKindAnalog = 2;

// One row ties a logical control to the button or analog that drives it. Controls end at 40 and
// the indices in use at 31, so eight bits are enough; the casts in B() and A() would silently
// change a value above 127.
struct SMappingRow {
    int8_t control;
    int8_t kind; // kKindButton or kKindAnalog
    int8_t index;
};

constexpr SMappingRow B(int control, int button) {
    return {static_cast<int8_t>(control), kKindButton, static_cast<int8_t>(button)};
}
constexpr SMappingRow A(int control, int analog) {
    return {static_cast<int8_t>(control), kKindAnalog, static_cast<int8_t>(analog)};
}

// Every player's mapping after construction; 35 to 40 stay unmapped.
constexpr SMappingRow kDefaultMapping[] = {
    B(0, 28), B(1, 31),  B(2, 31), B(3, 11), B(4, 12),  B(5, 9),   B(6, 10),  B(7, 4),   B(8, 5),
    A(9, 12), A(10, 11), A(11, 3), A(12, 2), A(13, 12), A(14, 12), A(15, 11), B(16, 8),  B(17, 0),
    B(18, 7), B(19, 2),  B(20, 3), B(21, 1), B(22, 7),  B(23, 2),  B(24, 11), B(25, 12), A(26, 4),
    A(27, 2), A(28, 3),  B(29, 5), B(30, 2), B(31, 3),  B(32, 6),  B(33, 1),  A(34, 18),
};

// What both schemes write into the first player's mapping.
constexpr SMappingRow kSchemeCommon[] = {
    B(0, 28), B(1, 31), B(3, 11), B(4, 12), B(5, 9),  B(6, 10), B(7, 4),  B(8, 5),
    A(11, 3), A(12, 2), B(17, 0), B(18, 7), B(20, 3), B(21, 1), B(22, 7), A(26, 4),
    A(27, 2), A(28, 3), B(29, 5), B(30, 2), B(31, 3), B(32, 6), B(33, 1),
};
// Controls 13, 14 and 34 are analog here but buttons in the alternative scheme, so the kind has to
// be written along with the index. Control 2 is in none of the scheme tables and keeps its default
// mapping.
constexpr SMappingRow kSchemeDefault[] = {
    A(9, 12), A(10, 11), A(13, 12), A(14, 12), A(15, 11), B(16, 8),
    B(19, 2), B(23, 2),  B(24, 11), B(25, 12), A(34, 18),
};
// The control pad moves and turns, B throttles; the stick mappings 9, 10 and
// 15 stay as they were.
constexpr SMappingRow kSchemeAlternative[] = {
    B(13, 1), B(14, 12), B(16, 0),  B(19, 8), B(23, 8),  B(24, 2), B(25, 2),
    B(34, 1), B(35, 11), B(36, 12), B(37, 9), B(38, 10), B(39, 9), B(40, 10),
};

// The row count is deduced from the array, so tables of different lengths share this loop.
// Controls without a row keep their mapping, which is what lets one table be laid over another.
template <size_t N>
void writeRows(SControlInstance& instance, const SMappingRow (&rows)[N]) {
    for (const SMappingRow& row : rows) {
        // The control number is the index, so mappings must already reach past the highest control
        // in the table; defaultControls() gives it that size.
        SControlMapping& m = instance.mappings[row.control];
        m.physicalIndex = row.index;
        m.kind = row.kind;
        m.invertSlot = -1;
    }
}

} // namespace

void CGame::defaultControls() {
    for (SControlInstance& instance : controlInstances) {
        // Resized to exactly one mapping a control.
        instance.mappings.n(eLogicalControlCount);
        // Clearing first leaves the controls without a row unmapped, instead of holding what the
        // alternative scheme may have written to them.
        for (SControlMapping& m : instance.mappings) m = {-1, kKindNone, -1};
        writeRows(instance, kDefaultMapping);
        for (uint8_t& flag : instance.invert) flag = 0;
    }
}

// Only the first player has schemes. The common rows and the rows of either scheme share no
// control, so the order of the two writes does not matter.
void CGame::changeWIIControls(bool defaultScheme) {
    SControlInstance& first = controlInstances[0];
    writeRows(first, kSchemeCommon);
    if (defaultScheme)
        writeRows(first, kSchemeDefault);
    else
        writeRows(first, kSchemeAlternative);
    usingDefaultController = defaultScheme;
}

// The result is never null: a player index outside 0 to 3 falls back to the first instance. An
// index of -1 becomes 4294967295 as unsigned and so fails the same test as 4.
SControlInstance* CGame::getLocalPlayerLogicalControls() {
    // An empty first hero slot reads the first player's controls.
    const CActor* hero = gHeroList[0];
    const uint32_t player = hero ? static_cast<uint32_t>(hero->getLocalPlayerIndex()) : 0u;
    return &controlInstances[player > 3 ? 0 : player];
}

// Players compare unsigned, so a negative player is above 3 too.
SController* CGame::getPlayerPhysicalController(int player) {
    if (static_cast<uint32_t>(player) > 3) return nullptr;
    return controlInstances[player].getPhysicalController();
}

// Returns -1 for a player outside 0 to 3. The test is against the four instances, not against the
// number of heroes present.
int CGame::getPlayerPhysicalControllerPort(int player) {
    if (static_cast<uint32_t>(player) > 3) return -1;
    return controlInstances[player].port;
}

void CGame::setPlayerPhysicalControllerPort(int player, int port) {
    if (static_cast<uint32_t>(player) > 3) return;
    controlInstances[player].port = port;
}

// Debounces the physical buttons first and the logical instances after them; instancesOnly leaves
// the physical controllers alone.
void CGame::debounceControls(bool instancesOnly) {
    if (!instancesOnly)
        for (SController& c : gController)
            for (int button = 0; button < SController::kButtons; ++button) c.debounceButton(button);
    // Both bounds are needed: instances of absent heroes are skipped, and a hero count above
    // kPlayers must not run past the array.
    for (int player = 0; player < gHeroCount && player < kPlayers; ++player)
        controlInstances[player].debounceAll();
}

void CGame::resetControls() {
    // A player's instance may have no physical controller, so each one is tested before its state
    // is reset.
    for (int player = 0; player < gHeroCount && player < kPlayers; ++player)
        if (SController* c = controlInstances[player].getPhysicalController()) c->resetState();
    if (gKey) gKey->clear();
    unbufferMouse();
}
