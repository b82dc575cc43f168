// Fuzz harness body and seeds of a level of the game's own classes.

#include "fuzz/harnesses/game_level_fuzz.h"

#include "animation/skeleton.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "entity/actor.h"
#include "entity/entity.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "fuzz/harnesses/fuzz_disc.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "fuzz/harnesses/level_fuzz.h"
#include "game/game.h"
#include "game/game_main.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "render/wiirend.h"
#include "sdk/vi.h"
#include "tools/formats/boat_writers.h"
#include "tools/formats/boot_files.h"
#include "tools/formats/frontend_writers.h"
#include "tools/formats/level_writers.h"
#include "tools/formats/skeletal_writers.h"
#include "tools/formats/tackle_writers.h"

namespace testsupport {

namespace {

// The start-up a level's actors need, once a process: the disc of the rigs the
// seeds' actors name, the renderer, the scratch stack, the script machine, the
// physics and every class of the main program.
bool startUp() {
    static int started = -1;
    if (started >= 0) return started == 1;
    started = 0;
    std::vector<std::pair<std::string, std::string>> files;
    const TackleModelOptions sampleTackle{
        .rod = "RODS\\SAMPLE_ROD.dfm", .reel = "REELS\\SAMPLE_REEL.smf", .lure = ""};
    for (auto rig : {anglerRigFiles(), tackleModelFiles(sampleTackle), boatRigFiles(), lakePropModelFiles(),
                     fishRigFiles(), fishRigFiles({.baseName = "Walleye"}), stockMaterialFiles()})
        files.insert(files.end(), rig.begin(), rig.end());
    if (!mountFuzzDisc(files)) return false;
    VIInit();
    setupScreen();
    CMini3D::init();
    DynamicString error;
    if (!CMini3D::setAcceleration(error)) return false;
    if (!slotList) initTexture(2048);
    initSkeletalSystem();
    if (!gScratchMemory) initScratchMemory();
    if (!VeskaVirtualMachine::isInitialized()) VeskaVirtualMachine::init();
    gSweepObjects->init();
    gPhysics->init();
    // Registered once a run: a test before may have done it.
    if (!gActorClassRegistry->findByClassName("CAngler")) registerClasses();
    started = 1;
    return true;
}

} // namespace

int runGameLevelFuzzHarness(const uint8_t* data, size_t size, LevelOutcome* outcome) {
    if (!startUp()) return 10;
    const int status = loadLevelAndUnload(*gGame, data, size, true, outcome);
    // Each input is a level of its own, so the caches are reset after it as
    // the game's level change resets them. Texture slots are never reused
    // while the table lives (a texture that fails to load keeps its slot), so
    // without the reset every input's textures would pile up until the table
    // is full, which stops the program.
    gGame->resetCaches();
    return status;
}

std::vector<std::string> gameLevelFuzzSeedCorpus() {
    // The test lake: the hero angler with his rod, the boat at its entry node,
    // the props, a bass by its territory and a spawner keeping walleye.
    LevelText lake;
    lake.setFilename = "testlake";
    lake.actors = {
        {"Angler",
         "CAngler",
         {{"pos", "190, 1, 0"}, {"modelInstance", "Angler_cau_m.dfm"}, {"carried_actor_0", "Rod"}}},
        {"Rod", "CFishingRod", {{"pos", "190, 4, 0"}}},
        {"VehicleEntryNode1", "CVehicleEntryNode", {{"pos", "190, 1, 0"}, {"m_entryRadius", "145"}}},
        {"Boat1", "CBoat", {{"pos", "50, 0, 0"}, {"orient", "-90, 0, 0"}, {"m_bPlayerOwned", "1"}}},
        {"Buoy1", "CBuoy", {{"pos", "30, 0, -30"}, {"modelInstance", kBuoyModelName}}},
        {"SnagVol1", "CSnagVol", {{"pos", "-24, -8, 26"}, {"size", "5, 14, 5"}}},
        {"Weeds1", "CGrass", {{"pos", "-30, 0, -40"}, {"size", "12, 10, 12"}, {"pieceCount", "12"}}},
        {"Drifter1", "CDrifter", {{"pos", "20, 0, 35"}}},
        {"Territory1", "CTerritoryNode", {{"pos", "10, -3, 0"}, {"radius", "20"}}},
        {"Bass1", "CLMBass", {{"pos", "10, -3, 0"}}},
        {"Territory2", "CTerritoryNode", {{"pos", "-45, -4, -45"}, {"radius", "12"}}},
        {"Spawner2",
         "CFishSpawner",
         {{"pos", "-45, -4, -45"},
          {"FishClass", "9"},
          {"numSpawnsBeforeStop", "2"},
          {"m_initSpawnCount", "2"},
          {"m_hTerritoryNode", "Territory2"}}},
    };
    lake.heroes = {{"hero_0", "Angler"}};
    lake.groups = {{"Fish", {"Bass1", "Spawner2"}}};

    // The front end: its hero is a path point.
    LevelText frontEnd;
    frontEnd.setFilename = "mainmenu";
    frontEnd.actors = {{"HeroPoint", "CPathPoint", {{"type", "1"}}}};
    frontEnd.heroes = {{"hero_0", "HeroPoint"}};

    // Every other placeable class of the game, with no properties of its own.
    LevelText others;
    others.actors = {
        {"Box", "CBoxActor", {}},
        {"Sound", "CSoundActor", {}},
        {"Eel", "CEel", {}},
        {"Pike", "CNorthern_Pike", {}},
        {"Node", "CAINode", {}},
        {"AiPath", "CAiSplinePath", {}},
        aiNodeActor("Bench", {{"idleTime", "2.5"}, {"filterBaseName", "A*,B*"}}, {{"sit"}, {"wave", "yawn"}}),

        {"Meter", "CCastingPowerIndicator", {}},
        {"Wall",
         "CBarrier",
         {{"size", "10, 4, 2"},
          {"filterIgnoredClasses", "CFish|CAngler"},
          {"filterBaseName", "Crate*"},
          {"ignoreHeroes", "1"},
          {"pushCamera", "1"}}},
        {"Mark", "CWayPoint", {{"pos", "3, 1, -4"}}},
        {"Log",
         "CProp",
         {{"modelInstance", "NATURAL\\BEACHWOOD_A.smf"}, {"useCollisionParts", "1"}, {"propFlags", "7"}}},
        {"Swing",
         "CBoxActor",
         {{"anchorType", "1"},
          {"bAnchorPos", "0, 1, 0"},
          {"anchorJointData.type", "3"},
          {"anchorJointData.axis", "0, 0, 1"},
          {"anchorJointData.loStop", "-45"},
          {"anchorJointData.hiStop", "45"},
          {"anchorJointData.stopERP", "0.5"},
          {"anchorJointData.stopCFM", "0.1"},
          {"impactSfxFilename", "thud"}}}};
    // The engine's trigger, emitter and wind source with their own properties,
    // the emitter's older sound tag among them.
    LevelText engineActors;
    engineActors.actors = {
        {"Walker1", "CAINode", {{"pos", "1, 0, 0"}}},
        {"Trigger1",
         "CTrigger",
         {{"pos", "0, 0, 0"},
          {"shape", "1"},
          {"triggerSize", "10, 10, 4"},
          {"allowedActorClasses", "CActor & !CTrigger"},
          {"filterBaseName", "W?lker*"},
          {"filterHeroExclusive", "0"},
          {"damageTypes", "10"},
          {"maxHitPoints", "50"},
          {"activationType", "4"},
          {"oneShot", "1"},
          {"onEventPeriod", "2"},
          {"playerFocusDistance", "6"}}},
        {"Emitter1",
         "CEmitter",
         {{"pos", "3, 1, 0"},
          {"emitterActiveType", "1"},
          {"minEmitTime", "0.5"},
          {"maxEmitTime", "1"},
          {"minWaitTime", "0.25"},
          {"addGlow", "1"},
          {"glowRadius", "2"},
          {"shouldFlicker", "1"},
          {"flickerAmount", "20"},
          {"startColor", "4286611584"},
          {"wavName", "birds/loop"}}},
        {"Wind1",
         "CWindActor",
         {{"pos", "-5, 0, 0"},
          {"orient", "90, 0, 0"},
          {"triggerSize", "4, 6, 2"},
          {"heading", "45"},
          {"pitch", "-10"},
          {"magMax", "3"},
          {"magMin", "1"}}},
    };
    // An AI node whose animation block stops early: the level is refused.
    LevelText cutNode;
    cutNode.actors = {aiNodeActor("CutBench", {}, {{"sit"}}, false)};
    // What a short run found: the hero angler's rod, or the bass, listed
    // before him, so that the unload deletes the rod while he still holds it
    // and the bass reaches for the rod's casting game.
    const std::string rodFirst = "<actor-list>Rod=CFishingRod\ne=CLMBass\nAngler=CAngler\n</actor-list>"
                                 "<actors><Angler>carried_actor_0=Rod\n</Angler></actors>"
                                 "<list-of-heros>hero_0=Angler\n</list-of-heros>\n";
    const std::string bassFirst = "<actor-list>e=CLMBass\nRod=CFishingRod\nAngler=CAngler\n</actor-list>"
                                  "<actors><Angler>carried_actor_0=Rod\n</Angler></actors>"
                                  "<list-of-heros>hero_0=Angler\n</list-of-heros>\n";
    // What a longer run found: the hero far beyond the world, where setting
    // him up would move his rod into his hand, which stops the game.
    LevelText farHero;
    farHero.actors = {{"Angler", "CAngler", {{"pos", "1.9e22, 1, 0"}, {"carried_actor_0", "Rod"}}},
                      {"Rod", "CFishingRod", {}}};
    farHero.heroes = {{"hero_0", "Angler"}};
    // Two anglers carrying one rod, whose set-up stops the game when the
    // second picks the rod up.
    LevelText twoCarriers;
    twoCarriers.actors = {{"A", "CAngler", {{"carried_actor_0", "Rod"}}},
                          {"B", "CAngler", {{"carried_actor_0", "Rod"}}},
                          {"Rod", "CFishingRod", {}}};
    // The game's tests expect each of these, in this order, to be set up, read
    // or refused as it is made to be.
    return withDamage({buildLevelText(lake), buildLevelText(frontEnd), buildLevelText(others),
                       buildLevelText(cutNode), buildLevelText(engineActors),
                       // The sample front end (the menu hero, the main menu, the lake
                       // chooser, the profile stations and the contest chooser) and the
                       // store's, the garage's and the trophy room's levels.
                       buildLevelText(sampleFrontEndLevel()), buildLevelText(sampleStoreLevel()),
                       buildLevelText(sampleGarageLevel()), buildLevelText(sampleAquariumLevel()), rodFirst,
                       bassFirst, buildLevelText(farHero), buildLevelText(twoCarriers)});
}

void writeGameLevelFuzzSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "game_level", gameLevelFuzzSeedCorpus());
}

} // namespace testsupport
