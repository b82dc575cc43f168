// The game base's global script functions and the script's material system.

#include "entity/game_base_globals.h"

#include <cstdio>
#include <cstring>

#include "animation/skeleton.h"
#include "core/strlist.h"
#include "core/vartable.h"
#include "entity/actor.h"
#include "entity/actor_group.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "render/material.h"
#include "render/waveform.h"

// Connects script calls to the game base, the animation cache, the tweak variable table and the
// material cache. Each exported function pairs a prototype string with a proxy, which unpacks the
// call's argument block through VeskaArgs and passes the values on. The two initClass methods
// register these pairs with the virtual machine. Scripts reach the material methods through this
// one exported object, which works on cached materials looked up by name. The proxies that use
// gGameBase test it first, so without a game base they do nothing or return an empty result.
CMaterialSystem gMaterialSystem;

namespace {

// The category of the tweak variables scripts insert.
constexpr const char* kScriptTweakCategory = "Veska";

// Loads the animation file and lets it go again: the cache keeps it.
bool cacheAnimationFile(const char* file, String& error) {
    // Warnings are collected because the loader asks for a list, but they are dropped here; only a
    // null result counts as failure.
    CStrList warnings;
    CSkeletalAnimationFile* animation = CSkeletalAnimationFileCache::load(file, error, warnings);
    if (!animation) return false;
    CSkeletalAnimationFileCache::removeReference(animation);
    return true;
}

} // namespace

void GameBaseGlobals_findActorByName_proxy(void* block) {
    VeskaArgs args(block);
    // The result slot is taken before the arguments are read, as in the other proxies that return
    // a value. VeskaArgs hands out arguments one after another, so the reads have to follow the
    // prototype's order.
    uint8_t* result = args.result();
    String& name = args.getString();
    VeskaArgs::setReference(result, gGameBase ? gGameBase->findActorByName(name.c_str()) : nullptr);
}

// Both prototypes take one string and return an actor reference, so the block can be passed on
// untouched and the two script functions give the same result.
void GameBaseGlobals_tryFindActorByName_proxy(void* block) {
    GameBaseGlobals_findActorByName_proxy(block);
}

void GameBaseGlobals_findActorsByWildcard_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CActorGroup* group = args.getReference<CActorGroup>();
    String& pattern = args.getString();
    // A null group finds nothing rather than writing through null.
    VeskaArgs::setInt(result,
                      group && gGameBase ? gGameBase->findActorsByWildcard(group, pattern.c_str()) : 0);
}

void GameBaseGlobals_findActorGroupByName_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    String& name = args.getString();
    // The value -1 stands for a missing game base as well as a name not found. The test on the
    // next line therefore also keeps gGameBase from being dereferenced when it is null. The script
    // receives a pointer into the actorGroups array itself, not a copy of the group.
    const int index = gGameBase ? gGameBase->findActorGroupByName(name.c_str()) : -1;
    VeskaArgs::setReference(result, index >= 0 ? &gGameBase->actorGroups[index] : nullptr);
}

void GameBaseGlobals_enableActorsInLevelSection_proxy(void* block) {
    VeskaArgs args(block);
    String& section = args.getString();
    const bool flag = args.getBool();
    if (gGameBase) gGameBase->enableActorsInLevelSection(section.c_str(), flag);
}

void GameBaseGlobals_cacheSkeletalAnimation_proxy(void* block) {
    VeskaArgs args(block);
    String& name = args.getString();
    FastString error;
    // A load failure reaches the script as an exception that carries the loader's message, with an
    // empty string in its place when there is none.
    if (!cacheAnimationFile(name.c_str(), error))
        VeskaVirtualMachine::nativeFunctionException(
            FastStringf("Error in cacheSkeletalAnimation_proxy: %s", error.c_str() ? error.c_str() : ""),
            eProcessTickNativeException);
}

