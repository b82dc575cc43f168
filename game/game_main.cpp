// The main program: the start-up sequence, the start-up screens, the class
// registration, the level loop and the shutdown.

#include "game/game.h"
#include "game/map_object.h"

#include "actors/barrier.h"
#include "actors/boxactor.h"
#include "angler/Angler.h"
#include "angler/CastingPowerIndicator.h"
#include "angler/boat.h"
#include "angler/buoy.h"
#include "angler/fishing_reel.h"
#include "angler/fishing_rod.h"
#include "angler/line.h"
#include "angler/lure.h"
#include "angler/vehicle.h"
#include "angler/vehicle_entry_node.h"
#include "animation/skeleton_modelinstance.h"
#include "actors/campath.h"
#include "actors/platfrm.h"
#include "frontend/CMS_BCreateProfile.h"
#include "frontend/CMS_BLevelSelect.h"
#include "frontend/CMS_BLoadDeleteProfile.h"
#include "frontend/CMS_BMainMenu.h"
#include "frontend/CMS_BMiniGameSelect.h"
#include "frontend/CMS_BOrvanta.h"
#include "frontend/CMS_BOrvanta_Equipment.h"
#include "frontend/CMS_BProfiles.h"
#include "frontend/CMS_BStart.h"
#include "frontend/CMenuCameraPath.h"
#include "frontend/CMenuCameraPoint.h"
#include "frontend/CMenuHero.h"
#include "frontend/CMenuStation_Aquarium.h"
#include "frontend/CMenuStation_BoatMotors.h"
#include "frontend/CMenuStation_Garage.h"
#include "actors/mirror_gizmo.h"
#include "actors/rtt_gizmo.h"
#include "actors/prop.h"
#include "actors/litebulb.h"
#include "actors/sign.h"
#include "actors/spinner.h"
#include "characters/ai_spline_path.h"
#include "characters/Alligator.h"
#include "characters/Animal.h"
#include "characters/Mallard.h"
#include "characters/ainode.h"
#include "characters/character.h"
#include "characters/human.h"
#include "fish/Fish.h"
#include "fish/Black_Crappie.h"
#include "fish/Catfish.h"
#include "fish/Eel.h"
#include "fish/LMBass.h"
#include "fish/Musky.h"
#include "fish/Northern_Pike.h"
#include "fish/SMBass.h"
#include "fish/Spotted_Bass.h"
#include "fish/Striped_Bass.h"
#include "fish/Sunfish.h"
#include "fish/Trout.h"
#include "fish/Walleye.h"
#include "fish/White_Crappie.h"
#include "fish/drifter.h"
#include "fish/grass.h"
#include "fish/snagvol.h"
#include "core/strlist.h"
#include "core/newmsg.h"
#include "core/pod.h"
#include "core/dosio.h"
#include "core/qestream.h"
#include "core/run.h"
#include "core/timefact.h"
#include "core/strutil.h"
#include "core/vartable.h"
#include "entity/VeskaInputEvents.h"
#include "entity/VeskaList.h"
#include "entity/actor.h"
#include "entity/actor_group.h"
#include "entity/cinemat_stream.h"
#include "entity/entity.h"
#include "entity/game_base_globals.h"
#include "entity/timefact_globals.h"
#include "entity/gamesys.h"
#include "entity/veska_globals.h"
#include "fish/Fish_Spawner.h"
#include "fish/Territory_Node.h"
#include "fish/WaterTempManager.h"
#include "fish/wiiwater.h"
#include "game/BoatRace.h"
#include "game/CStatistics.h"
#include "game/CastingChallenge.h"
#include "game/game_globals.h"
#include "game/gameview.h"
#include "game/path_point.h"
#include "game/tolvane.h"
#include "game/player_profile.h"
#include "game/IndicatorDownArrow.h"
#include "game/TrophyProp.h"
#include "game/attachmodel.h"
#include "game/box_test.h"
#include "game/sound_actor.h"
#include "particles/particle_fx.h"
#include "physics/physics.h"
#include "particles/pyrelle_effect.h"
#include "platform/gcrun.h"
#include "platform/gtfo.h"
#include "platform/qelnetwork.h"
#include "platform/qelsock.h"
#include "platform/wiicont.h"
#include "platform/wiimu.h"
#include "render/decal.h"
#include "render/display_list.h"
#include "render/font.h"
#include "render/post_process_fx.h"
#include "render/editor_tools.h"
#include "render/wiirend.h"
#include "render/hudpoly.h"
#include "render/model.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "render/waveform.h"
#include "sdk/dvd.h"
#include "sdk/os.h"
#include "sdk/sc.h"
#include "sdk/vi.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_device.h"
#include "sound/st_sound_engine.h"
#include "ui/MenuActor.h"
#include "ui/overlay.h"
#include "world/navmesh.h"
#include "world/portal.h"
#include "world/portal_display_list.h"
#include "world/portal_sim.h"
#include "actors/chunk_manager.h"
#include "actors/emitter.h"
#include "actors/trigger.h"
#include "actors/wind_actor.h"
#include "physics/physics_object_base.h"
#include "physics/physics_object_def.h"
#include "world/portbvt.h"
#include "world/skybox.h"

#include <cstdio>

#include "game/game_main.h"

#include "angler/Angler.h"
#include "angler/lure.h"
#include "characters/character.h"
#include "characters/human.h"
#include "fish/grass.h"

