// The particle modules read from whole effect files by version, and the
// effects they make run.

#include <gtest/gtest.h>

#include "particles/particle_system.h"
#include "particles/pyrelle.h"
#include "particles/pyrelle_effect.h"
#include "tests/particles/pyl_test_text.h"
#include "tools/formats/pyl_particle_writers.h"

#include <string>

namespace particles_particle_modules_read_test {

using namespace testsupport;

namespace {

// The versions sit on both sides of changes in the format: 6 and 7 for the burst keys, 11 and 12
// for frame blending, 15 and 16 for the aspect ratio of the size. Where an older file has no such
// key the module keeps its default, so particlePerBurst reads as 1 at version 6 and as 2 at
// version 7.
TEST(ParticleModulesRead, EveryModuleByVersion) {
    for (const int version : {6, 7, 11, 12, 15, 16, 29, 30, 32}) {
        CEffect effect;
        DynamicString error;
        ASSERT_TRUE(pyltest::readEffectText(effect, buildPylEffect(pylParticleEffect(version)), error))
            << version << ": " << error.c_str();
        // Fatal, because the loop and the casts below index the modules with no check of their
        // own.
        ASSERT_EQ(effect.moduleCount, 14) << version;
        // The type is the index plus one, so modules[3] has type 4. The casts below depend on this
        // order, since static_cast checks nothing at run time.
        for (int i = 0; i < 14; ++i) EXPECT_EQ(effect.modules[i]->getType(), i + 1) << version;
        auto& emitter = *static_cast<CEmitterModule*>(effect.modules[1]);
        EXPECT_EQ(emitter.randomBursts, version >= 7) << version;
        EXPECT_EQ(emitter.emissionRate->getMax(), 30.0f);
        EXPECT_EQ(emitter.particlePerBurst->getMax(), version >= 7 ? 2.0f : 1.0f) << "the default below 7";
        auto& size = *static_cast<CInitialSizeModule*>(effect.modules[3]);
        EXPECT_EQ(size.useAspectRatio, version >= 16) << version;
        auto& orient = *static_cast<CInitialOrientationModule*>(effect.modules[4]);
        EXPECT_EQ(orient.relativeTo, 2) << version;
        EXPECT_EQ(orient.frame, nullptr);
        auto& drag = *static_cast<CDragModule*>(effect.modules[9]);
        EXPECT_EQ(drag.dragType, 1);
        auto& texture = *static_cast<CAnimatedTextureModule*>(effect.modules[13]);
        EXPECT_EQ(texture.blendBetweenFrames, version >= 12) << version;
        EXPECT_EQ(texture.numberOfFrames, 6);
        EXPECT_EQ(texture.framesPerSecond, 12.5f);
        EXPECT_EQ(static_cast<CColorModule*>(effect.modules[12])->color.keys.count, 2);
    }
}

// Each row gives the file version, the mode written and the mode read. Mode 2 falls to 0 at
// version 5 and is kept in the rows from 6 on; mode 1 reads as 0 at version 29 and as 1 at version
// 30.
TEST(ParticleModulesRead, OrientationModesOfEveryVersion) {
    const struct {
        int version, written, expected;
    } cases[] = {{5, 2, 0}, {6, 2, 2}, {6, 0, 0}, {11, 2, 2}, {12, 2, 2}, {29, 1, 0}, {30, 1, 1}, {32, 2, 2}};
    for (const auto& c : cases) {
        // The effect is built for version 6 at the lowest and then given the version of the row.
        // The modules rewritten below take their keys in the form of that version, so that the
        // keys agree with the version the text declares.
        PylEffect e = pylParticleEffect(c.version < 6 ? 6 : c.version);
        e.version = c.version;
        e.modules[1].own = pylEmitterKeys({}, c.version);
        e.modules[3].own = pylInitialSizeKeys(c.version, true, 3, 3, -3);
        e.modules[13].own = pylAnimatedTextureKeys(c.version, 2, 12.5f, 6, true, -2);
        CEffect effect;
        DynamicString error;
        // Below 12 a true "fromInitVel" takes the "variance" variable, which must be an orientation.
        e.variables.push_back(
            {"tilt", 23, {pylProp("name", "tilt"), pylProp("eulerValue", pylAngles(90, 0, 0))}});
        // Index 4 is the variable just added, as the effect already has four. It has to be in the
        // list before the text is built, or the reference would find nothing.
        e.modules[4].own = pylInitialOrientationKeys(c.version, -5, c.written, 4);
        ASSERT_TRUE(pyltest::readEffectText(effect, buildPylEffect(e), error))
            << c.version << ": " << error.c_str();
        auto& orient = *static_cast<CInitialOrientationModule*>(effect.modules[4]);
        EXPECT_EQ(orient.relativeTo, c.expected) << c.version << " " << c.written;
        // Of the rows, version 6 and version 11 with mode 2 take the variable. The booleans are
        // compared, so a row that takes it when it should not fails as well.
        const bool takesVariance = c.version >= 6 && c.version < 12 && c.written == 2;
        EXPECT_EQ(orient.initialOrientation == effect.variables[4], takesVariance) << c.version;
    }
}

// Variables 0, 1 and 2 exist but are of another type than the key wants, while 4 is past the last
// one. Both mistakes give the same message, because a variable has to match by index and by type.
TEST(ParticleModulesRead, BadKeysFailTheRead) {
    const struct {
        const char* what;
        int module;
        std::vector<PylEntry> own;
        const char* message; // null: the read succeeds
    } cases[] = {
        {"14 attribute offsets", 0, pylParticleSystemKeys(0, 14), nullptr},
        {"15 attribute offsets", 0, pylParticleSystemKeys(0, 15), "Invalid attribute count 15 (at most 14)."},
        {"a negative attribute count", 0, pylParticleSystemKeys(0, -1),
         "Invalid attribute count -1 (at most 14)."},
        {"a rate naming a vector", 1, pylEmitterKeys({true, -3, 1}, 32),
         "Variable with 1 index not found in effect"},
        {"a rate naming nothing", 1, pylEmitterKeys({true, -3, 4}, 32),
         "Variable with 4 index not found in effect"},
        {"a colour naming a float", 6, pylVariableKey("initialColor", 0),
         "Variable with 0 index not found in effect"},
        {"a lifetime naming a colour", 7, pylVariableKey("lifetime", 2),
         "Variable with 2 index not found in effect"},
    };
    for (const auto& c : cases) {
        PylEffect e = pylParticleEffect(32);
        // One module's keys are replaced in an effect that otherwise reads, so a failure can be
        // put down to those keys.
        e.modules[c.module].own = c.own;
        CEffect effect;
        DynamicString error;
        const bool ok = pyltest::readEffectText(effect, buildPylEffect(e), error);
        if (!c.message) {
            EXPECT_TRUE(ok) << c.what << ": " << error.c_str();
        } else {
            EXPECT_FALSE(ok) << c.what;
            // Searched for as a substring, so context that the reader puts around the message does
            // not matter.
            EXPECT_NE(std::string(error.c_str()).find(c.message), std::string::npos)
                << c.what << ": " << error.c_str();
        }
    }
}

TEST(ParticleModulesRead, AReadEffectRuns) {
    initPyrelleHeap();
    CEffect effect;
    DynamicString error;
    ASSERT_TRUE(pyltest::readEffectText(effect, buildPylEffect(pylParticleEffect(32)), error))
        << error.c_str();
    // cache() has to run before an instance is set up, because it settles the record layout that
    // the particle records are made with.
    effect.cache();
    auto& system = *static_cast<CParticleSystem*>(effect.modules[0]);
    // The stored layout is replaced by the children's.
    EXPECT_NE(system.recordSize, 40);
    EXPECT_EQ(system.attribOffset[ePylAttribPosition], 0);
    // An offset of -1 marks an attribute that the records do not hold, so an offset must be
    // checked before it is added to a record pointer.
    EXPECT_EQ(system.attribOffset[ePylAttribChildEffectHandle], -1);
    CEffectInstance instance;
    ASSERT_TRUE(effect.setupEffectInstance(&instance));
    instance.state = 2;
    // Four steps of 0.5 s cover 2 s. The test advances the age itself after each process() call.
    for (int frame = 0; frame < 4; ++frame) {
        effect.process(0.5f, &instance);
        instance.age += 0.5f;
    }
    // Bursts of 2 every 2 s living 2 s: the first pair dies as the third is made.
    EXPECT_EQ(system.getParticleCount(&instance), 2);
    char* p = system.getParticle(system.getBlock(&instance), 0);
    EXPECT_EQ(pylGet<CVector>(p, system.attribOffset[ePylAttribInitialSize]).x, 2.0f);
    EXPECT_EQ(pylGet<CVector>(p, system.attribOffset[ePylAttribInitialSize]).y, 4.0f);
}

TEST(ParticleModulesRead, SkeletalEmitterKeysByVersion) {
    const std::string name79(79, 'm'), name80(80, 'm');
    const std::vector<PylSkeletalBone> bones = {{true, 0.5f, 4}, {false, 2, 8}};
    struct Case {
        const char* what;
        int version;
        std::string model;
        int boneCount;
        float spacing;
        const char* message; // null: read
        float density1;
    };
    const Case cases[] = {
        {"version 32", 32, "fish", 2, 0, nullptr, 8},
        {"version 27: the bones come from the skinned instance", 27, "fish", 0, 0, nullptr, 10},
        {"a 79-character name", 32, name79, 2, 0, nullptr, 8},
        {"an 80-character name", 32, name80, 2, 0, "Model name of 80 characters (at most 79).", 0},
        {"100 bones", 32, "fish", 100, 0, nullptr, 8},
        {"101 bones", 32, "fish", 101, 0, "Invalid bone count 101 (at most 100).", 0},
        {"-1 bones", 32, "fish", -1, 0, "Invalid bone count -1 (at most 100).", 0},
        {"version 26 spacing 0.5", 26, "", 0, 0.5f, nullptr, 2},
        {"version 26 spacing 0", 26, "", 0, 0, nullptr, 10},
    };
    for (const Case& c : cases) {
        CEffect effect;
        auto* e = new CSkeletalEmitterModule;
        ASSERT_TRUE(effect.addModule(e));
        PylModuleKeys keys;
        keys.name = "skin";
        // The text holds module keys without an effect header, so the scope supplies the version
        // and has to last until readText returns.
        pyltest::VersionScope v(c.version);
        pyltest::TextSource src(
            buildPylModuleKeys(keys, c.version) +
            buildPylEntries(pylSkeletalEmitterKeys(c.version, c.model, c.boneCount, bones, c.spacing)));
        DynamicString error;
        const bool ok = e->readText(src.reader, error);
        if (c.message) {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_STREQ(error.c_str(), c.message) << c.what;
            // Nothing is checked in a module whose read failed, so the density in those rows is a
            // filler.
            continue;
        }
        ASSERT_TRUE(ok) << c.what << ": " << error.c_str();
        EXPECT_EQ(e->boneCount, c.version >= 28 ? c.boneCount : 0) << c.what;
        EXPECT_STREQ(e->modelName, c.version >= 28 ? c.model.c_str() : "") << c.what;
        // Checked even where boneCount is 0: the entries past the count still hold a density.
        EXPECT_EQ(e->bones[1].density, c.density1) << c.what;
        if (c.version >= 28) {
            EXPECT_TRUE(e->bones[0].active && !e->bones[1].active) << c.what;
        }
    }
}

} // namespace
} // namespace particles_particle_modules_read_test