void GameBaseGlobals_cacheSkeletalAnimationByName_proxy(void* block) {
    VeskaArgs args(block);
    String& name = args.getString();
    // Here the script names an animation rather than a file. The skeletons are searched for that
    // name, and the file recorded in the animation found is what gets cached.
    const CSkeletalAnimation* animation = CSkeletonCache::getSkeletalAnimation(name.c_str());
    if (!animation) {
        VeskaVirtualMachine::nativeFunctionException(
            FastStringf("cacheSkeletalAnimationByName: %s not found in any skeleton", name.c_str()),
            eProcessTickNativeException);
        // Without this return the code below would read fileName through a null animation.
        return;
    }
    FastString error;
    if (!cacheAnimationFile(animation->fileName, error))
        VeskaVirtualMachine::nativeFunctionException(
            FastStringf("cacheSkeletalAnimationByName: %s", animation->fileName.c_str()),
            eProcessTickNativeException);
}

// The letterbox follows the game base's letterbox mode, not scripts.
void GameBaseGlobals_letterbox_proxy(void*) {}
// This and pauseEditor stay in the export table, so scripts may call them, but the calls have no
// effect; the message given to pauseEditor is not read.
void GameBaseGlobals_snapProfile_proxy(void*) {}
void GameBaseGlobals_pauseEditor_proxy(void*) {}

void GameBaseGlobals_insertTweakVarInt_proxy(void* block) {
    VeskaArgs args(block);
    String& label = args.getString();
    int* variable = args.getReference<int>();
    // Each value is read in its own statement because C++ does not fix the order in which call
    // arguments are evaluated. Reading them inside the insertInt call could swap the minimum,
    // maximum and increment.
    const int minVal = args.getInt();
    const int maxVal = args.getInt();
    const int increment = args.getInt();
    gGVars->insertInt(kScriptTweakCategory, label.c_str(), variable, minVal, maxVal, increment);
}

void GameBaseGlobals_insertTweakVarFloat_proxy(void* block) {
    VeskaArgs args(block);
    String& label = args.getString();
    // The table receives the address of the script's own variable, not its value. The entry
    // therefore refers to script memory, and can be taken out by label with removeTweakVar or
    // together with the others by removeScriptTweakVars.
    float* variable = args.getReference<float>();
    const float minVal = args.getFloat();
    const float maxVal = args.getFloat();
    const float increment = args.getFloat();
    gGVars->insertFloat(kScriptTweakCategory, label.c_str(), variable, minVal, maxVal, increment);
}

void GameBaseGlobals_insertTweakVarBool_proxy(void* block) {
    VeskaArgs args(block);
    String& label = args.getString();
    bool* variable = args.getReference<bool>();
    gGVars->insert(kScriptTweakCategory, label.c_str(), variable);
}

void GameBaseGlobals_removeTweakVar_proxy(void* block) {
    VeskaArgs args(block);
    String& label = args.getString();
    gGVars->remove(kScriptTweakCategory, label.c_str());
}

void GameBaseGlobals_setLevelDescription_proxy(void* block) {
    VeskaArgs args(block);
    String& name = args.getString();
    // Text too long for levelDescription is cut to fit and still terminated, and a null string
    // becomes an empty one. The size comes from sizeof, which is right only while levelDescription
    // is an array and not a pointer.
    if (gGameBase)
        std::snprintf(gGameBase->levelDescription, sizeof(gGameBase->levelDescription), "%s",
                      name.c_str() ? name.c_str() : "");
}

void GameBaseGlobals_queueVideo_proxy(void* block) {
    VeskaArgs args(block);
    String& name = args.getString();
    if (gGameBase) gGameBase->queueVideo(name.c_str());
}

void GameBaseGlobals_veska_rollCredits_proxy(void*) {
    if (gGameBase) gGameBase->queueCredits();
}

void GameBaseGlobals_allowEnemyAttack_proxy(void* block) {
    VeskaArgs args(block);
    const bool flag = args.getBool();
    if (gGameBase) gGameBase->allowEnemyAttack = flag;
}

void GameBaseGlobals_allowHeroControls_proxy(void* block) {
    VeskaArgs args(block);
    const bool flag = args.getBool();
    // The game base stores the opposite sense: allowHeroControls(true) sets heroControlsDisabled
    // to false. The two neighbouring flags are stored as given.
    if (gGameBase) gGameBase->heroControlsDisabled = !flag;
}