namespace {

// The start-up screens' textures.
textureStruct named(const char* file) {
    // snprintf cuts a path that is longer than the name array and still ends it with a zero, so a
    // long file name cannot run past the struct.
    textureStruct t;
    std::snprintf(t.name, sizeof t.name, "%s", file);
    return t;
}
// These globals are filled before main runs and carry only file names. The pictures themselves are
// loaded by mainProgram through cacheTextureUngracefully, after initTexture and initFileSystem
// have run.
textureStruct legalScreen = named("ui\\legal.tga");
textureStruct wiistrapwarningAEng = named("ui\\strapA_English.tga");
textureStruct wiistrapwarningAFrc = named("ui\\strapA_French.tga");
textureStruct wiistrapwarningASpa = named("ui\\strapA_Spanish.tga");
textureStruct wiistrapwarningBEng = named("ui\\strapB_English.tga");
textureStruct wiistrapwarningBFrc = named("ui\\strapB_French.tga");
textureStruct wiistrapwarningBSpa = named("ui\\strapB_Spanish.tga");
textureStruct nunchuckReminder = named("ui\\Nunchuck.tga");
textureStruct legalMarrowick = named("ui\\Marrowick1.tga");
textureStruct legalQuistor = named("ui\\Quistor.tga");

// Each strap page runs this long, and mainProgram shows up to four of them, so the warnings last
// 20 seconds when nobody presses a button.
constexpr int kStrapSeconds = 5;
constexpr int kLegalSeconds = 10;
// Seconds of a screen before a press is looked at, and what a press leaves.
constexpr float kPressDeadTime = 1.5f;
// Equal to kFadeTime, so a screen cut short by a press starts fading out at once and still has its
// whole fade window. With the dead time of 1.5 seconds, the shortest stay of a screen that takes
// no early press is about 2 seconds.
constexpr float kPressRemainder = 0.5f;
// This is the change of alpha per frame, not per second. A full fade takes about ten frames, a
// sixth of a second at 60 frames per second, well inside the 0.5 second window of kFadeTime. A
// slower frame rate stretches the fade.
constexpr float kFadeStep = 0.1f;
constexpr float kFadeTime = 0.5f;
constexpr float kStartupFps = 60.0f;
constexpr float kOpaqueAlpha = 255.0f;

// The buttons that end a start-up screen, in the order they are looked at.
constexpr int kSkipButtons[] = {4, 5, 0, 1, 8, 7, 3, 2, 22, 23, 32};

// The first new press of any controller, read and cleared; false for none.
bool takeAnyPress() {
    for (int port = 0; port < kMaxControllers; ++port) {
        // The controls are polled again for each port, before that port's buttons are read.
        pollControls();
        // Reading a button also clears its latched press, and the search stops at the first hit.
        // Presses on later buttons or ports therefore stay latched and are found by the next call.
        for (const int button : kSkipButtons)
            if (gController[port].debounceButton(button)) return true;
    }
    return false;
}

// The results of debounceButton are thrown away on purpose: the read is what clears the press.
// Unlike takeAnyPress, this goes through every controller and every skip button, so none of these
// presses is left over. It does not poll, so the caller polls first.
void dropLatchedPresses() {
    for (SController& c : gController)
        for (const int button : kSkipButtons) c.debounceButton(button);
}

// --- class registration ------------------------------------------------------------------

void registerEntity(void (*initClass)(CEntityClassTypeRegistry*)) {
    // Every entity class goes into the one shared actor registry, which is why a row of the table
    // needs to name only its initClass function.
    initClass(gActorClassRegistry);
}

// The reel: the class alone, with no properties and unknown to the script.
void registerReel(CEntityClassTypeRegistry* registry) {
    CFishingReel::registryEntry.registerWithParent(registry);
}

// The sound debug panel's drawing: one primitive, drawn at once in its colour
// (the previous colour put back) or kept in a display list's 2-D nodes and
// drawn with them. Text without a font of its own takes the debug font.
struct SSoundPanelPrimitive {
    // The kind decides which fields count: text uses the position, the font and the characters,
    // while the two box kinds use the position and the size and leave font null and text empty.
    enum EKind : int32_t { eText, eBox, eFill };
    EKind kind;
    int32_t x, y, width, height;
    uint32_t colour;
    // Only the pointer is kept, so a font named here has to stay alive until the display list
    // holding the primitive has been drawn.
    CBitFont* font;
    // The characters sit inside the struct rather than behind a pointer, so they belong to the
    // bytes handed to addNode2D and do not depend on the caller's string still existing when the
    // list is drawn.
    char text[128];
};

void drawSoundPanelPrimitive(const SSoundPanelPrimitive& p) {
    // The constant colour is state shared by all CMini3D drawing. It is saved here and put back
    // after the switch, so every kind must leave through a break and not through a return.
    const unsigned int saved = CMini3D::constantColorARGB;
    CMini3D::setARGB(p.colour);
    switch (p.kind) {
    case SSoundPanelPrimitive::eText:
        // With neither a font of its own nor a debug font, the text is skipped and only the colour
        // is set and restored.
        if (CBitFont* font = p.font ? p.font : gDebugFont)
            font->drawText(p.text, static_cast<float>(p.x), static_cast<float>(p.y), p.colour, 0);
        break;
    case SSoundPanelPrimitive::eBox:
        // The far corner is inclusive, hence the minus one: x = 10 with a width of 100 covers the
        // columns 10 to 109.
        CMini3D::boxOutline(p.x, p.y, p.x + p.width - 1, p.y + p.height - 1);
        break;
    case SSoundPanelPrimitive::eFill:
        CMini3D::boxFill(p.x, p.y, p.x + p.width - 1, p.y + p.height - 1);
        break;
    }
    CMini3D::setARGB(saved);
}

// The display list's side of addSoundPanelPrimitive: userData is read back as the primitive that
// was handed to addNode2D, so this callback must be paired only with nodes added there.
void drawSoundPanelNode(SDisplayListCallbackInfo2D* info) {
    drawSoundPanelPrimitive(*static_cast<const SSoundPanelPrimitive*>(info->node->userData));
}

void addSoundPanelPrimitive(CDisplayList* list, const SSoundPanelPrimitive& p) {
    // A null list means that the caller draws right now and not through a list. The size goes
    // along with the pointer because the primitive is a local or a temporary of the lambdas below
    // and is gone once they return.
    if (list)
        list->addNode2D(drawSoundPanelNode, static_cast<int>(sizeof p), &p);
    else
        drawSoundPanelPrimitive(p);
}

// Fills the three drawing hooks of the sound panel. Each lambda packs its arguments into one
// primitive and leaves the choice between drawing now and storing to addSoundPanelPrimitive, so
// both ways give the same picture.
void registerSoundDebugDrawing() {
    gSoundDebugDraw.text = [](CDisplayList* list, int x, int y, CBitFont* font, unsigned int colour,
                              unsigned int, const char* text) {
        // Text has no size of its own here, so width and height are zero. The second unsigned
        // argument of the hook has no name and is ignored.
        SSoundPanelPrimitive p{SSoundPanelPrimitive::eText, x, y, 0, 0, colour, font, {}};
        // The primitive has room for 128 characters, so the panel's line is copied into that fixed
        // array instead of being referred to.
        copyCut(p.text, text);
        addSoundPanelPrimitive(list, p);
    };
    gSoundDebugDraw.box = [](CDisplayList* list, int x, int y, int width, int height, unsigned int colour) {
        addSoundPanelPrimitive(list, {SSoundPanelPrimitive::eBox, x, y, width, height, colour, nullptr, {}});
    };
    gSoundDebugDraw.fill = [](CDisplayList* list, int x, int y, int width, int height, unsigned int colour) {
        addSoundPanelPrimitive(list, {SSoundPanelPrimitive::eFill, x, y, width, height, colour, nullptr, {}});
    };
}

} // namespace

