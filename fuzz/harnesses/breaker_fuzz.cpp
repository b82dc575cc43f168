// Fuzz harness body and seeds of the breaker record.

#include "fuzz/harnesses/breaker_fuzz.h"

#include <algorithm>
#include <cstdio>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "entity/gamesys.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/set_writers.h"
#include "world/portal.h"

namespace testsupport {

namespace {

// The rooms the records' references are checked against: two rooms, the first
// with three render and two collision parts, the second with none.
void makeRooms() {
    CPortalSet& set = *gPortalSet;
    set.unload();
    set.rooms.n(2);
    set.rooms[0].allocGeometryMemory(3, 2);
    std::snprintf(set.rooms[0].name, sizeof set.rooms[0].name, "dock");
    std::snprintf(set.rooms[1].name, sizeof set.rooms[1].name, "shore");
    for (int i = 0; i < 3; ++i) {
        const float x = 2.0f * static_cast<float>(i);
        set.rooms[0].renderParts[i].worldBox = {{x, 0, 0}, {x + 1, 1, 1}};
    }
}

SetBreaker seedBreaker() {
    SetBreaker b;
    b.name = "crate";
    b.breakSound = "crate_break";
    b.chunkSound = "crate_chunk";
    b.onGetHurt = "crate_onGetHurt";
    const int kinds[] = {1, 2, 3, 4, 4, 5, 6};
    for (int i = 0; i < 7; ++i) {
        SetBreakerPart p;
        p.kind = kinds[i];
        p.damageLevel = kinds[i] == 2 ? 1 : -1;
        p.position = {2.0f * static_cast<float>(i % 3), 0.5f, 0.5f};
        p.size = i == 4 ? SetVec{3, 1, 1} : SetVec{1, 1, 1};
        b.parts.push_back(p);
        b.refs.push_back({static_cast<int16_t>(i), 0, static_cast<int16_t>(i % 3), false});
    }
    b.refs.push_back({3, 0, 1, true});
    return b;
}

} // namespace

int runBreakerFuzzHarness(const uint8_t* data, size_t size) {
    if (!gScratchMemory) initScratchMemory();
    makeRooms();
    CPortalSet& set = *gPortalSet;
    set.breakers.n(1);
    CBreaker& breaker = set.breakers[0];
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    bool fatal = false;
    const bool ok = breaker.loadBinaryChecked(in, error, fatal);
    int status = 0;
    if (!ok && (!error.c_str() || !error.c_str()[0])) status = 1; // a failure always says why
    if (ok && fatal) status = 2;
    if (ok && status == 0) {
        // Whatever was read, the references stay inside the rooms.
        for (int i = 0; i < breaker.partRefCount && status == 0; ++i) {
            const SBreakerPartRef& r = breaker.partRefs[i];
            if (r.logicalPart < 0 || r.logicalPart >= breaker.logicalPartCount || r.room < 0 ||
                r.room >= set.rooms.count)
                status = 3;
        }
        if (status == 0) {
            breaker.resetState();
            // The breaker hands the record to its script event as a 32-bit
            // reference: it lives where the console's memory does, not on
            // this host thread's stack.
            static SDamageInfo info;
            info.reset();
            info.strength = breaker.properties.maxHitPoints * 0.3f;
            breaker.getHurt(info);
            // As die() hurts it, but with the record here rather than on this
            // host thread's stack (a console thread's stack is console memory).
            if (breaker.properties.onGetHurt.isEmpty()) {
                breaker.die();
            } else {
                info.reset();
                info.strength = std::max(breaker.properties.damageThreshold, breaker.properties.maxHitPoints);
                breaker.getHurt(info);
            }
            for (int frame = 0; frame < 10; ++frame) set.processChunks(1.0f / 30.0f);
            if (breaker.currentDamageLevel < 0 && breaker.damageLevelCount >= 0) status = 4;
            breaker.getHealthPct();
            int bytes = 0;
            breaker.getMemoryUsage(&bytes);
            breaker.resetState();
        }
    }
    set.resetChunks();
    set.breakers.n(0);
    return status;
}

std::vector<std::string> breakerSeedCorpus() {
    std::vector<std::string> files;
    const SetBreaker b = seedBreaker();
    files.push_back(buildBreakerRecord(b));
    files.push_back(buildBreakerRecord(SetBreaker{}));
    SetBreaker version = b;
    version.version = 12;
    files.push_back(buildBreakerRecord(version));
    SetBreaker properties = b;
    properties.propertiesVersion = 2;
    files.push_back(buildBreakerRecord(properties));
    SetBreaker event = b;
    event.eventVersion = 3;
    files.push_back(buildBreakerRecord(event));
    SetBreaker room = b;
    room.refs[0].room = 2;
    files.push_back(buildBreakerRecord(room));
    SetBreaker collision = b;
    collision.refs.back().part = 2;
    files.push_back(buildBreakerRecord(collision));
    SetBreaker name = b;
    name.name = std::string(32, 'n');
    files.push_back(buildBreakerRecord(name));
    SetBreaker count = b;
    count.partCountAdjust = 0x40000000;
    files.push_back(buildBreakerRecord(count));
    SetBreaker noHitPoints = b;
    noHitPoints.maxHitPoints = 0;
    files.push_back(buildBreakerRecord(noHitPoints));
    SetBreaker level = b;
    level.parts[1].damageLevel = 0x7FFFFFFF;
    files.push_back(buildBreakerRecord(level));
    files.push_back("");
    return withDamage(files);
}

void writeBreakerSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "breaker", breakerSeedCorpus());
}

} // namespace testsupport