void GameBaseGlobals_allowHeroDamage_proxy(void* block) {
    VeskaArgs args(block);
    const bool flag = args.getBool();
    if (gGameBase) gGameBase->allowHeroDamage = flag;
}

void GameBaseGlobals_beginCinemat_proxy(void* block) {
    VeskaArgs args(block);
    // The free function tests for a game base and discards the error text, so an unknown name or a
    // full active list raises no exception in the script.
    beginCinemat(args.getString().c_str());
}

void GameBaseGlobals_endCinemat_proxy(void* block) {
    VeskaArgs args(block);
    endCinemat(args.getString().c_str());
}

void GameBaseGlobals::initClass() {
    // The variable is exported by address, so scripts work on this very object.
    VeskaVirtualMachine::exportGlobalVariable("CMaterialSystem gMaterialSystem", &gMaterialSystem, nullptr,
                                              nullptr);
    initClass_IMPL();
}

void GameBaseGlobals::initClass_IMPL() {
    // Nothing checks a prototype against its proxy at compile time. When a parameter is added,
    // removed or moved, the string here and the reads in the proxy must change together.
    static const struct {
        const char* prototype;
        void (*proxy)(void*);
    } functions[] = {
        {"@CActor findActorByName(string actorName)", GameBaseGlobals_findActorByName_proxy},
        {"@CActor tryFindActorByName(string actorName)", GameBaseGlobals_tryFindActorByName_proxy},
        {"int findActorsByWildcard(@CActorGroup groupName, string wildcard)",
         GameBaseGlobals_findActorsByWildcard_proxy},
        {"@CActorGroup findActorGroupByName(string groupName)", GameBaseGlobals_findActorGroupByName_proxy},
        {"void enableActorsInLevelSection(string levelSection, bool flag)",
         GameBaseGlobals_enableActorsInLevelSection_proxy},
        {"void cacheSkeletalAnimation(string animationName)", GameBaseGlobals_cacheSkeletalAnimation_proxy},
        {"void cacheSkeletalAnimationByName(string animationName)",
         GameBaseGlobals_cacheSkeletalAnimationByName_proxy},
        {"void letterbox(bool flag)", GameBaseGlobals_letterbox_proxy},
        {"void snapProfile()", GameBaseGlobals_snapProfile_proxy},
        {"void pauseEditor(string msg)", GameBaseGlobals_pauseEditor_proxy},
        {"void insertTweakVarInt(string label, @int variablePtr, int minVal, int maxVal, int increment)",
         GameBaseGlobals_insertTweakVarInt_proxy},
        {"void insertTweakVarFloat(string label, @float variablePtr, float minVal, float maxVal, float "
         "increment)",
         GameBaseGlobals_insertTweakVarFloat_proxy},
        {"void insertTweakVarBool(string label, @bool variablePtr)",
         GameBaseGlobals_insertTweakVarBool_proxy},
        {"void removeTweakVar(string label)", GameBaseGlobals_removeTweakVar_proxy},
        {"void setLevelDescription(string name)", GameBaseGlobals_setLevelDescription_proxy},
        {"void queueVideo(string name)", GameBaseGlobals_queueVideo_proxy},
        {"void rollCredits()", GameBaseGlobals_veska_rollCredits_proxy},
        {"void allowEnemyAttack(bool flag)", GameBaseGlobals_allowEnemyAttack_proxy},
        {"void allowHeroControls(bool flag)", GameBaseGlobals_allowHeroControls_proxy},
        {"void allowHeroDamage(bool flag)", GameBaseGlobals_allowHeroDamage_proxy},
        {"void beginCinemat(string name)", GameBaseGlobals_beginCinemat_proxy},
        {"void endCinemat(string name)", GameBaseGlobals_endCinemat_proxy},
    };
    // The null class name makes these global functions; the material methods further down pass
    // their class name instead.
    for (const auto& f : functions) VeskaVirtualMachine::exportNativeFunction(nullptr, f.prototype, f.proxy);
}