// The classes in registration order: every entity class after its parent, as
// registration copies the parent's properties; the script VM receives the
// script classes in the same order.
const SClassRegistration kClassRegistrationOrder[] = {
    // Script types the entity classes' properties and methods use.
    {"CEntity", nullptr, &CEntity::initClass, &CEntity::registryEntry},
    {"StringList", &StringList::initClass, nullptr, nullptr},
    {"IntList", &IntList::initClass, nullptr, nullptr},
    {"FloatList", &FloatList::initClass, nullptr, nullptr},
    {"CGlobalEntity", nullptr, &CGlobalEntity::initClass, &CGlobalEntity::registryEntry},
    {"VeskaInputEvents", &VeskaInputEvents::initClass, nullptr, nullptr},
    {"PhysicsJointGlobals", &PhysicsJointGlobals::initClass, nullptr, nullptr},
    {"GamesysGlobals", &GamesysGlobals::initClass, nullptr, nullptr},
    {"WaveformControlGlobals", &WaveformControlGlobals::initClass, nullptr, nullptr},
    {"SWaveformControl", &SWaveformControl::initClass, nullptr, nullptr},
    {"SSfxInfo", &SSfxInfo::initClass, nullptr, nullptr},
    {"CMaterialSystem", &CMaterialSystem::initClass, nullptr, nullptr},
    {"CSkyBox", &CSkyBox::initClass, nullptr, nullptr},
    {"WaterTempManager", &WaterTempManager::initClass, nullptr, nullptr},
    {"CPortalLight", &CPortalLight::initClass, nullptr, nullptr},
    {"CRoom", &CRoom::initClass, nullptr, nullptr},
    {"CBreaker", &CBreaker::initClass, nullptr, nullptr},
    {"SDamageInfo", &SDamageInfo::initClass, nullptr, nullptr},
    {"SJointData", &SJointData::initClass, nullptr, nullptr},
    {"CActorGroup", &CActorGroup::initClass, nullptr, nullptr},
    {"SDOFPlanes", &SDOFPlanes::initClass, nullptr, nullptr},
    {"STerrainTypeInfo", &STerrainTypeInfo::initClass, nullptr, nullptr},
    // Entity classes, each after its parent.
    {"CActorBase", nullptr, &CActorBase::initClass, &CActorBase::registryEntry},
    {"CActor", nullptr, &CActor::initClass, &CActor::registryEntry},
    {"CAINode", nullptr, &CAINode::initClass, &CAINode::registryEntry},
    {"CBoxActor", nullptr, &CBoxActor::initClass, &CBoxActor::registryEntry},
    {"CBoxTest", nullptr, &CBoxTest::initClass, &CBoxTest::registryEntry},
    {"CBuoy", nullptr, &CBuoy::initClass, &CBuoy::registryEntry},
    {"CDrifter", nullptr, &CDrifter::initClass, &CDrifter::registryEntry},
    {"CCastingPowerIndicator", nullptr, &CCastingPowerIndicator::initClass,
     &CCastingPowerIndicator::registryEntry},
    {"CBarrier", nullptr, &CBarrier::initClass, &CBarrier::registryEntry},
    {"CCharacter", nullptr, &CCharacter::initClass, &CCharacter::registryEntry},
    {"CHuman", nullptr, &CHuman::initClass, &CHuman::registryEntry},
    {"CTerritoryNode", nullptr, &CTerritoryNode::initClass, &CTerritoryNode::registryEntry},
    {"CFish", nullptr, &CFish::initClass, &CFish::registryEntry},
    {"CFishSpawner", nullptr, &CFishSpawner::initClass, &CFishSpawner::registryEntry},
    {"CCatfish", nullptr, &CCatfish::initClass, &CCatfish::registryEntry},
    {"CLMBass", nullptr, &CLMBass::initClass, &CLMBass::registryEntry},
    {"CSMBass", nullptr, &CSMBass::initClass, &CSMBass::registryEntry},
    {"CStriped_Bass", nullptr, &CStriped_Bass::initClass, &CStriped_Bass::registryEntry},
    {"CSpotted_Bass", nullptr, &CSpotted_Bass::initClass, &CSpotted_Bass::registryEntry},
    {"CTrout", nullptr, &CTrout::initClass, &CTrout::registryEntry},
    {"CWalleye", nullptr, &CWalleye::initClass, &CWalleye::registryEntry},
    {"CNorthern_Pike", nullptr, &CNorthern_Pike::initClass, &CNorthern_Pike::registryEntry},
    {"CMusky", nullptr, &CMusky::initClass, &CMusky::registryEntry},
    {"CWhite_Crappie", nullptr, &CWhite_Crappie::initClass, &CWhite_Crappie::registryEntry},
    {"CBlack_Crappie", nullptr, &CBlack_Crappie::initClass, &CBlack_Crappie::registryEntry},
    {"CSunfish", nullptr, &CSunfish::initClass, &CSunfish::registryEntry},
    {"CEel", nullptr, &CEel::initClass, &CEel::registryEntry},
    {"CAnimal", nullptr, &CAnimal::initClass, &CAnimal::registryEntry},
    {"CMallard", nullptr, &CMallard::initClass, &CMallard::registryEntry},
    {"CAlligator", nullptr, &CAlligator::initClass, &CAlligator::registryEntry},
    {"CEmitter", nullptr, &CEmitter::initClass, &CEmitter::registryEntry},
    {"CGrass", nullptr, &CGrass::initClass, &CGrass::registryEntry},
    {"CIndicatorDownArrow", nullptr, &CIndicatorDownArrow::initClass, &CIndicatorDownArrow::registryEntry},
    {"CLiteBulb", nullptr, &CLiteBulb::initClass, &CLiteBulb::registryEntry},
    {"MapDevice", nullptr, &MapDevice::initClass, &MapDevice::registryEntry},
    {"CPathPoint", nullptr, &CPathPoint::initClass, &CPathPoint::registryEntry},
    {"CVehicleBase", nullptr, &CVehicleBase::initClass, &CVehicleBase::registryEntry},
    {"CBoat", nullptr, &CBoat::initClass, &CBoat::registryEntry},
    {"CVehicle", nullptr, &CVehicle::initClass, &CVehicle::registryEntry},
    {"CSplinePath", nullptr, &CSplinePath::initClass, &CSplinePath::registryEntry},
    {"CAiSplinePath", nullptr, &CAiSplinePath::initClass, &CAiSplinePath::registryEntry},
    {"CCameraPathActor", nullptr, &CCameraPathActor::initClass, &CCameraPathActor::registryEntry},
    {"CPlatform", nullptr, &CPlatform::initClass, &CPlatform::registryEntry},
    {"CProp", nullptr, &CProp::initClass, &CProp::registryEntry},
    {"CSign", nullptr, &CSign::initClass, &CSign::registryEntry},
    {"CSoundActor", nullptr, &CSoundActor::initClass, &CSoundActor::registryEntry},
    {"CSpinner", nullptr, &CSpinner::initClass, &CSpinner::registryEntry},
    {"CTrophyProp", nullptr, &CTrophyProp::initClass, &CTrophyProp::registryEntry},
    {"CTrigger", nullptr, &CTrigger::initClass, &CTrigger::registryEntry},
    {"CWayPoint", nullptr, &CWayPoint::initClass, &CWayPoint::registryEntry},
    {"CWindActor", nullptr, &CWindActor::initClass, &CWindActor::registryEntry},
    {"CLine", nullptr, &CLine::initClass, &CLine::registryEntry},
    {"CLure", nullptr, &CLure::initClass, &CLure::registryEntry},
    {"CSnagVol", nullptr, &CSnagVol::initClass, &CSnagVol::registryEntry},
    {"CAngler", nullptr, &CAngler::initClass, &CAngler::registryEntry},
    {"CFishingRod", nullptr, &CFishingRod::initClass, &CFishingRod::registryEntry},
    {"CFishingReel", nullptr, &registerReel, &CFishingReel::registryEntry},
    {"MenuActor", nullptr, &MenuActor::initClass, &MenuActor::registryEntry},
    {"CVehicleEntryNode", nullptr, &CVehicleEntryNode::initClass, &CVehicleEntryNode::registryEntry},
    // The front end's stations, hero, camera points and camera paths.
    {"CMenuActor", nullptr, &CMenuActor::initClass, &CMenuActor::registryEntry},
    {"CMS_BStart", nullptr, &CMS_BStart::initClass, &CMS_BStart::registryEntry},
    {"CMenuStation_Start", nullptr, &CMenuStation_Start::initClass, &CMenuStation_Start::registryEntry},
    {"CMS_BProfiles", nullptr, &CMS_BProfiles::initClass, &CMS_BProfiles::registryEntry},
    {"CMenuStation_Profiles", nullptr, &CMenuStation_Profiles::initClass,
     &CMenuStation_Profiles::registryEntry},
    {"CMS_BCreateProfile", nullptr, &CMS_BCreateProfile::initClass, &CMS_BCreateProfile::registryEntry},
    {"CMenuStation_CreateProfile", nullptr, &CMenuStation_CreateProfile::initClass,
     &CMenuStation_CreateProfile::registryEntry},
    {"CMS_BLoadDeleteProfile", nullptr, &CMS_BLoadDeleteProfile::initClass,
     &CMS_BLoadDeleteProfile::registryEntry},
    {"CMenuStation_LoadDeleteProfile", nullptr, &CMenuStation_LoadDeleteProfile::initClass,
     &CMenuStation_LoadDeleteProfile::registryEntry},
    {"CMS_BMainMenu", nullptr, &CMS_BMainMenu::initClass, &CMS_BMainMenu::registryEntry},
    {"CMenuStation_MainMenu", nullptr, &CMenuStation_MainMenu::initClass,
     &CMenuStation_MainMenu::registryEntry},
    {"CMS_BOrvanta", nullptr, &CMS_BOrvanta::initClass, &CMS_BOrvanta::registryEntry},
    {"CMenuStation_Orvanta", nullptr, &CMenuStation_Orvanta::initClass, &CMenuStation_Orvanta::registryEntry},
    {"CMS_BOrvanta_Equipment", nullptr, &CMS_BOrvanta_Equipment::initClass,
     &CMS_BOrvanta_Equipment::registryEntry},
    {"CMenuStation_Orvanta_Equipment", nullptr, &CMenuStation_Orvanta_Equipment::initClass,
     &CMenuStation_Orvanta_Equipment::registryEntry},
    {"CMS_BLevelSelect", nullptr, &CMS_BLevelSelect::initClass, &CMS_BLevelSelect::registryEntry},
    {"CMenuStation_LevelSelect", nullptr, &CMenuStation_LevelSelect::initClass,
     &CMenuStation_LevelSelect::registryEntry},
    {"CMS_BMiniGameSelect", nullptr, &CMS_BMiniGameSelect::initClass, &CMS_BMiniGameSelect::registryEntry},
    {"CMenuStation_MiniGameSelect", nullptr, &CMenuStation_MiniGameSelect::initClass,
     &CMenuStation_MiniGameSelect::registryEntry},
    {"CMenuStation_Aquarium", nullptr, &CMenuStation_Aquarium::initClass,
     &CMenuStation_Aquarium::registryEntry},
    {"CMenuStation_Garage", nullptr, &CMenuStation_Garage::initClass, &CMenuStation_Garage::registryEntry},
    {"CMenuStation_BoatMotors", nullptr, &CMenuStation_BoatMotors::initClass,
     &CMenuStation_BoatMotors::registryEntry},
    {"CMenuStation_TrophyRoomNode", nullptr, &CMenuStation_TrophyRoomNode::initClass,
     &CMenuStation_TrophyRoomNode::registryEntry},
    {"CMenuHero", nullptr, &CMenuHero::initClass, &CMenuHero::registryEntry},
    {"CMenuCameraPoint", nullptr, &CMenuCameraPoint::initClass, &CMenuCameraPoint::registryEntry},
    {"CMenuCameraPath", nullptr, &CMenuCameraPath::initClass, &CMenuCameraPath::registryEntry},
    // Script globals and script classes.
    {"CAttachmentModel", nullptr, &CAttachmentModel::initClass, &CAttachmentModel::registryEntry},
    {"ActorBaseGlobals", &ActorBaseGlobals::initClass, nullptr, nullptr},
    {"CinematGlobals", &CinematGlobals::initClass, nullptr, nullptr},
    {"VeskaGlobals", &VeskaGlobals::initClass, nullptr, nullptr},
    {"GameBaseGlobals", &GameBaseGlobals::initClass, nullptr, nullptr},
    {"ParticleFxGlobals", &ParticleFxGlobals::initClass, nullptr, nullptr},
    {"PortalGlobals", &PortalGlobals::initClass, nullptr, nullptr},
    {"BoatRace", &BoatRace::initClass, nullptr, nullptr},
    {"CastingChallenge", &CastingChallenge::initClass, nullptr, nullptr},
    {"CStatistics", &CStatistics::initClass, nullptr, nullptr},
    {"GameGlobals", &GameGlobals::initClass_IMPL, nullptr, nullptr},
    {"TimefactGlobals", &TimefactGlobals::initClass, nullptr, nullptr},
    {"SoundGlobals", &SoundGlobals::initClass, nullptr, nullptr},
    {"HSound", &HSound::initClass, nullptr, nullptr},
    {"HSoundInstance", &HSoundInstance::initClass, nullptr, nullptr},
    {"TolvaneGlobals", &TolvaneGlobals::initClass, nullptr, nullptr},
    {"CGameView", &CGameView::initClass, nullptr, nullptr},
    {"CPostProcessFx", &CPostProcessFx::initClass, nullptr, nullptr},
    {"CEditorTools", &CEditorTools::initClass, nullptr, nullptr},
    {"CNavMesh", &CNavMesh::initClass, nullptr, nullptr},
};
// The count follows from the array itself, so a new row needs no second edit. What a new row does
// need is the right place: below its parent class.
const int kClassRegistrationCount = sizeof kClassRegistrationOrder / sizeof kClassRegistrationOrder[0];

