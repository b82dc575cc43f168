// The game base as scripts see it: global functions over the level's actors,
// groups, sections, cinematics, movies and tweak variables, and the material
// system through which scripts animate material textures.
#pragma once

struct SWaveformControl;

class GameBaseGlobals {
public:
    // Exports "CMaterialSystem gMaterialSystem" and the global functions.
    static void initClass();
    static void initClass_IMPL();
    // Drops every tweak variable that scripts inserted: they point into
    // script memory, which goes with the level's programs.
    static void removeScriptTweakVars();
};

// Scripts read and replace the controllers of a material's texture transform.
class CMaterialSystem {
public:
    static void initClass();
    static void initClass_IMPL();

    // A material that does not load changes nothing; a slot outside 0 to 5
    // copies nothing (the transform is still recomputed after a set).
    void setMaterialAnimation(const char* name, int slot, const SWaveformControl& wave);
    void getMaterialAnimation(const char* name, int slot, SWaveformControl& wave);
};

extern CMaterialSystem gMaterialSystem;
