// The network layer: start-up, the session bookkeeping without a transport, the
// host list's limit and the packet types.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/mathutil.h"
#include "core/strutil.h"
#include "platform/job_queue.h"
#include "platform/net_packet.h"
#include "platform/qelnetwork.h"
#include "platform/qelsock.h"
#include "sdk/host.h"

#include <cstring>

namespace platform_network_test {
namespace {

// A network object of its own per test; the global one stays as it started.
class NetworkTest : public testing::Test {
protected:
    // The order matters: gNetwork must point to the test's object before any start-up code runs,
    // and the sockets and job queue come up before the network that is built on them. TearDown
    // goes the opposite way.
    void SetUp() override {
        saved = gNetwork;
        gNetwork = &net;
        initSockets();
        CJobQueue::init();
        net.init();
    }
    void TearDown() override {
        net.kill();
        CJobQueue::kill();
        killSockets();
        gNetwork = saved;
        // The session list is global and outlives the network object, so sessions found by one
        // test would otherwise be counted in the next.
        gSessionList->count = 0;
    }
    CQELNetwork net;
    CQELNetwork* saved = nullptr;
};

TEST_F(NetworkTest, StartsAsASessionOfOne) {
    const CPacketTypeInfo* types[] = {
        &CPacket_FindLocalSession::typeInfo,         &CPacket_LocalSessionFound::typeInfo,
        &CPacket_JoinLocalSession::typeInfo,         &CPacket_LocalSessionAddPlayer::typeInfo,
        &CPacket_LocalSessionRemovePlayer::typeInfo, &CPacket_BeginSession::typeInfo,
    };
    for (const CPacketTypeInfo* t : types) {
        EXPECT_NE(t->registered, 0u) << t->name;
        // The hash ignores case and keeps only the low 16 bits of the name's hash.
        EXPECT_EQ(t->hash, static_cast<uint16_t>(computeStringHashIgnoreCase(t->name, 0))) << t->name;
        EXPECT_EQ(t->value, 1) << t->name;
    }
    EXPECT_EQ(CPacket_BeginSession::typeInfo.payloadSize, 64);
    EXPECT_EQ(gNetApplicationId, computeStringHashIgnoreCase("May  9 2009 11:08:41", 0));
    EXPECT_EQ(net.hostCount, 1);
    EXPECT_GE(net.hosts[0].playerId, 0);
    EXPECT_STREQ(net.hosts[0].getDisplayname(), "NetHost");
    EXPECT_EQ(net.ownHostIndex, -1);
    EXPECT_FALSE(gMultiplayer);
    // Without multiplayer the machine is its own master. With it switched on, mastership has to
    // come from creating a session. The flag is global and TearDown does not reset it, so the test
    // does.
    EXPECT_TRUE(net.isSessionMaster());
    gMultiplayer = true;
    EXPECT_FALSE(net.isSessionMaster());
    net.createLocalSession();
    EXPECT_TRUE(net.isSessionMaster());
    gMultiplayer = false;
}

TEST_F(NetworkTest, ASearchFindsNothing) {
    gRandomNumber = 1234;
    uint32_t expected = 1234;
    net.findLocalSessions();
    for (int i = 0; i < 8; ++i) {
        // Each nonce byte is the low byte of one generator step; from seed 1234 the first is 0xA3.
        // The eight bytes identify the search, so only answers to it are taken.
        expected = (expected * 1103515245u + 12345u) & 0x7FFFFFFFu;
        EXPECT_EQ(gSessionList->nonce[i], static_cast<uint8_t>(expected)) << i;
    }
    EXPECT_EQ(net.sessionState, 1);
    EXPECT_EQ(net.ownHostIndex, -1);
    char buffer[16];
    for (int frame = 0; frame < 100; ++frame) {
        net.poll();
        EXPECT_EQ(net.recv(buffer, sizeof(buffer), nullptr), 0);
    }
    EXPECT_EQ(net.send(buffer, sizeof(buffer), nullptr), 0);
    EXPECT_EQ(gSessionList->count, 0);
    EXPECT_FALSE(net.readyToBeginSession());

    // An answer carrying the search's nonce would add its session.
    CPacket_LocalSessionFound found;
    std::memcpy(found.nonce, gSessionList->nonce, 8);
    found.receive();
    EXPECT_EQ(gSessionList->count, 1);
    // With one bit changed the answer belongs to some other search, and the count stays at 1.
    found.nonce[0] ^= 1;
    found.receive();
    EXPECT_EQ(gSessionList->count, 1);
}

TEST_F(NetworkTest, SessionStates) {
    EXPECT_FALSE(net.beginSession());
    net.createLocalSession();
    EXPECT_EQ(net.sessionState, 6);
    net.addHost(CNetHost());
    EXPECT_TRUE(net.beginSession());
    EXPECT_EQ(net.sessionState, 7);
    EXPECT_EQ(net.sessionPlayerIds[1], net.hosts[1].playerId);

    CQELNetwork joining;
    // Packets act on the network that gNetwork points to, so it has to be switched for receive()
    // to reach this object. It is set back at the end because the object dies with the test body.
    gNetwork = &joining;
    joining.joinLocalSession(SLocalSessionInfo{});
    EXPECT_EQ(joining.sessionState, 4);
    EXPECT_EQ(joining.ownHostIndex, 0);
    CPacket_BeginSession begin;
    begin.playerIds[0] = 77;
    begin.receive(); // only a non-master takes the ids
    EXPECT_EQ(joining.sessionState, 4);
    // Host index 0 made this side the master, which ignored the packet; any other place in the
    // list makes it a guest that accepts the ids.
    joining.ownHostIndex = 1;
    begin.receive();
    EXPECT_TRUE(joining.readyToBeginSession());
    EXPECT_EQ(joining.sessionPlayerIds[0], 77);
    joining.killConnections();
    EXPECT_EQ(joining.hostCount, 0);
    gNetwork = &net;
}

// The list is filled to its limit first. The fatal call runs in a child process, so the parent's
// list stays as it was.
TEST_F(NetworkTest, TheSeventeenthHostIsFatal) {
    while (net.hostCount < CNetwork::kMaxHosts) net.addHost(CNetHost());
    CNetHost named;
    named.playerId = 500;
    EXPECT_EXIT(net.addHost(named), testing::ExitedWithCode(host::kExitFatal),
                testing::HasSubstr("Msg: Host list Full"));
}

// This packet type has a fixed size, so the request for 8 is ignored and 64 remains. The three
// sends at the end check that they return without a transport.
TEST_F(NetworkTest, PayloadSizesAreSetOnlyForVariableTypes) {
    CPacket_BeginSession begin;
    begin.setPayloadSize(8);
    EXPECT_EQ(begin.payloadSize, 64);
    CPacket_LocalSessionAddPlayer add;
    add.playerId = 0x01020304;
    add.swapEndian();
    EXPECT_EQ(add.playerId, 0x04030201);
    add.broadcast();
    add.sendToAllRemote();
    add.sendTo(&net.hosts[0]);
}

} // namespace
} // namespace platform_network_test