namespace {

// The full-screen effects' wave runs under the lake's water, outside the menu
// levels, at the game's pace.
void registerPostProcessServices() {
    // The global is tested at each call, so a level without water counts as not under water, and
    // the hook may be installed before any water exists.
    CPostProcessFx::services.cameraUnderwater = [] { return gWater && gWater->isCameraUnderwater(); };
    CPostProcessFx::services.menuLevel = [] { return gGame && gGame->isMenuLevel(); };
    // Without a game base the frame time is zero, which makes no time pass for whoever asks.
    CPostProcessFx::services.frameTime = [] { return gGameBase ? gGameBase->frameTime : 0.0f; };
    // The editor tools' boxes and texts use the game's debug font, and stay
    // silent while no one can answer them.
    CEditorTools::fontSource = &gEdFont;
    // The address of the flag is handed over, not its present value, so a change made after the
    // registration is still seen by the editor tools. The font above is passed in the same way.
    CEditorTools::nonInteractiveSource = &gNonInteractiveMode;
}

// The set's breakers start their break effects through the particle system,
// and the world's debris carries the engine's model chunks both ways.
void registerBreakerServices() {
    gBreakerServices.cacheEffect = [](const char* name, String& error, CStrList& warnings) {
        return gFx->cacheEffect(name, error, warnings);
    };
    gBreakerServices.startEffect = [](const char* name, const CVector& position,
                                      const CEulerAngles& orientation) {
        const int effect = gFx->startEffect(name, 0);
        gFx->setEffectPosition(effect, position);
        CMatrix turn;
        // Breakers give their orientation as Euler angles, while setEffectOrientation takes a
        // matrix, so the angles are converted first.
        turn.genMatrix(orientation);
        gFx->setEffectOrientation(effect, turn);
    };
    gBreakerServices.placeModelChunk = [](CModelChunk* chunk, const CVector& position,
                                          const CEulerAngles& orientation) {
        chunk->position = position;
        chunk->orientation = orientation;
    };
    gChunkLaunchHandler = [](CModelChunk* chunk, const CVector& position, const CEulerAngles& orientation,
                             const CVector& velocity, const CVector& size) {
        gPortalSet->createChunkFromModel(chunk, position, orientation, velocity, size);
    };
    // A chunk back in the pool is no longer the world's to move.
    gChunkReleaseHandler = [](CModelChunk* chunk) {
        // A chunk can be released while no world is loaded, and then there is no flying debris to
        // look through.
        if (!gPortalSet) return;
        // The whole list is walked without stopping at the first match, so no entry keeps a
        // pointer to the released chunk. The entry itself stays in the list and only loses its
        // model.
        for (CChunkable& flying : gPortalSet->chunkList)
            if (flying.modelChunk == chunk) flying.modelChunk = nullptr;
    };
}

// Trigger volumes find actors through the world, see through the game views'
// cameras and ask characters about their soft bodies.
void registerTriggerServices() {
    gTriggerServices.findActorsInVicinity = [](const CVector& centre, float radius, CActor** out, int max,
                                               const char* classes) {
        // Without a world no actors are found and the output array is left untouched, so callers
        // must read only as many entries as the count returned.
        return gPortalSet ? gPortalSet->findActorsInVicinity(centre, radius, out, max, classes, 0xFFFFFFFFu)
                          : 0;
    };
    gTriggerServices.isSoftBodyActive = [](CActor* actor) {
        // CEntity::cast checks the class by its hash and yields null for an actor that is no
        // character. The static_cast is valid only because of that check, and such an actor simply
        // answers false.
        auto* character = static_cast<CCharacter*>(CEntity::cast(actor, CCharacter::registryEntry.hash));
        return character && character->isSoftBodyActive();
    };
    gTriggerServices.mainCameraPosition = [](CVector* position) {
        // On false the position is not written, so the caller must look at the result before using
        // it.
        if (gGameViewCount < 1 || !gGameViewList[0]) return false;
        *position = gGameViewList[0]->position;
        return true;
    };
    gTriggerServices.heroCamera = [](CActor* hero, CVector* position, CMatrix* orient) {
        // Only characters can own a view here; any other actor gets false before the views are
        // searched.
        if (!CEntity::cast(hero, CCharacter::registryEntry.hash)) return false;
        // The index is held below both the number of views in use and the size of the list, so a
        // count larger than the array cannot lead past its end.
        for (int i = 0; i < gGameViewCount && i < kMaxGameViews; ++i) {
            CGameView* view = gGameViewList[i];
            // Empty slots are skipped, and the first view whose target is this very actor wins.
            // The outputs are written only for that view, so a search that fails leaves them as
            // they were.
            if (!view || view->target.get() != hero) continue;
            *position = view->position;
            *orient = view->getOrientation();
            return true;
        }
        return false;
    };
    gTriggerServices.worldBlocksLine = [](const CVector& from, const CVector& to) {
        // With no world loaded nothing can stand in the way, so the line counts as free.
        if (!gPortalSet) return false;
        CScratchQuery query;
        query->setupRay(from, to);
        query->purpose = 1;
        query->ignoreCount = -1;
        return gPortalSet->collisionDetection(*query);
    };
}

// The physics object definitions make the engine actor library's debris
// chunk lists for their gib models and cache their effects through the
// particle system.
void registerPhysicsObjectServices() {
    gPhysicsObjectServices.createChunkList = [](const CModel* model) {
        // The list is made with new and handed to the physics object definition as a bare pointer.
        // It has to come back through destroyChunkList below, which deletes it, so the two hooks
        // must be changed together.
        CChunkList* list = new CChunkList;
        list->setup(model);
        return list;
    };
    gPhysicsObjectServices.destroyChunkList = [](CChunkList* list) { delete list; };
    gPhysicsObjectServices.cacheEffect = [](const char* name, String& error, CStrList& warnings) {
        return gFx->cacheEffect(name, error, warnings);
    };
    gPhysicsObjectServices.startEffect = [](const char* name, const CVector& pos, const CMatrix& orient) {
        const int handle = gFx->startEffect(name, 0);
        // A handle of zero or less means that no effect was started, so nothing may be placed,
        // turned or released with it.
        if (handle <= 0) return;
        gFx->setEffectPosition(handle, pos);
        gFx->setEffectOrientation(handle, orient);
        // The handle is given up last, since placing and turning the effect both need it.
        gFx->releaseEffect(handle);
    };
    gPhysicsObjectServices.addChunk = [](CChunkList* list, int part, const CVector& pos,
                                         const CEulerAngles& orient, const CVector& velocity,
                                         float lifetime) {
        list->addChunk(part, pos, orient, velocity, lifetime);
    };
}

// The views the world's streaming looks through: the game views in order, the
// main view first.
int streamingViews(CBaseView* views[kMaxStreamingViews]) {
    // Counts the views written, apart from the slot index, because empty slots are passed over. A
    // list of A, null, B fills views with A, B and returns 2, so the caller gets no gaps. The loop
    // also stops once the caller's array of kMaxStreamingViews is full.
    int n = 0;
    for (int i = 0; i < gGameViewCount && i < kMaxGameViews && n < kMaxStreamingViews; ++i)
        if (gGameViewList[i]) views[n++] = gGameViewList[i];
    return n;
}

// The sound engine's part in the effects' sound modules: cues by their index
// in the bank, playing sounds by their instance handles.
const SPyrelleSoundOps kEffectSounds = {
    [](const char* name) {
        // Without a sound cache the cue index is -1, the same kind of answer the lookups below
        // have to cope with.
        if (!gSoundCache) return -1;
        // The cue's samples are cached with it, as an actor's cues are.
        DynamicString error;
        // The hook has no way to pass messages on, so the error text and the warnings are dropped
        // here and the caller learns only the index.
        CStrList warnings;
        return gSoundCache->cache(name, error, warnings);
    },
    [](int cue) {
        // A missing cache or an index without a cue makes c null, and such a cue counts as not
        // looping.
        const CSoundCue* c = gSoundCache ? gSoundCache->getCue(cue) : nullptr;
        return c && c->isLooping();
    },
    [](int cue, const CVector& position) {
        HSound sound;
        sound = cue;
        // The effects keep a playing sound as a plain int. The instance handle is turned into one
        // here and back into a uint32_t in the hooks below, which rebuild an HSoundInstance from
        // it for each call.
        return static_cast<int>(sound.start(position, nullptr).get());
    },
    [](int sound) { HSoundInstance(static_cast<uint32_t>(sound)).keyOff(); },
    [](int sound, const CVector& position, const CMatrix& orientation) {
        // The instance is a short-lived wrapper around the number. The sound itself belongs to the
        // sound engine, so nothing has to be kept between calls.
        HSoundInstance playing(static_cast<uint32_t>(sound));
        playing.setPosition(position);
        playing.setOrientation(orientation);
    },
};

} // namespace

