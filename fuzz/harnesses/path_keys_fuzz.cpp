// Fuzz harness body and seeds of the path key block.

#include "fuzz/harnesses/path_keys_fuzz.h"

#include <cmath>
#include <memory>

#include "actors/campath.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/reader_writer.h"
#include "entity/veska.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "fuzz/harnesses/level_fuzz.h"
#include "tools/formats/path_writers.h"

namespace testsupport {

namespace {

void registerPathClassesOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    const bool started = VeskaVirtualMachine::isInitialized();
    if (!started) VeskaVirtualMachine::init();
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    if (!gActorClassRegistry->findByClassName("CSplinePath")) CSplinePath::initClass(gActorClassRegistry);
    if (!gActorClassRegistry->findByClassName("CCameraPathActor"))
        CCameraPathActor::initClass(gActorClassRegistry);
    if (!started) VeskaVirtualMachine::kill();
}

} // namespace

int runPathKeysFuzzHarness(const uint8_t* data, size_t size) {
    registerPathClassesOnce();
    CInStreamMemory in(reinterpret_cast<const char*>(data), static_cast<int>(size));
    CReader reader(in);
    DynamicString error;
    // In the engine heap: a libFuzzer program's own stack lies above 4 GB.
    std::unique_ptr<CCameraPathActor> owned(new CCameraPathActor);
    CCameraPathActor& path = *owned;
    const bool ok = reader.beginBlock(nullptr, error) && path.readText(reader, error);
    if (path.getKeyCount() < 0 || path.getKeyCount() > 4096) return 1;
    if (!ok) return error.c_str()[0] == 0 ? 2 : 0;
    // Setting the path up moves its actor to the first key: a path beyond the
    // world would stop the game there, as a level holding it would. Such an
    // input ends here and the run goes on.
    if (!liesWithinWorld(path, 0.0f)) return 0;
    path.setupPath();
    if (path.getTimeTableCount() > 16 * path.getKeyCount()) return 3;
    const float total = path.getTotalTime();
    for (const float t : {-1.0f, 0.0f, 0.5f, total * 0.5f, total, total + 1.0f, NAN}) {
        CameraPathSKey key;
        path.wEval(t, &key);
        const float k = path.getKeyForTime(t);
        if (path.getKeyCount() > 0 && std::isfinite(k) && (k < 0.0f || k > path.getKeyCount() - 1)) return 4;
    }
    int key = 0;
    float param = 0.0f;
    path.findClosestTimeToPoint(CVector(1.0f, 2.0f, 3.0f), &key, &param);
    if (path.getKeyCount() > 0 && (key < 0 || key >= path.getKeyCount())) return 5;
    return 0;
}

std::vector<std::string> pathKeysSeedCorpus() {
    const std::vector<PathKeyText> keys = {
        {"Dock", "0, 0, 0", "0, 0, 0", "2", "3", "35", {}},
        {"Bend", "0, 0, 10", "90, 10, 5", "1.5", "2", "", {{"orientationFollowPath", "1"}}},
        {"Turn", "4, 1, 12", "", "0.5", "4", "", {{"tanIn", "1, 0, 0"}, {"tanOut", "0, 0, 3"}}},
        {"Pier", "5, 1, 20", "", "", "5", "50", {}}};
    return withDamage({
        pathActorBlockText({{"loopType", "2"}, {"orientInterpolation", "3"}}, keys),
        pathActorBlockText({}, keys, 2),
        pathActorBlockText({}, keys, -3),
        pathActorBlockText({}, {{"", "", "", "", "", "0", {}}}),
        pathActorBlockText({}, {}),
        pathActorBlockText({{"loopType", "1"}},
                           {{"", "0, 0, 0", "", "nan", "3", "", {}}, {"", "1, 1, 1", "", "", "3", "", {}}}),
        // A first key on the world's bound and one just beyond it, which would
        // move the path's actor out of the world.
        pathActorBlockText(
            {}, {{"", "0, 0, 32767", "", "3", "2", "", {}}, {"", "0, 0, 0", "", "3", "2", "", {}}}),
        pathActorBlockText(
            {}, {{"", "0, 0, 32768", "", "3", "2", "", {}}, {"", "0, 0, 0", "", "3", "2", "", {}}}),
        pathActorBlockText({}, {{"Far", "0, 0, 40000", "", "3", "2", "", {}}}),
        // A key far beyond any world: measuring its segments must not stall the set-up.
        pathActorBlockText({}, {{"", "0, 0, 0", "", "3", "2", "", {}},
                                {"Far", "0, 0, 2e17", "", "3", "2", "", {}},
                                {"", "5, 1, 20", "", "3", "2", "", {}}}),
    });
}

void writePathKeysSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "path_keys", pathKeysSeedCorpus());
}

} // namespace testsupport
