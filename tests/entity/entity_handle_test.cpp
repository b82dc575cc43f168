// Entity handles: slots and serials, reuse of freed slots, the serial wrap and
// the size of the table.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "entity/entity.h"
#include "sdk/host.h"

#include <memory>
#include <vector>

namespace entity_entity_handle_test {
namespace {

// Checks how entities take slots in one shared table and how a handle, which holds a slot and a
// serial, resolves back to its entity. Constructing an entity gives it both numbers; destroying or
// unregistering it releases the slot, and a handle kept from before then resolves to null because
// the serial no longer matches. The tests share the table's static state, so the one that moves
// the serial counter puts it back, and the one that fills the table runs in a child process.
class CHandleTestEntity : public CEntity {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
CEntityClassType CHandleTestEntity::registryEntry("CHandleTestEntity", nullptr, nullptr, 1,
                                                  &CEntity::registryEntry, sizeof(CHandleTestEntity));

using H = CEntityHandleBase;

// Slot 1 is the lowest an entity can hold, since 0 marks an unregistered one. An entity
// constructed before theGlobals at program start would take slot 1 and fail this test.
TEST(EntityHandleTest, TheGlobalEntityIsTheFirstRegistered) {
    EXPECT_EQ(theGlobals.handleSlot, 1);
    EXPECT_EQ(theGlobals.handleSerial, 1);
    EXPECT_EQ(CEntityHandle<CGlobalEntity>(&theGlobals).ptr(), &theGlobals);
    EXPECT_STREQ(theGlobals.getClassName(), "CGlobalEntity");
    EXPECT_EQ(CGlobalEntity::registryEntry.create, nullptr);
}

TEST(EntityHandleTest, AFreedSlotIsReusedWithANewSerial) {
    auto first = std::make_unique<CHandleTestEntity>();
    const CEntityHandle<CHandleTestEntity> old(first.get());
    EXPECT_EQ(old.ptr(), first.get());
    // Both numbers are copied now because reset() destroys the entity that holds them.
    const uint16_t slot = first->handleSlot;
    const uint16_t serial = first->handleSerial;
    first.reset();

    // The slot freed last is handed out first, so no other entity may be constructed between the
    // reset and this line.
    CHandleTestEntity second;
    EXPECT_EQ(second.handleSlot, slot);
    EXPECT_NE(second.handleSerial, serial);
    // The old handle names the slot that second now holds; the serial alone tells the two entities
    // apart.
    EXPECT_EQ(old.ptr(), nullptr);
    EXPECT_EQ(CEntityHandle<CHandleTestEntity>(&second).ptr(), &second);
    EXPECT_EQ(H::findLiveEntity(toAddr32(&second)), &second);
}

TEST(EntityHandleTest, NullAndOutOfRangeHandlesResolveToNull) {
    CHandleTestEntity live;
    // The handle starts out valid, so a null result below comes from the overwritten fields. The
    // last case keeps the live slot and spoils just the serial.
    H handle(&live);
    const struct {
        uint16_t slot, serial;
    } cases[] = {{0, live.handleSerial}, {8000, live.handleSerial}, {0xFFFF, 1}, {live.handleSlot, 0}};
    for (const auto& c : cases) {
        handle.slot = c.slot;
        handle.serial = c.serial;
        EXPECT_EQ(handle.ptr(), nullptr) << c.slot << " " << c.serial;
    }
    EXPECT_EQ(H(nullptr).ptr(), nullptr);
    EXPECT_EQ(CEntityHandle<CHandleTestEntity>().ptr(), nullptr);
}

TEST(EntityHandleTest, SerialsWrapFrom65535To1) {
    const uint16_t saved = H::sNextAvailableUniqueId;
    // last takes 65535 and the counter then steps to 1, passing over 0, the serial that the test
    // above expects to resolve to null.
    H::sNextAvailableUniqueId = 65535;
    CHandleTestEntity last;
    CHandleTestEntity wrapped;
    EXPECT_EQ(last.handleSerial, 65535);
    EXPECT_EQ(wrapped.handleSerial, 1);
    EXPECT_EQ(H(&wrapped).ptr(), &wrapped);
    // The counter belongs to the whole process, so later tests carry on from the saved value.
    H::sNextAvailableUniqueId = saved;
}

TEST(EntityHandleTest, UnregisteringTwiceChangesNothing) {
    CHandleTestEntity e;
    H::unregisterEntity(&e);
    // The head is read after the first release. A second release that pushed the slot again would
    // move it, and one slot could then go to two entities.
    const uint16_t head = H::sNextAvailableSlot;
    EXPECT_EQ(e.handleSlot, 0);
    H::unregisterEntity(&e); // and the destructor does it a third time
    EXPECT_EQ(H::sNextAvailableSlot, head);
    // An unregistered entity has slot 0, so a repeated release that did not stop early would write
    // to entry 0.
    EXPECT_EQ(H::sCollSlotEntries[0], 0xFFFFFFFFu);
}

TEST(EntityHandleTest, The8000thLiveEntityIsFatal) {
    // The statement runs in a child process, so the leaked entities and the fatal exit do not
    // touch this one. A clear low bit marks a live slot; counting those first allows for entities
    // that already exist, such as theGlobals. Exit code 1 means the last entity that should fit
    // got no slot, and 2 that the one beyond it was constructed without a fatal error.
    EXPECT_EXIT(
        {
            int live = 0;
            for (int s = 1; s < H::kMaxEntitySlotEntries; ++s) live += (H::sCollSlotEntries[s] & 1) == 0;
            std::vector<CHandleTestEntity*> made;
            while (live < H::kMaxEntitySlotEntries - 1) {
                // The loop stops at kMaxEntitySlotEntries - 1 live entities because slot 0 is not
                // available to them.
                made.push_back(new CHandleTestEntity);
                ++live;
            }
            if (!made.empty() && made.back()->handleSlot == 0) std::exit(1);
            new CHandleTestEntity;
            std::exit(2);
        },
        testing::ExitedWithCode(host::kExitFatal),
        testing::HasSubstr("Msg: Out of handle slots - increase kMaxEntitySlotEntries"));
}

} // namespace
} // namespace entity_entity_handle_test