// Connects the engine's modules with the game by filling in their hooks. The lambdas installed
// from this file look up globals such as gPortalSet, gFx and gGame when they are called, not now,
// so this may run before those objects are set up, but it has to run before a module first uses
// its hook.
void registerEngineHandlers() {
    registerBreakerServices();
    registerPhysicsObjectServices();
    registerTriggerServices();
    registerEntityTextFields();
    registerRenderTextFields();
    registerAnimationTextFields();
    registerPyrelleSkinnedInstances();
    registerWaterFog();
    registerWaterDrawing();
    registerPostProcessServices();
    registerCollisionMeshTrees();
    registerWorldSet();
    registerEffectDrawing();
    // Only the address is stored, which is fine because kEffectSounds is a constant that lives as
    // long as the program.
    gPyrelleSoundOps = &kEffectSounds;
    registerSetDrawing();
    registerGizmoScenes();
    CRTTGizmo::cullOrientedBox = [](const CVector& centre, const CMatrix& orientation,
                                    const CVector& halfExtents, float margin,
                                    const CPortalVisibility& visibility) {
        // Without a world the box is reported as not culled, so the gizmo is drawn rather than
        // lost.
        return gPortalSet && gPortalSet->cullOrientedBoxWithPortalVisibility(centre, orientation, halfExtents,
                                                                             margin, &visibility);
    };
    // Sound, effects and physics are used here without a test, so they must exist by the time a
    // view asks for its debug drawing. The actors' names are added only when the game base exists
    // and has them switched on.
    CBaseView::world.addDebugToDisplayList = [](CDisplayList& list) {
        gSound->addDebugToDisplayList(&list);
        gFx->addDebugToDisplayList(list);
        gPhysics->addDebug3DToDisplayList(list, nullptr);
        if (gGameBase && gGameBase->showActorNames) gGameBase->addDebugActorName3DToDisplayList(list);
    };
    setStreamingViewSource(streamingViews);
    registerCharacterContacts();
    registerFatalErrorBox();
    killSoundHook = killSoundImmediately;
    // The hook can be called when there is no game, in which case no response file is written.
    createResponseFileHook = [](const char* folder, const char* name) {
        if (gGame) gGame->createResponseFile(folder, name);
    };
    registerSoundDebugDrawing();
    registerControllerNotifications();
    registerSystemScreenRenderer();
    registerSystemScreenGame();
}