void GameBaseGlobals::removeScriptTweakVars() {
    if (!gGVars) return;
    CGlobalVariable* variables = CGlobalVarTable::getVariables();
    // Walks the whole table rather than stopping at the first entry with a null variable, since
    // such entries are skipped and script variables may follow them.
    for (int i = 0; i < CGlobalVarTable::kMaxVariables; ++i) {
        CGlobalVariable& v = variables[i];
        if (v.variable && std::strcmp(v.category, kScriptTweakCategory) == 0) {
            // The label is copied first so that remove works from its own string and not from the
            // name held in the entry it is removing.
            const FastString label = v.name;
            gGVars->remove(kScriptTweakCategory, label.c_str());
        }
    }
}

// --- the material system -------------------------------------------------------------

void CMaterialSystem::setMaterialAnimation(const char* name, int slot, const SWaveformControl& wave) {
    FastString error;
    // The load takes a reference, which is given back by removeReference once the material is no
    // longer used. A material that fails to load is ignored, and its error text goes no further.
    CMaterial* material = CMaterialCache::loadByName(name, 0, error);
    if (!material) return;
    material->textureTransform.setTransformSlot(slot, wave);
    // The slam has to come after the slot is set, so that it acts on the new wave.
    material->textureTransform.slam();
    CMaterialCache::removeReference(material);
}

void CMaterialSystem::getMaterialAnimation(const char* name, int slot, SWaveformControl& wave) {
    FastString error;
    CMaterial* material = CMaterialCache::loadByName(name, 0, error);
    // On this early return wave is left untouched, so the caller keeps the values it passed in.
    if (!material) return;
    material->textureTransform.getTransformSlot(slot, wave);
    CMaterialCache::removeReference(material);
}

namespace {

// The arguments of both material methods; null after raising the exception.
CMaterialSystem* materialCall(VeskaArgs& args, const char* method, String*& name, int& slot,
                              SWaveformControl*& wave) {
    // The object comes out of the block before the named arguments, which then follow in prototype
    // order. The slot is an enum in the script prototype and is read as a plain int.
    CMaterialSystem* system = args.object<CMaterialSystem>();
    name = &args.getString();
    slot = args.getInt();
    wave = args.getReference<SWaveformControl>();
    // The test comes after all the reads, so name, slot and wave are set even when the object is
    // null. Callers declare them uninitialised and rely on this.
    if (!system) veskaNullObjectException("CMaterialSystem", method);
    return system;
}

} // namespace

void CMaterialSystem_setMaterialAnimation_proxy(void* block) {
    VeskaArgs args(block);
    String* name;
    int slot;
    SWaveformControl* wave;
    CMaterialSystem* system = materialCall(args, "setMaterialAnimation", name, slot, wave);
    // A null object has already raised an exception in materialCall, while a null wave just makes
    // the call do nothing. The test also guards the dereference of wave.
    if (system && wave) system->setMaterialAnimation(name->c_str(), slot, *wave);
}

void CMaterialSystem_getMaterialAnimation_proxy(void* block) {
    VeskaArgs args(block);
    String* name;
    int slot;
    SWaveformControl* wave;
    CMaterialSystem* system = materialCall(args, "getMaterialAnimation", name, slot, wave);
    // Here wave is the output: the method writes through the reference into the script's own
    // SWaveformControl.
    if (system && wave) system->getMaterialAnimation(name->c_str(), slot, *wave);
}

void CMaterialSystem::initClass() {
    // The class is exported before its methods, which refer to it by this same name.
    VeskaVirtualMachine::exportClass("CMaterialSystem", nullptr, -1);
    initClass_IMPL();
}

void CMaterialSystem::initClass_IMPL() {
    VeskaVirtualMachine::exportNativeFunction(
        "CMaterialSystem",
        "void setMaterialAnimation(string name, E2DTransformControllerSlot transformSlot, @SWaveformControl "
        "wave)",
        CMaterialSystem_setMaterialAnimation_proxy);
    VeskaVirtualMachine::exportNativeFunction(
        "CMaterialSystem",
        "void getMaterialAnimation(string name, E2DTransformControllerSlot transformSlot, @SWaveformControl "
        "wave)",
        CMaterialSystem_getMaterialAnimation_proxy);
}
