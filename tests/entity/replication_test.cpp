// Property replication: sync and its dirty bits, histories, remote calls, the
// replication lock and packets from a peer of the other byte order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/dirmat.h"
#include "entity/actor.h"
#include "entity/entity.h"
#include "entity/entity_replication.h"
#include "sdk/host.h"
#include "fuzz/harnesses/entity_fixture.h"

#include <cstring>

namespace entity_replication_test {
namespace {

using P = CEntityProperty;

// Rows of every replicated kind, each with a history, and a remote call.
class CReplicated : public CEntity {
public:
    // Lets code that holds a plain CEntity find the rows of this class.
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;

    // The order of the calls sets the row numbers that the tests use as bare indices: i is 0, u 1,
    // f 2, v 3, a 4, h 5, b 6, rpc 7 and local 8. A row added in the middle shifts the later ones
    // and breaks those tests.
    static void initClass() {
        CEntityClassType& t = registryEntry;
// Each member given to ROW needs a field of the same name with History appended, since the macro
// pastes that name together to find the history's offset. The size is in bytes and must match the
// member.
#define ROW(kind, member, size)                                                                              \
    t.add(kind, #member, #member, ENTITY_MEMBER_OFFSET(CReplicated, member), true, size)                     \
        ->addNetworkData(ENTITY_MEMBER_OFFSET(CReplicated, member##History))
        ROW(P::eDataTypeInt, i, 4);
        ROW(P::eDataTypeUnsigned, u, 4);
        ROW(P::eDataTypeFloat, f, 4);
        ROW(P::eDataTypeVector, v, 12);
        ROW(P::eDataTypeEulerAngles, a, 12);
        ROW(P::eDataTypeHActor, h, 4);
        ROW(P::eDataTypeBool, b, 1);
#undef ROW
        // A remote call has no history to attach, so its replicated flag is set by hand.
        t.add(P::eDataTypeRPC, "rpc", "rpc", ENTITY_MEMBER_OFFSET(CReplicated, rpc), true, 8)
            ->setFlag(P::eFlagReplicated, true);
        // Neither a history nor the flag: this is row kRows, the one that sync must leave alone.
        t.add(P::eDataTypeInt, "local", "local", ENTITY_MEMBER_OFFSET(CReplicated, local), true, 4);
    }

    int32_t i = 0;
    uint32_t u = 0;
    float f = 0.0f;
    CVector v{0.0f, 0.0f, 0.0f};
    CEulerAngles a{0.0f, 0.0f, 0.0f};
    CEntityHandle<CActor> h;
    bool b = false;
    testsupport::CTestRPC rpc;
    int32_t local = 0;
    CNetHistoryOf<int32_t> iHistory;
    CNetHistoryOf<uint32_t> uHistory;
    CNetHistoryOf<float> fHistory;
    CNetHistoryOf<CVector> vHistory;
    CNetHistoryOf<CEulerAngles> aHistory;
    CNetHistoryOf<CEntityHandle<CActor>> hHistory;
    CNetHistoryOf<bool> bHistory;
};
CEntityClassType CReplicated::registryEntry("CReplicated", nullptr, nullptr, 1, &CEntity::registryEntry,
                                            sizeof(CReplicated));

class ReplicationTest : public testing::Test {
protected:
    // gtest runs this before each test, but the class registry lasts for the whole process, so the
    // static flag lets the registration and the adding of rows happen once.
    void SetUp() override {
        static bool registered = false;
        if (registered) return;
        registered = true;
        testsupport::registerTestEntityClasses();
        CReplicated::registryEntry.registerWithParent(gActorClassRegistry);
        CReplicated::initClass();
    }
    static constexpr int kRows = 8; // replicated rows; row 8 is not replicated
};

TEST_F(ReplicationTest, SyncSendsDirtyRowsIntoTheirHistories) {
    CReplicated e;
    e.i = 42;
    e.v = CVector(1, 2, 3);
    // Puts the present values into entry 0 without moving the index, which is why i and v are set
    // beforehand.
    e.initNetworkHistory();
    EXPECT_EQ(e.iHistory.currentIndex, 0);
    EXPECT_EQ(e.iHistory.entries[0], 42);
    EXPECT_EQ(e.vHistory.entries[0].z, 3.0f);

    e.i = 43;
    for (int row = 0; row < kRows; ++row) e.setDirtyBit(row, true);

    // A replica sends nothing and keeps its dirty bits.
    e.replicationRole = 1;
    e.sync(0.016f);
    for (int row = 0; row < kRows; ++row) EXPECT_TRUE(e.getDirtyBit(row)) << row;
    EXPECT_EQ(e.iHistory.currentIndex, 0);

    // In role 0 the send advances the index before it stores: 43 lands in entry 1, and 42 stays in
    // entry 0.
    e.replicationRole = 0;
    e.sync(0.016f);
    for (int row = 0; row < kRows; ++row) EXPECT_FALSE(e.getDirtyBit(row)) << row;
    EXPECT_EQ(e.iHistory.currentIndex, 1);
    EXPECT_EQ(e.iHistory.entries[1], 43);
    EXPECT_EQ(*static_cast<int32_t*>(e.iHistory.getCurrentHistory()), 43);
    // With entry 1 current, getHistory gives entry 0 while getCurrentHistory gives entry 1.
    EXPECT_EQ(e.iHistory.getHistory(), &e.iHistory.entries[0]);

    // Four sends come round to the first entry again.
    for (int n = 0; n < 3; ++n) {
        e.setDirtyBit(0, true);
        e.sync(0.016f);
    }
    // The index was 1 after the first send and went 2, 3, 0, so the ring has four entries.
    EXPECT_EQ(e.iHistory.currentIndex, 0);

    // Rows that are not replicated keep their dirty bit.
    e.setDirtyBit(kRows, true);
    e.sync(0.016f);
    EXPECT_TRUE(e.getDirtyBit(kRows));
}

// These stand outside the test because the lambdas below capture nothing.
int gSent;
float gSinceSent;
TEST_F(ReplicationTest, ReckoningAndSendFunctions) {
    CReplicated e;
    // Row 2 is f.
    CEntityProperty* row = CReplicated::registryEntry.getPropertyByIndex(2);
    // Its result decides whether the row is sent in this frame; here it says yes once more than
    // 0.05 seconds have built up.
    row->setNetReckoningFunction([](CEntity*, CEntityProperty*, float dt) {
        gSinceSent += dt;
        return gSinceSent > 0.05f;
    });
    // Takes the place of the usual send. The value arrives as an untyped pointer, so it is copied
    // out by size, and the timer restarts from 0.
    row->setNetSendFunction([](CEntity* entity, CEntityProperty*, void* value) {
        float f;
        std::memcpy(&f, value, 4);
        EXPECT_EQ(f, static_cast<CReplicated*>(entity)->f);
        gSent++;
        gSinceSent = 0.0f;
    });
    gSent = 0;
    gSinceSent = 0.0f;
    e.f = 2.5f;
    for (int frame = 0; frame < 8; ++frame) e.sync(0.02f);
    // The sums run 0.02, 0.04, 0.06: the third frame passes 0.05 and sends, the sixth does so
    // again, and the last two frames reach just 0.04.
    EXPECT_EQ(gSent, 2); // every third frame, whatever the dirty bit says
    // The row belongs to the class and not to this entity, so functions left here would still act
    // on row f in later tests.
    row->setNetReckoningFunction(nullptr);
    row->setNetSendFunction(nullptr);
}

TEST_F(ReplicationTest, ReceivedValuesAndRemoteCalls) {
    CReplicated e;
    CPacket_CEntityProperty packet;
    EXPECT_EQ(packet.index, -1);
    // Slot and serial together name the entity; the packet holds no pointer.
    packet.slot = e.handleSlot;
    packet.serial = e.handleSerial;
    packet.index = 3;
    const CVector sent(4, 5, 6);
    std::memcpy(packet.value, &sent, 12);
    packet.receive();
    // The received value goes into the next history entry, moving the index from 0 to 1.
    EXPECT_EQ(e.vHistory.currentIndex, 1);
    EXPECT_EQ(e.vHistory.entries[1].y, 5.0f);
    EXPECT_EQ(e.v.y, 0.0f); // the replica's interpolation applies it, not the packet

    // Row 7 is the remote call: it has no history and runs as soon as the packet is received, with
    // the eight bytes as its payload.
    packet.index = 7;
    std::memcpy(packet.value, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    packet.receive();
    EXPECT_EQ(e.rpc.executed, 1);
    EXPECT_EQ(e.rpc.payload[7], 8);

    // A packet for an entity that is gone is dropped.
    packet.serial = static_cast<uint16_t>(e.handleSerial + 1);
    // The slot is still in use but the serial differs by one, so the handle no longer matches and
    // the count of calls stays at 1.
    packet.receive();
    EXPECT_EQ(e.rpc.executed, 1);

    // The right serial has to be back first: with a stale one the packet would be dropped before
    // its index mattered.
    packet.serial = e.handleSerial;
    packet.index = 40;
    // The fatal stop ends the process, so gtest runs the statement in a child process.
    EXPECT_EXIT(packet.receive(), testing::ExitedWithCode(host::kExitFatal),
                testing::HasSubstr("Msg: CReplicated Property Index 40 Out of Bounds"));
}

TEST_F(ReplicationTest, APacketOfEveryKindFromAPeerOfTheOtherByteOrder) {
    CReplicated e;
    const uint32_t word = 0x11223344u;
    const uint32_t swapped = 0x44332211u;
    const struct {
        int row;
        int words; // words converted
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 0}, {6, 0}};
    for (const auto& c : cases) {
        CPacket_CEntityProperty packet;
        // The header is stored swapped, as a peer of the other byte order would send it, so
        // swapEndian has to bring it back to the host's values.
        packet.slot = __builtin_bswap16(e.handleSlot);
        packet.serial = __builtin_bswap16(e.handleSerial);
        packet.index = static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(c.row)));
        // Three words are filled for every row, so that a conversion reaching too far shows up
        // too: for row 0, word 0 must turn into 0x44332211 while words 1 and 2 stay 0x11223344.
        for (int w = 0; w < 3; ++w) std::memcpy(packet.value + 4 * w, &word, 4);
        // How much of the value is converted depends on the row's kind, and the row is found
        // through the entity, so the handle must be usable before the value is touched.
        packet.swapEndian();
        EXPECT_EQ(packet.slot, e.handleSlot);
        EXPECT_EQ(packet.serial, e.handleSerial);
        EXPECT_EQ(packet.index, c.row);
        for (int w = 0; w < 3; ++w) {
            uint32_t v;
            std::memcpy(&v, packet.value + 4 * w, 4);
            EXPECT_EQ(v, w < c.words ? swapped : word) << "row " << c.row << " word " << w;
        }
    }
    // A stale handle keeps its value as it came.
    CPacket_CEntityProperty stale;
    stale.slot = __builtin_bswap16(e.handleSlot);
    stale.serial = __builtin_bswap16(static_cast<uint16_t>(e.handleSerial + 1));
    // Zero reads the same in both orders and names row i, whose one word would be swapped for a
    // live entity; the stale serial alone keeps it unchanged.
    stale.index = 0;
    std::memcpy(stale.value, &word, 4);
    stale.swapEndian();
    uint32_t v;
    std::memcpy(&v, stale.value, 4);
    EXPECT_EQ(v, word);
}

TEST_F(ReplicationTest, ThePacketTypeAndItsSizes) {
    EXPECT_NE(CPacket_CEntityProperty::typeInfo.registered, 0u); // by CEntity::initClass
    EXPECT_STREQ(CPacket_CEntityProperty::typeInfo.name, "CPacket_CEntityProperty");
    EXPECT_EQ(CPacket_CEntityProperty::typeInfo.payloadSize, 520);
    EXPECT_EQ(CPacket_VeskaRPC::typeInfo.payloadSize, 516);
    CReplicated e;
    CPacket_CEntityProperty packet;
    const struct {
        int row;
        int size;
    } cases[] = {{0, 4}, {3, 12}, {5, 4}, {6, 1}, {7, 8}};
    for (const auto& c : cases) {
        packet.setup(&e, *CReplicated::registryEntry.getPropertyByIndex(c.row));
        // The 6 bytes are slot, serial and index at two bytes each, followed by just the bytes the
        // row needs: a vector gives 6 + 12 = 18.
        EXPECT_EQ(packet.payloadSize, 6 + c.size) << c.row;
    }
    CPacket_VeskaRPC fixed;
    fixed.setPayloadSize(10);
    // This packet type keeps its full size whatever is asked for.
    EXPECT_EQ(fixed.payloadSize, 516);
}

TEST(ReplicationLockTest, CountsNestedLocks) {
    // The count is shared by the whole process, so this also fails if a lock was left behind
    // earlier.
    EXPECT_EQ(CReplicationLock::lockCount, 0);
    {
        CReplicationLock outer;
        CReplicationLock inner;
        EXPECT_EQ(CReplicationLock::lockCount, 2);
    }
    // Both destructors have run at the closing brace, each taking back one count.
    EXPECT_EQ(CReplicationLock::lockCount, 0);
}

} // namespace
} // namespace entity_replication_test
