// Effects for tests of the effects' users: each name loaded into the manager
// as a package chunk would be (a bare effect of the root alone, or the small
// spray), so that caching it needs no file.
#pragma once

#include "core/qestream_memory.h"
#include "particles/pyrelle.h"
#include "tools/formats/pyl_particle_writers.h"
#include "tools/formats/pyl_writers.h"

#include <initializer_list>
#include <string>

namespace testsupport {

inline std::string bareEffectText() {
    PylEffect e;
    e.root.name = "root";
    return buildPylEffect(e);
}

inline void preloadEffect(const char* name, const std::string& text) {
    CInStreamMemory chunk(text.data(), static_cast<int>(text.size()));
    packageHandler__pyl(0, name, chunk);
}

// Empties the manager (instances and cache), then loads each name.
inline void preloadEffects(std::initializer_list<const char*> names) {
    gPyrelle->resetEffectCache();
    const std::string text = bareEffectText();
    for (const char* name : names) preloadEffect(name, text);
}

// Empties the manager, then loads every effect the game's actors cache.
inline void preloadGameEffects() {
    gPyrelle->resetEffectCache();
    const std::string text = bareEffectText();
    for (const std::string& name : gameEffectNames()) preloadEffect(name.c_str(), text);
}

// A fixture's member: the game's effects loaded for the test, the manager
// emptied after it, so that no later test finds them packaged but uncached.
struct GameEffectsForTest {
    GameEffectsForTest() { preloadGameEffects(); }
    ~GameEffectsForTest() { gPyrelle->resetEffectCache(); }
    GameEffectsForTest(const GameEffectsForTest&) = delete;
    GameEffectsForTest& operator=(const GameEffectsForTest&) = delete;
};

// The instance of a handle, or null.
inline const CEffectInstance* effectInstance(int handle) {
    return gPyrelle->getEffectInstanceFromHandle(handle);
}

// Instances in the manager's pool, whatever their state.
inline int liveEffectCount() {
    int n = 0;
    for (CEffectInstance* i = gPyrelle->getNewestInstance(); i; i = CPyrelle::getOlderInstance(i)) ++n;
    return n;
}

} // namespace testsupport
