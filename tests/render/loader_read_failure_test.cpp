// The loaders of the disc's files, each fed a whole file whose read fails on
// the disc and the same file cut short: the failed read is named as such,
// with the file, and only the file really cut short is blamed on its bytes.

#include "core/dosio.h"
#include "core/package.h"
#include "core/pod.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "render/font.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/texture.h"
#include "sdk/host.h"
#include "sdk/host_disc.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/format_writers.h"
#include "tools/formats/model_writers.h"
#include "tools/formats/texture_writers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace render_loader_read_failure_test {
namespace {

using namespace testsupport;

// The file's two roads: its read made to fail at every attempt, or the file
// cut to its first bytes.
enum class EDamage { eFailedRead, eCut };

struct SLoaderCase {
    const char* what;
    const char* discPath; // the file as the disc holds it, '/' separated
    std::string whole;    // its bytes
    size_t keep;          // bytes the cut file keeps
    // Loads the file; the error it gives (empty when it loaded).
    std::string (*load)();
    const char* failedRead; // the error when its read fails
    const char* cut;        // the error when it is cut short
};

std::string loadTexture() {
    killTexture(); // a fresh cache reads the file again
    initTexture(2048);
    textureStruct t;
    t.setName("sign.tga");
    DynamicString error;
    CStrList warnings;
    if (CMini3D::cacheTexture(&t, error, warnings)) return "";
    return error.c_str();
}

std::string loadModel() {
    CModel m;
    DynamicString error;
    if (m.load("rock", error, nullptr)) return "";
    return error.c_str();
}

std::string mountArchive() {
    CPodFile pod;
    char error[kPodErrorSize] = "";
    return pod.mount("PARTS.POD", error) ? "" : error;
}

SmbModel rock() {
    SmbModel m;
    m.materials.resize(1);
    m.materials[0].reference = "paint";
    m.renderParts.resize(1);
    m.renderParts[0].name = "rock";
    return m;
}

std::string signTexture() {
    return buildTexFromPixels(3, 4, 4, 0, std::vector<uint32_t>(16, 0xFF808080u));
}

class LoaderReadFailure : public testing::Test {
protected:
    // The texture cache stays up for the tests after these, as the model
    // tests leave it.
    void SetUp() override {
        if (!slotList) initTexture(2048);
        CModelCache::init();
    }
    void TearDown() override { CModelCache::kill(); }

    // Writes the file whole or cut, mounts the disc and makes its reads fail
    // for the failed-read road.
    void prepare(const char* discPath, const std::string& whole, size_t keep, EDamage damage) {
        disc.write(discPath, damage == EDamage::eCut ? whole.substr(0, keep) : whole);
        disc.mount();
        if (damage == EDamage::eFailedRead) host::failDiscReads(discPath, -1);
    }

    TestDisc disc{"readfail"};
};

TEST_F(LoaderReadFailure, AFailedReadIsNamedAndACutFileIsBlamed) {
    MtbMaterial paint;
    disc.write("materials/paint.mtb", buildMtb(paint));
    disc.write("art/paint.tex", signTexture());
    const SLoaderCase cases[] = {
        {"texture", "art/sign.tex", signTexture(), 8, loadTexture,
         "'sign.tga': Error loading file 'art\\sign.tex': the disc read failed",
         "'sign.tga': Error loading file 'art\\sign.tex': Corrupt skipping asset build dependency list"},
        {"model", "models/rock.smb", buildSmb(rock()), 40, loadModel,
         "Can't read model file models\\rock.smb: the disc read failed",
         "Can't read model file models\\rock.smb: Unexpected end of file"},
        {"archive", "PARTS.POD", buildPod({{"a.txt", "some bytes", 0}}), 2, mountArchive,
         "the disc read failed", "I/O Error accessing file, or file is corrupt"},
    };
    for (const SLoaderCase& c : cases) {
        for (EDamage damage : {EDamage::eFailedRead, EDamage::eCut}) {
            const bool failed = damage == EDamage::eFailedRead;
            SCOPED_TRACE(std::string(c.what) + (failed ? ", its read failed" : ", cut short"));
            prepare(c.discPath, c.whole, c.keep, damage);
            EXPECT_EQ(c.load(), failed ? c.failedRead : c.cut);
            host::failDiscReads(c.discPath, 0);
            EXPECT_EQ(c.load(), failed ? "" : c.cut) << "the whole file loads once its reads succeed";
        }
    }
}

// The loaders whose failure stops the program: the stop stays, its line
// names the failed read of a whole file, or the cut file's own fault.
using LoaderReadFailureDeathTest = LoaderReadFailure;

TEST_F(LoaderReadFailureDeathTest, AFatalLoaderNamesAFailedReadAndBlamesACutFile) {
    FntFile letters;
    FntGlyph z;
    z.code[0] = 'Z';
    z.width = 8, z.height = 7;
    letters.glyphs.push_back(z);
    const struct {
        const char* what;
        const char* discPath;
        std::string whole;
        size_t keep;
        void (*load)();
        const char* failedRead;
        const char* cut;
    } cases[] = {
        {"material", "materials/rock.mtb", buildMtb(MtbMaterial{}), 30,
         [] {
             CMaterial m;
             DynamicString error;
             m.load("rock", error);
         },
         "Msg: Material file 'materials.rock.mtb': the disc read failed\n",
         "Msg: Corrupt material file 'materials.rock.mtb': Unexpected end of file\n"},
        {"font", "data/letters.fnt", buildFntFile(letters), 4,
         [] {
             CBitFont font;
             font.loadFnt("letters.fnt");
         },
         "Msg: 'data.letters.fnt': the disc read failed\n", "Msg: letters.fnt is corrupt\n"},
        {"package", "editdata/package/parts.pkg", buildPackage({}), 8, [] { loadPackage("parts.pkg"); },
         "Msg: Error loading parts.pkg: the disc read failed\n",
         "Msg: Error loading parts.pkg: I/O error or file is corrupt\n"},
    };
    for (const auto& c : cases) {
        for (EDamage damage : {EDamage::eFailedRead, EDamage::eCut}) {
            const bool failed = damage == EDamage::eFailedRead;
            SCOPED_TRACE(std::string(c.what) + (failed ? ", its read failed" : ", cut short"));
            prepare(c.discPath, c.whole, c.keep, damage);
            EXPECT_EXIT(c.load(), testing::ExitedWithCode(host::kExitFatal), failed ? c.failedRead : c.cut);
            host::failDiscReads(c.discPath, 0);
        }
    }
}

} // namespace
} // namespace render_loader_read_failure_test
