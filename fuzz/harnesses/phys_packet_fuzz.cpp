// Fuzz harness body and seeds of the physics objects' network packets.

#include "fuzz/harnesses/phys_packet_fuzz.h"

#include "core/qestring.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "fuzz/harnesses/fuzz_disc.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "physics/physics.h"
#include "physics/physics_object_base.h"
#include "physics/physics_object_def.h"
#include "physics/sweep.h"
#include "tools/formats/phys_writers.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace testsupport {

namespace {

enum EPacketKind : uint8_t { eDie = 0, eUpdate = 1, eGib = 2, eFactorySync = 3, eKindCount = 4 };

// Three boxes in a row; the last leaves as a chunk of the piece's definition.
std::string rowFile() {
    PhysDefinitionRecord piece;
    piece.name = "piece";
    piece.components = {{.type = 2, .hitPoints = 4}};
    piece.logicalParts = {
        {.type = 1, .componentIndex = 0, .mass = {.mass = 1, .inertia = {1, 0, 0, 0, 1, 0, 0, 0, 1}}}};
    piece.collisionParts = {{.logicalPartIndex = 0, .geom = {.kind = 1}}};
    piece.fullHitPoints = 4;
    piece.mass = {.mass = 1};
    PhysDefinitionRecord row;
    row.name = "row";
    for (int i = 0; i < 3; ++i) {
        row.components.push_back(
            {.type = i == 0 ? 1 : 2,
             .chunkDefinition = i == 2 ? "piece" : "",
             .hitPoints = 4,
             .neighbours = i == 0 ? std::vector<int32_t>{1} : std::vector<int32_t>{i - 1}});
        const float x = 2.0f * static_cast<float>(i);
        row.logicalParts.push_back(
            {.type = 1,
             .componentIndex = i,
             .mass = {.mass = 1, .centre = {x, 0, 0}, .inertia = {1, 0, 0, 0, 1, 0, 0, 0, 1}}});
        row.collisionParts.push_back({.logicalPartIndex = i, .geom = {.kind = 1, .centre = {x, 0, 0}}});
    }
    row.fullHitPoints = 12;
    row.mass = {.mass = 3};
    PhysFileSpec spec;
    spec.definitions = {piece, row};
    spec.properties = {PhysPropertiesRecord{.behaviourFlags = 0}};
    return buildPhysFile(spec);
}

// The object classes, registered once for the process.
void registerObjectClasses() {
    if (gActorClassRegistry->findByClassName("CPhysicsObject")) return;
    const bool started = !VeskaVirtualMachine::isInitialized();
    if (started) VeskaVirtualMachine::init();
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    CPhysicsObject::initClass(gActorClassRegistry);
    if (started) VeskaVirtualMachine::kill();
}

// The world one packet arrives in: the physics, a game base unless one is
// running, and the row's file in the cache; all of it goes with the scope.
struct PacketWorld {
    PacketWorld() {
        if (!gScratchMemory) initScratchMemory();
        registerObjectClasses();
        gSweepObjects->init();
        gSweepObjects->reset();
        gPhysics->init();
        if (!gGameBase) game = std::make_unique<CGameBase>();
        if (!mountFuzzDisc({{"physics\\row.phys2b", rowFile()}})) return;
        DynamicString error;
        CStrList warnings;
        file = getPhysicsFile("row", error, warnings);
    }
    ~PacketWorld() {
        // Whatever the packet made or left goes before the physics.
        while (CActor* a = gGameBase->actorListHead) {
            gGameBase->removeActorFromList(a);
            delete a;
        }
        resetPhysicsManager();
        gPhysics->kill();
        gSweepObjects->reset();
    }
    PacketWorld(const PacketWorld&) = delete;
    PacketWorld& operator=(const PacketWorld&) = delete;

    CPhysicsFile* file = nullptr;
    std::unique_ptr<CGameBase> game;
};

// The packet's payload from the input: cut to its size, padded with zeros.
void fill(void* payload, size_t payloadSize, const uint8_t* data, size_t size) {
    std::memset(payload, 0, payloadSize);
    std::memcpy(payload, data, std::min(size, payloadSize));
}

} // namespace

