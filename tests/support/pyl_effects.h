// Effects for tests of the effects' users: each name loaded into the manager
// as a package chunk would be (a bare effect of the root alone, or the small
// spray), so that caching it needs no file.
#pragma once

#include "core/qestream_memory.h"
#include "core/strlist.h"
#include "particles/pyrelle.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/file_damage.h"
#include "tools/formats/pyl_particle_writers.h"
#include "tools/formats/pyl_writers.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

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

// The states of one of the game's effects that the tests of its owners go
// through: loaded like the others (which says nothing), or its file missing
// from the disc, cut to half, zeroed or with 16 bytes flipped (the owner names
// the effect and the reason in its set-up's warnings). In all but the first
// the owner goes on without the effect.
struct GameEffectState {
    const char* what;
    bool loaded;
    FileDamage damage;   // null: the file is not on the disc
    const char* warning; // what the owner's warnings say, "%s" the effect; null: nothing
    // The warning as the program writes it on stdout and in the event log,
    // its bytes that are not text escaped; null: as it is.
    const char* written;
};
inline constexpr GameEffectState kGameEffectStates[] = {
    {"loaded", true, nullptr, nullptr, nullptr},
    {"missing", false, nullptr, "Can't open '%s'", nullptr},
    {"cut to half", false, cutToHalf, "Effect '%s': Parse error. Next item is not a property. End of file",
     nullptr},
    // No line end in the first 2048 bytes.
    {"zeroed", false, zeroAll,
     "Effect '%s': Parse error. Next item is not a property. Line too long. 2048 characters allowed.",
     nullptr},
    // The flipped bytes start a tag, which the reader quotes.
    {"16 bytes flipped", false, flip16InTheMiddle,
     "Effect '%s': Parse error. Next item is not a property. Invalid character in tag "
     "(\x9C\x97\x96\x93\x9B\xBA\x99\x99\x9A\x9C\x8B\xB7\x9E\x91\x9B\x93"
     "e).",
     "Effect '%s': Parse error. Next item is not a property. Invalid character in tag "
     "(\\x9c\\x97\\x96\\x93\\x9b\\xba\\x99\\x99\\x9a\\x9c\\x8b\\xb7\\x9e\\x91\\x9b\\x93e)."},
};

// The sample disc's file of each game effect: the tinted spray.
inline std::string gameEffectFile() {
    return buildPylTintedSprayEffect(kGameEffectTint);
}

// Loads every game effect but `name`, which the state loads too, or puts on
// the disc as its file "fx\<name>" (or leaves off it) before mounting the
// disc again, so that caching it reads the file.
inline void putGameEffectAs(const GameEffectState& state, const char* name, TestDisc& disc) {
    gPyrelle->resetEffectCache();
    const std::string text = bareEffectText();
    for (const std::string& other : gameEffectNames())
        if (other != name) preloadEffect(other.c_str(), text);
    if (state.loaded) preloadEffect(name, text);
    if (state.damage) {
        std::string bytes = gameEffectFile();
        state.damage(bytes);
        disc.write((std::string("fx\\") + name).c_str(), bytes);
    } else {
        std::filesystem::remove(disc.root() + "/fx/" + name);
    }
    disc.mount();
}

// What an owner's warnings say of the effect in that state: nothing, or the
// one warning.
inline std::vector<std::string> gameEffectWarnings(const GameEffectState& state, const char* name) {
    if (!state.warning) return {};
    char text[256];
    std::snprintf(text, sizeof text, state.warning, name);
    return {text};
}

// The same, as the program writes it on stdout and in the event log.
inline std::string gameEffectWrittenWarning(const GameEffectState& state, const char* name) {
    char text[256];
    std::snprintf(text, sizeof text, state.written ? state.written : state.warning, name);
    return text;
}

// The warnings of the list that name an effect file, in order, with any
// prefix a set-up put before them.
inline std::vector<std::string> effectWarnings(const CStrList& warnings) {
    std::vector<std::string> named;
    for (int i = 0; i < warnings.count; ++i)
        if (std::strstr(warnings.get(i), ".pyl'")) named.push_back(warnings.get(i));
    return named;
}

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