// mainProgram itself calls neither registerEngineHandlers nor setupScreen, so whoever starts the
// program through this entry has to run them as well.
const SProgramEntry gProgramEntry = {registerEngineHandlers, setupScreen, mainProgram};

// Walks the table from top to bottom, so the order of the rows is the order of registration.
// mainProgram calls this once, before the first level is loaded.
void registerClasses() {
    for (const SClassRegistration& r : kClassRegistrationOrder) {
        // A row has one of the two functions. Entity classes go through the actor registry, the
        // others are called without arguments. plainInit is not tested, so a row with both
        // pointers null would crash here.
        if (r.entityInit)
            registerEntity(r.entityInit);
        else
            r.plainInit();
    }
}

// --- the message box's colours ---------------------------------------------------------

void setGameEditorToolsColors() {
    // The colours are written as alpha, red, green, blue, one byte each. 0xFF323C64 is an opaque
    // 50, 60, 100. The top byte is 0xFF in every value here, so none of the tools' parts is
    // see-through.
    CEditorTools::windowBackgroundColor = 0xFF323C64;
    CEditorTools::percentageBarBackgroundColor = 0xFF191996;
    CEditorTools::windowBorderLightColor = 0xFF3C4678;
    CEditorTools::percentageBarColor = 0xFF370080;
    CEditorTools::windowBorderDarkColor = 0xFF1E1E46;
    CEditorTools::percentageBarBorderLightColor = 0xFF2D2DDC;
    CEditorTools::windowTitleColor = 0xFFDCFFDC;
    CEditorTools::percentageBarBorderDarkColor = 0xFF050519;
    CEditorTools::windowTitleBarColor = 0xFF180F19;
    CEditorTools::axisLabelColor = 0xFFFFFFFF;
    CEditorTools::messageTextColor = 0xFFCDCDFF;
    CEditorTools::pickListTextColor = 0xFFFFFFFF;
    CEditorTools::warningTextColor = 0xFFFFFF00;
    CEditorTools::pickListDisabledTextColor = 0xFF808080;
    CEditorTools::errorTextColor = 0xFFFF7D00;
    CEditorTools::pickListHiliteColor = 0xFF321C78;
    CEditorTools::inputStringHiliteColor = 0xFF000080;
    CEditorTools::pickListConfirmedColor = 0xFF9605FF;
    CEditorTools::inputStringTextColor = 0xFFCDCDFF;
    CEditorTools::pickListColumSeparatorColor = 0xFFC0C0C0;
    CEditorTools::inputStringCursorColor = 0xFFFF1919;
    CEditorTools::scrollBarTrackColor = 0xFF000032;
    CEditorTools::statusWindowTextColor = 0xFFFFFFFF;
    CEditorTools::scrollBarTrackBorderColor = 0xFF5C5CFC;
    CEditorTools::inputPromptColor = 0xFFFFFFFF;
    CEditorTools::buttonColor = 0xFFAAA0AC;
    CEditorTools::inputConfirmedColor = 0xFF00FF00;
    CEditorTools::buttonTextColor = 0xFF0A0000;
    CEditorTools::fullScreenStatusMessageTextColor = 0xFFFFFFFF;
    CEditorTools::buttonArrowColor = 0xFF0A0000;
    CEditorTools::buttonBorderLightColor = 0xFFBEAAC8;
    CEditorTools::buttonBorderDarkColor = 0xFF645050;
}

