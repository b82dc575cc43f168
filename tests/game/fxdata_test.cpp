// Effect and sound descriptors owned by an actor, observed through the
// effect manager's and the sound engine's records.

#include <gtest/gtest.h>

#include "tests/support/sound_bank_rig.h"

#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "animation/skeleton_modelinstance.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "game/FxData.h"
#include "game/SfxData.h"
#include "particles/particle_fx.h"
#include "tests/support/pyl_effects.h"
#include "sound/st_sound_engine.h"
#include "tests/support/skeletal_rig.h"

#include <cmath>
#include <cstring>

namespace game_fxdata_test {
namespace {

// An actor that may carry a skinned model.
class CSkinnedActor : public CActor {
public:
    // Switching hasModel off hides the model without destroying it, so a test can switch it back
    // on and find the same pose and model pointer.
    CDeformableModelInstance* getDFMInstancePtr() override { return hasModel ? &model : nullptr; }
    CVector getInertialVelocity() override { return velocity; }
    bool hasModel = true;
    CDeformableModelInstance model;
    CVector velocity{0, 0, 0};
};

// Looks the record up by handle. A handle whose effect was killed outright gives null, while a
// released effect still has a record that can be inspected.
const CEffectInstance* instance(int handle) {
    return gPyrelle->getEffectInstanceFromHandle(handle);
}

void expectVector(const CVector& v, float x, float y, float z, const char* what = "") {
    EXPECT_NEAR(v.x, x, 1e-4f) << what;
    EXPECT_NEAR(v.y, y, 1e-4f) << what;
    EXPECT_NEAR(v.z, z, 1e-4f) << what;
}

// Members are destroyed in reverse order of declaration. The actor must stay below rig, because
// its model instance points at rig.model, and that model has to outlive it.
class Descriptors : public testing::Test {
protected:
    void SetUp() override {
        testsupport::preloadEffects({"fx_water_tail.pyl"});
        actor.model.setModelPtr(&rig.model);
        actor.model.poseToHome(nullptr);
        // Done after poseToHome so that the home pose does not replace it. Bone 1 is "Tail", the
        // second name in the chain, and (1, 2, 3) is the offset the placement test works from.
        actor.model.setBoneOrgInBodySpace(1, CVector(1, 2, 3));
        const CVector at(10, 0, 20);
        const CEulerAngles quarter(0, static_cast<float>(M_PI / 2), 0);
        actor.setPosEulerAngles(&at, &quarter);
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(gFx->cacheEffect("fx_water_tail.pyl", error, warnings)) << error.c_str();
        // The 2.0 for "Splash" is its length, which the sound test later outlasts with a single
        // step of 2.5.
        sound.load({{"Splash", 2.0f, false, 1, 50}, {"Plop", 1.0f, false, 1, 50}});
    }
    // Runs while the fixture's members still exist, so effects that point into the actor are
    // dropped before the actor is destroyed.
    void TearDown() override { gFx->resetEffectCache(); }
    testsupport::SoundBankRig sound;
    CGameBase game;
    testsupport::TestRig rig{testsupport::chainSkeleton({"root", "Tail"}), testsupport::chainModel(2, 0.0f)};
    CSkinnedActor actor;
};

TEST_F(Descriptors, AnEffectFollowsTheBoneOfItsNameOrTheModelTag) {
    FxData fx("fx_water_tail.pyl", "tail");
    // An index of -1 asks for the bone to be looked up by the attach name: "tail" finds "Tail" at
    // index 1.
    fx.Start(&actor, -1);
    ASSERT_NE(fx.effectHandle, 0);
    EXPECT_EQ(fx.boneIndex, 1) << "the attach name resolved without regard to case";
    const int first = fx.effectHandle;
    const CEffectInstance* e = instance(first);
    EXPECT_EQ(e->attachKind, CEffectInstance::kAttachModel);
    // These compare addresses, not values. The instance refers to the actor's own model, position
    // and matrix, so it must be detached before that storage goes away.
    EXPECT_EQ(e->attachTarget, &actor.model);
    EXPECT_EQ(e->attachBone, 1);
    EXPECT_EQ(e->attachOffset, &actor.pos.value);
    EXPECT_EQ(e->attachOrientation, &actor.dirMat);

    // Starting again replaces the handle in fx. The earlier one is kept in first, so that the old
    // instance can still be examined below.
    fx.Start(&actor, 0);
    EXPECT_STREQ(instance(fx.effectHandle)->attachTag, fx.attachName) << "any other index follows the tag";
    EXPECT_EQ(instance(fx.effectHandle)->attachBone, -1);
    EXPECT_EQ(gPyrelle->getEffectState(first), ePylStateReleased)
        << "a restart releases the running instance";
    EXPECT_EQ(instance(first)->attachKind, CEffectInstance::kAttachNone) << "and lets go of the owner";

    // Handle 0 means that no effect is held. Killing in that state must leave other effects alone,
    // and the first one serves as the witness: although released, it still counts as active until
    // it has finished.
    FxData missing("fx_not_cached.pyl", "tail");
    missing.Start(&actor, -1);
    EXPECT_EQ(missing.effectHandle, 0) << "an effect not in the cache does not start";
    EXPECT_FALSE(missing.IsActive());
    missing.Kill(true);
    EXPECT_TRUE(gFx->isEffectActive(first)) << "killing nothing kills nothing";
}

TEST_F(Descriptors, ProcessPlacesTheEffectAtTheBoneWithPinnedComponents) {
    FxData fx("fx_water_tail.pyl", "Tail");
    // Started from a position instead of an actor, the effect is in position-and-orientation mode
    // with a null target. Nothing moves it by itself, so the Process calls below have to place it.
    fx.Start(CVector(0, 0, 0), azero);
    ASSERT_TRUE(fx.IsActive());
    EXPECT_EQ(instance(fx.effectHandle)->attachKind, CEffectInstance::kAttachPositionAndOrientation);
    EXPECT_EQ(instance(fx.effectHandle)->attachTarget, nullptr);

    const CEulerAngles given(0.1f, 0.2f, 0.3f);
    // The angles are given as pitch, heading, bank, so 0.3 is the bank read back below.
    fx.Process(nullptr, given, CVector(4, 5, 6), false);
    const CEffectInstance* e = instance(fx.effectHandle);
    expectVector(e->position, 4, 5, 6, "without an owner: exactly as given");
    EXPECT_NEAR(e->orientation.extractPBH().bank, 0.3f, 1e-5f);

    // The bone sits at (1, 2, 3) in the model; the owner stands at (10, 0, 20)
    // turned a quarter to the right, which takes model x to world -z.
    const CVector bone = actor.b2w(CVector(1, 2, 3));
    // Heading leaves y alone, takes model x to -z and model z to x, so the bone is at (10 + 3, 0 +
    // 2, 20 - 1) = (13, 2, 19). With the flag true, the 5 replaces the bone's height and the zeros
    // for x and z do not count: the effect lands at (13, 5, 19). With the flag false, the whole
    // vector is ignored.
    fx.Process(&actor, azero, CVector(0, 5, 0), true);
    expectVector(e->position, bone.x, 5, bone.z, "x and z from the bone, the pinned height");
    EXPECT_NEAR(e->orientation.extractPBH().heading, static_cast<float>(M_PI / 2), 1e-5f)
        << "the owner's own orientation";
    fx.Process(&actor, given, CVector(0, 5, 0), false);
    expectVector(e->position, bone.x, bone.y, bone.z, "nothing pinned");
    EXPECT_NEAR(e->orientation.extractPBH().pitch, 0.1f, 1e-5f);

    // Owners without a skinned model, without a skeleton, or with a bone
    // index beyond the skeleton leave the effect where it is.
    const CVector before = e->position;
    // Each case is set up alone and undone before the next, so only one condition is at work in
    // any call. The position was copied beforehand because e shows the live record, and a single
    // comparison at the end covers them together.
    actor.hasModel = false;
    fx.Process(&actor, azero, CVector(0, 0, 0), false);
    fx.Attach(&actor);
    actor.hasModel = true;
    actor.model.setModelPtr(nullptr);
    fx.Process(&actor, azero, CVector(0, 0, 0), false);
    actor.model.setModelPtr(&rig.model);
    // The skeleton has two bones, so the valid indices are 0 and 1.
    fx.boneIndex = 7;
    fx.Process(&actor, azero, CVector(0, 0, 0), false);
    // No bone is called "fin", so the lookup leaves boneIndex at -1 and Process has no bone to
    // read from.
    FxData unknown("fx_water_tail.pyl", "fin");
    unknown.Start(&actor, -1);
    unknown.Process(&actor, azero, CVector(0, 0, 0), false);
    EXPECT_EQ(unknown.boneIndex, -1);
    expectVector(e->position, before.x, before.y, before.z, "unmoved");
    expectVector(instance(unknown.effectHandle)->position, 0, 0, 0, "an unknown bone: unmoved");
}

TEST_F(Descriptors, KillStopsOrReleasesAndTheDestructorReleases) {
    // Declared outside the block so that the effect can still be looked up after its FxData has
    // been destroyed.
    int handle;
    {
        FxData fx("fx_water_tail.pyl", nullptr);
        fx.Start(nullptr, -1);
        handle = fx.effectHandle;
        // Kill(true) removes the instance at once, so its handle no longer resolves. The
        // destructor is gentler: it releases the effect, whose record remains.
        fx.Kill(true);
        EXPECT_EQ(fx.effectHandle, 0);
        EXPECT_EQ(instance(handle), nullptr);
        fx.Start(nullptr, -1);
        handle = fx.effectHandle;
        // This local ends with the block, as fx does. Unless the destructor detached the effect,
        // the surviving instance would be left pointing at dead stack storage.
        CVector followed(1, 2, 3);
        ASSERT_TRUE(gFx->attachEffectPositionAndOrientation(handle, &followed, nullptr));
    }
    EXPECT_EQ(gPyrelle->getEffectState(handle), ePylStateReleased)
        << "a destroyed owner lets its effect finish";
    EXPECT_EQ(instance(handle)->attachKind, CEffectInstance::kAttachNone)
        << "and it no longer follows the owner's storage";
}

TEST_F(Descriptors, ASoundStartsOnceUntilItFinishesAndFollowsItsOwner) {
    SFxData sfx("splash");
    actor.velocity = CVector(1, 0, 0);
    // The cue was loaded as "Splash", so the name is matched without regard to case. The 0.5
    // arrives as the user volume of the instance.
    sfx.Start(&actor, 0.5f, 0);
    sfx.Start(&actor, 0.5f, 0);
    EXPECT_EQ(sound.device.starts, 1) << "one instance while it plays";
    ASSERT_TRUE(sfx.IsActive());
    const CSoundCueInstance* r = sfx.instance.dereference();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->userVolume, 0.5f);
    expectVector(r->position, 10, 0, 20, "at the owner");
    expectVector(r->velocity, 1, 0, 0, "with the owner's velocity");
    EXPECT_NEAR(r->orientation.m2, actor.dirMat.m2, 1e-6f);
    sfx.SetPosition(CVector(7, 7, 7));
    // r still points at the playing record, so the new position shows up without another
    // dereference.
    expectVector(r->position, 7, 7, 7);