int runPhysPacketFuzzHarness(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    PacketWorld world;
    if (!world.file || world.file->definitions.count != 2) return 1;
    const int fileIndex = getPhysicsFileIndex(world.file);
    if (fileIndex < 0) return 2;

    // The object the packets name: its handle is the first one the input can
    // reach, slot and serial as the entity table gave them.
    auto* object = new CPhysicsObject;
    std::snprintf(object->name, sizeof object->name, "Row");
    object->definitionName = "";
    object->definition = &world.file->definitions[0];
    const CVector at(0, 10, 0);
    object->setPos(&at, nullptr);
    DynamicString error;
    CStrList warnings;
    if (!object->setup(error, warnings)) {
        delete object;
        return 3;
    }
    gGameBase->addActorToList(object);
    const int components = object->componentStatus.count;

    const uint8_t kind = data[0] % eKindCount;
    const uint8_t* payload = data + 1;
    const size_t payloadSize = size - 1;
    switch (kind) {
    case eDie: {
        CPacket_CPhysicsObjectBase_die packet;
        fill(&packet.object, sizeof packet.object, payload, payloadSize);
        packet.receive();
        break;
    }
    case eUpdate: {
        CPacket_CPhysicsObjectBase_update packet;
        fill(&packet.payload, sizeof packet.payload, payload, payloadSize);
        packet.receive();
        break;
    }
    case eGib: {
        CPacket_CPhysicsObjectBase_gibObject packet;
        fill(&packet.object, sizeof packet.object, payload, payloadSize);
        packet.receive();
        break;
    }
    default: {
        CPacket_ObjectFactorySync packet;
        fill(&packet.payload, sizeof packet.payload, payload, payloadSize);
        // A record naming a file or definition the cache does not hold stops
        // the program by design; every other record is received.
        const bool known = packet.payload.fileIndex == fileIndex && packet.payload.definitionIndex >= 0 &&
                           packet.payload.definitionIndex < world.file->definitions.count;
        if (known) packet.receive();
        break;
    }
    }

    return object->componentStatus.count == components ? 0 : 4;
}

std::vector<std::string> physPacketSeedCorpus() {
    // The object is the first entity the harness makes: its handle is slot 1's
    // first serial unless the table says otherwise, so the seeds carry both
    // the likely handle and others.
    auto packet = [](uint8_t kind, const void* payload, size_t n) {
        std::string s(1, static_cast<char>(kind));
        s.append(static_cast<const char*>(payload), n);
        return s;
    };
    std::vector<std::string> seeds;
    for (uint16_t slot : {1, 2, 7999, 8000}) {
        const uint16_t handle[2] = {slot, 1};
        seeds.push_back(packet(eDie, handle, sizeof handle));
        seeds.push_back(packet(eGib, handle, sizeof handle));
        CPacket_CPhysicsObjectBase_update::Payload update;
        update.object.slot = slot;
        update.object.serial = 1;
        update.count = slot == 1 ? 3 : 30000;
        for (int i = 0; i < CPacket_CPhysicsObjectBase_update::kMaxComponents; ++i) {
            update.attached[i] = static_cast<int16_t>(i % 2);
            update.hitPoints[i] = static_cast<float>(i);
        }
        update.recomputeMass = 1;
        seeds.push_back(packet(eUpdate, &update, sizeof update));
    }
    CPacket_ObjectFactorySync::Payload sync;
    sync.count = 1;
    sync.handle.slot = 40;
    sync.handle.serial = 3;
    sync.classHash = CEntityClassType::computeHash("CPhysicsObject");
    sync.fileIndex = 0;
    sync.definitionIndex = 1;
    sync.position[1] = 5;
    sync.parentHandle.slot = 1;
    sync.parentHandle.serial = 1;
    seeds.push_back(packet(eFactorySync, &sync, sizeof sync));
    // A record placing the object far outside the world (a number, but no
    // place an actor may stand): skipped, never a stop.
    sync.position[0] = 2.0e32f;
    seeds.push_back(packet(eFactorySync, &sync, sizeof sync));
    sync.position[0] = 0;
    sync.classHash = 12345;
    seeds.push_back(packet(eFactorySync, &sync, sizeof sync));
    return withDamage(seeds);
}

void writePhysPacketSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "phys_packet", physPacketSeedCorpus());
}

} // namespace testsupport