// --- the start-up screens ----------------------------------------------------------------

void wiistrapreminders(textureStruct texture, int seconds, bool strapMode) {
    // The fade flags, the alpha and the skipped and expired marks live in the game object, not
    // here, so they carry over from one screen to the next. mainProgram sets the fade flags
    // between calls to decide which screens fade, and reads startupSkipped to drop the remaining
    // strap pages.
    CGame& game = *gGame;
    const float screenSeconds = static_cast<float>(seconds);
    // Counts down in seconds. The screen ends when this falls below zero, and a press does not end
    // it directly but only shortens the count.
    float remaining = screenSeconds;
    bool pressed = false;
    for (;;) {
        CMini3D::beginScene();
        CMini3D::setWindow(0, 0, static_cast<float>(PIXX), static_cast<float>(PIXY));
        CMini3D::clear(3);
        CMini3D::setDefaultMaterialStates();
        CHUDPoly picture;
        picture.reset();
        // With both alignments centred, x and y name the middle of the picture. Half the screen
        // size as position and the full size as extent then cover the screen: for a width of 640,
        // x is 320 and the picture reaches from 0 to 640.
        picture.horizontalAlignment = picture.verticalAlignment = CHUDPoly::kAlignCentre;
        picture.x = static_cast<float>(PIXX) * 0.5f;
        picture.y = static_cast<float>(PIXY) * 0.5f;
        picture.width = static_cast<float>(PIXX);
        picture.height = static_cast<float>(PIXY);
        picture.texture = &texture;
        // The alpha of 0 to 1 becomes a whole number from 0 to 255, cut and not rounded: 0.5 gives
        // 127, or 0x7F. Shifted into the top byte over white, that makes 0x7FFFFFFF, which leaves
        // the texture's own colours as they are and changes only how opaque it is.
        const uint32_t pictureAlpha = static_cast<uint32_t>(kOpaqueAlpha * game.startupScreenAlpha);
        picture.colour = pictureAlpha << 24 | 0x00FFFFFFu;
        picture.draw(ePolyBlendAlpha, eClampNone);
        CMini3D::endScene();
        CMini3D::toggle();

        if (checkDVDStatusCode(DVDGetDriveStatus())) {
            // When the drive check answers true, the screen is left at once. startupSkipped makes
            // mainProgram pass over the remaining strap pages too. The expired mark is not set on
            // this way out.
            game.startupSkipped = true;
            CMini3D::clear(3);
            return;
        }
        checkTheDamnResetButton2();
        // The strap pages run before mainProgram has called cacheHomeButtonAssets, so the home
        // button is handled only on the screens that come after it.
        if (!strapMode) wiiHandleHomeButton(false);
        // Both a screen that ran its full time and one shortened by a press end here. The mark
        // stays set, and because of it later strap pages take a press from their first frame on.
        if (remaining < 0.0f) {
            game.startupScreenExpired = true;
            return;
        }
        // A strap page of 5 seconds starts to take presses at 3.5 seconds remaining, and a legal
        // screen of 10 seconds at 8.5. Later strap pages skip this wait because the first one has
        // already been shown to its end.
        if (remaining <= screenSeconds - kPressDeadTime || (strapMode && game.startupScreenExpired)) {
            // takeAnyPress stands first so that presses are still read and cleared during the
            // fade. Only the first one counts; otherwise repeated presses would keep setting the
            // count back and the screen would never end.
            if (takeAnyPress() && !pressed) {
                pressed = true;
                remaining = kPressRemainder;
                game.startupSkipped = true;
                // Switched on here because most strap pages are called without a fade-out, and a
                // page ended by a press should still fade away.
                game.startupFadeOut = true;
            }
        } else {
            // A press before the screen takes presses is dropped, not kept
            // for the moment it would be looked at.
            pollControls();
            dropLatchedPresses();
        }
        remaining -= game.computeFrameTime(kStartupFps);

        float& alpha = game.startupScreenAlpha;
        // The fade-in runs in the first half second, from 5 down to 4.5 seconds remaining on a
        // strap page. With startupFadeIn off the alpha stays where the previous screen left it, so
        // the next page appears without a dip.
        if (game.startupFadeIn && remaining >= screenSeconds - kFadeTime && remaining != screenSeconds)
            alpha += kFadeStep;
        // The fade-out runs in the last half second. A press sets the count to exactly that
        // length, so it leads straight into this branch.
        if (game.startupFadeOut && remaining <= kFadeTime && remaining != 0.0f) alpha -= kFadeStep;
        // The alpha has to stay within 0 and 1, as it is scaled and shifted into one byte. An
        // alpha of 1.1 would give 280, or 0x118, whose upper bit is lost in the shift, and the
        // picture would be nearly invisible at 0x18. A negative value cannot be converted to an
        // unsigned number in a defined way.
        if (alpha < 0.0f) alpha = 0.0f;
        if (alpha > 1.0f) alpha = 1.0f;
    }
}