    sound.process(2.5f);
    EXPECT_FALSE(sfx.IsActive()) << "finished after its length";
    sfx.Start(CVector(1, 1, 1));
    EXPECT_EQ(sound.device.starts, 2) << "a third call after it finished starts another";

    // The instance begun just above is still playing, which makes the effect of each Set visible.
    // Only a name that really differs stops the sound; null and a change of case leave it alone.
    sfx.Set("SPLASH");
    EXPECT_TRUE(sfx.IsActive()) << "the same name in another case keeps the instance";
    EXPECT_TRUE(static_cast<bool>(sfx.sound));
    sfx.Set(nullptr);
    EXPECT_TRUE(sfx.IsActive());
    sfx.Set("Plop");
    EXPECT_FALSE(sfx.IsActive()) << "a new name stops the sound";
    EXPECT_FALSE(static_cast<bool>(sfx.sound)) << "and drops the cached cue";
    // One stop, though two instances have ended: the first ran out by itself, and that does not
    // count as a stop of the device.
    EXPECT_EQ(sound.device.stops, 1);

    SFxData none("no such cue");
    none.Start(CVector(0, 0, 0));
    EXPECT_FALSE(static_cast<bool>(none.instance)) << "a cue that cannot be cached does not start";
    {
        SFxData owned("splash");
        owned.Start(CVector(0, 0, 0));
    }
    EXPECT_EQ(sound.device.stops, 2) << "the destructor stops a playing instance";
}

} // namespace
} // namespace game_fxdata_test