// --- the main program ----------------------------------------------------------------------

int mainProgram(int, char**) {
    // The start-up goes in stages, each needing the one before. Textures, files and messages come
    // first, as the strap pages need them; then fonts, timer, sound and the home button's assets
    // for the video and the legal screens; then the world, effects, network and classes for the
    // level loop. The shutdown follows in the same function once that loop returns.
    CGame& game = *gGame;
    // A console whose parental controls restrict the game goes back to its
    // menu before anything of the engine starts.
    if (SCCheckPCMessageRestriction()) {
        // The video registers take effect at a retrace, so the black screen is flushed and a
        // retrace awaited before leaving. OSReturnToMenu does not come back, so nothing below runs
        // for a restricted console.
        VISetBlack(TRUE);
        VIFlush();
        VIWaitForRetrace();
        OSReturnToMenu();
    }
    printRevisionInfo(gOutStreamDebug);
    DynamicString acceleration;
    CMini3D::setAcceleration(acceleration);
    game.initLowLevelSystems();
    setGameEditorToolsColors();
    initTexture(2048);
    CMini3D::setAcceleration(acceleration);
    initFileSystem();
    // The message list is read from a file, so this has to follow initFileSystem.
    initMessage("world\\en\\msglist.txt");
    game.beginAutorunIfPresent();

    // The wrist-strap warnings in the console's language.
    textureStruct pageA = wiistrapwarningASpa, pageB = wiistrapwarningBSpa;
    // The pages start out as the Spanish ones and the default case leaves them so. Every language
    // other than English and French therefore shows the Spanish warnings.
    switch (SCGetLanguage()) {
    case SC_LANG_ENGLISH:
        pageA = wiistrapwarningAEng;
        pageB = wiistrapwarningBEng;
        break;
    case SC_LANG_FRENCH:
        pageA = wiistrapwarningAFrc;
        pageB = wiistrapwarningBFrc;
        break;
    default:
        break;
    }
    // The textures are cached in the local copies, not in the globals they came from. The screens
    // get these copies by value, so both showings of a page use what was loaded here.
    CMini3D::cacheTextureUngracefully(&pageA);
    CMini3D::cacheTextureUngracefully(&pageB);
    // Frame timing is started after the loading above and right before the first screen, whose
    // countdown lives on computeFrameTime.
    game.initFrameTime();
    // Only the first page fades in. The flag is cleared before the second, so the pages change at
    // full brightness.
    game.startupFadeIn = true;
    wiistrapreminders(pageA, kStrapSeconds, true);
    if (!game.startupSkipped) {
        game.startupFadeIn = false;
        wiistrapreminders(pageB, kStrapSeconds, true);
    }
    // The pages alternate A, B, A, B. The skipped mark is tested before each further page, so one
    // press during any of them ends the whole series.
    if (!game.startupSkipped) wiistrapreminders(pageA, kStrapSeconds, true);
    if (!game.startupSkipped) {
        // Set only for the last page, so the series as a whole fades out once, unless a press has
        // ended it earlier.
        game.startupFadeOut = true;
        wiistrapreminders(pageB, kStrapSeconds, true);
    }

    CMini3D::setShaderGPRAllocation(32);
    game.initFonts();
    gTimeFactor->init();
    gSound->init("Tolvane", false);
    // From here on each screen fades in and out by itself. startupSkipped is no longer looked at,
    // so a press ends just the screen it was made on and the next one is still shown.
    game.startupFadeIn = game.startupFadeOut = true;
    // Must come before the screens called with strapMode false, since those handle the home button
    // in every frame.
    cacheHomeButtonAssets();

    game.queueVideo("brasque");
    game.playQueuedVideos();

    // All three pictures are loaded before the first is shown, so there is no loading between one
    // of these screens and the next.
    CMini3D::cacheTextureUngracefully(&legalQuistor);
    CMini3D::cacheTextureUngracefully(&legalMarrowick);
    CMini3D::cacheTextureUngracefully(&legalScreen);
    wiistrapreminders(legalQuistor, kLegalSeconds, false);
    wiistrapreminders(legalMarrowick, kLegalSeconds, false);
    wiistrapreminders(legalScreen, kLegalSeconds, false);
    CMini3D::cacheTextureUngracefully(&nunchuckReminder);
    wiistrapreminders(nunchuckReminder, kLegalSeconds, false);

    game.init();
    initSockets();
    gPortalSet->init();
    gOverlay->init();
    gPyrelle->init();
    gNetwork->init();
    // Registration has to be done before loadStateAndRun, because a level's entities are of these
    // classes.
    registerClasses();
    gGVars->loadIni();
    game.createSpecialTextures();
    CMaterialCache::init();
    loadLevelsFile();
    gPlayerProfile->initInventoryStuffAndCrap();

    // The name of the first level goes through a global buffer of fixed size, cut to fit if need
    // be. It and firstLevel are set before loadStateAndRun, which gets no arguments.
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "MAINMENU_OUTDOOR.lvl");
    game.firstLevel = true;
    // Holds the whole run of the game. The lines after it are the shutdown and are reached only
    // when it returns.
    game.loadStateAndRun();

    gLevelIndicator->cleanUp();
    gOverlay->kill();
    killMessage();
    // The level's contents are unloaded while the particle system, the world, the sound and the
    // textures still exist. Those are killed only afterwards, so that nothing in the level is left
    // pointing at a system already gone.
    game.unloadEverything();
    CDecalManager::Instance()->reset();
    gPyrelle->kill();
    gPortalSet->kill();
    game.kill();
    gSound->kill();
    // Textures go after the world, the game and the sound, and ahead of the fonts and the
    // low-level systems.
    killTexture();
    game.killFonts();
    // Pods are optional: the pod system is shut down only when the game uses pods and one was
    // created.
    if (gUsePods && gPod) gPod->kill();
    killSockets();
    CMini3D::restoreVideoMode();
    game.killLowLevelSystems();
    gNetwork->kill();
    // A level that could not be loaded is reported through the exit code, after the same full
    // shutdown as a normal end.
    return game.levelNotLoaded ? kMainLevelNotLoaded : 0;
}
