// Builds the sample disc from its text sources.
//
//   kelvane_sampledisc <sample folder> <disc folder>
//
// The six archives the file system mounts (WIISET.POD, WIIART.POD,
// WIIMODEL.POD, WIISOUND.POD, LANGUAGE.POD, COMMON.POD) are made from the
// sample folder's subfolders of those names (an absent one gives an empty
// archive); the files of its "loose" folder are copied to the disc's root, as
// the console reads them directly; the files the program reads before its
// first level (textures, fonts) are written loose; each model source
// "models/<name>.txt" (tools/formats/model_source.h) gives its materials
// loose as "materials\<material>.mtb" (the renderer's stock materials among
// them) and its model as "models\<model>.smb" of the WIIMODEL archive; each
// set source "sets/<name>.txt" becomes the set file "sets\<name>.bst" of the
// WIISET archive (the textures its materials name loose as "art\<texture>.tex"),
// and each water source "water/<name>.txt" the water file
// "sets\<name>.wdf" beside it; the catalogue source "catalogue/tolvane.txt"
// becomes the equipment catalogue "data\tolvane.inb" of the COMMON archive;
// the skeletal test rig (a skeleton, an idle and a walk animation, a skinned
// model and its character info), the angler's rig (the hero's model with its
// claim tag, skeleton with the claim animations, and character info, under
// the names of every face and gender a profile can choose), the
// tackle's models (the hero's rod and reel, the drop-shot sinker), the boat's
// hull rig, the lake's props (buoy, drifting log, weed), the hand-held GPS's
// rig, the rigs of the lake's fish (the largemouth bass placed by the test
// lake, the walleye its spawner keeps) and of its animals (the mallard, the
// alligator) join the WIIMODEL archive; every effect the levels' actors
// cache is written loose as "fx\<name>"; each physics object source
// "physics/<name>.txt" (tools/formats/phys_source.h) is written loose as
// "physics\<name>.phys2b"; the logo movie "video\brasque.thp"
// is written; the package every level loads, "editdata\package\common.pkg",
// carries one resident sample, the "chime" (a quarter second of 880 Hz); the
// sound bank source "sound/Tolvane.txt" (tools/formats/snb_source.h) becomes
// the bank "sound\Tolvane.snb" and its tone samples "sound\<sample>.smp" of
// the WIISOUND archive. The front end's level "world\MAINMENU_OUTDOOR.lvl"
// (its stations, menu hero and camera paths) is written by the front-end
// writers into the WIISET archive beside its script. Next to the disc folder
// goes "catch_input.txt", the input timeline of a catch on the test lake (for
// KELVANE_INPUT), "pause_input.txt", a visit of the pause menu there, and
// "front_end_tour.txt", a tour of the front end's profile stations. The
// levels a menu can request beyond the road (each contest card's race or
// casting contest, the level list's career lake and invitational) join the
// WIISET archive with their script programs (tools/formats/contest_levels.h).
// Files go in
// name order, so every run writes the same bytes.

#include "tools/formats/boat_writers.h"
#include "tools/formats/boot_files.h"
#include "tools/formats/catalogue_writers.h"
#include "tools/formats/contest_levels.h"
#include "tools/formats/dsp_adpcm_encoder.h"
#include "tools/formats/format_writers.h"
#include "tools/formats/frontend_writers.h"
#include "tools/formats/host_files.h"
#include "tools/formats/model_source.h"
#include "tools/formats/model_writers.h"
#include "tools/formats/movie_writers.h"
#include "tools/formats/phys_source.h"
#include "tools/formats/pyl_particle_writers.h"
#include "tools/formats/set_writers.h"
#include "tools/formats/skeletal_writers.h"
#include "tools/formats/smp_writer.h"
#include "tools/formats/snb_source.h"
#include "tools/formats/tackle_writers.h"
#include "tools/formats/timeline_writers.h"
#include "tools/formats/water_writers.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::readHostFile;

// The hero's rod and reel as the catalogue names them; the lure is a model
// source of its own, and the sinker comes with the rod.
const testsupport::TackleModelOptions kSampleTackle{
    .rod = "RODS\\SAMPLE_ROD.dfm", .reel = "REELS\\SAMPLE_REEL.smf", .lure = ""};

// The fish rigs on the disc, by the species' file names.
constexpr const char* kFishRigs[] = {"LargeMouthBass", "Walleye"};
// The hero's rig: the three claim animations (about seven seconds, long
// enough for every step of the claim's schedule), the hand's claim tag and
// the parts of every appearance a profile can choose.
const testsupport::AnglerRigOptions kSampleHeroRig{.claimFrames = 200, .claimTag = true, .everyChoice = true};
// Every angler profile creation can make, by its face and gender: the hero's
// rig under each one's names.
constexpr const char* kAnglerRaces[] = {"asn", "blk", "cau", "lat"};
constexpr const char* kAnglerGenders[] = {"m", "f"};

constexpr const char* kArchives[] = {"WIISET", "WIIART", "WIIMODEL", "WIISOUND", "LANGUAGE", "COMMON"};

// The logo movie: two seconds at the console's rate.
constexpr unsigned kLogoFrames = 60;
constexpr float kLogoFrameRate = 29.97f;

// The chime of the common package: samples at the console's rate, pitch and
// amplitude.
constexpr int kChimeSamples = 8000;
constexpr double kChimeHertz = 880;
constexpr double kChimeAmplitude = 6000;

bool writeHostFile(const fs::path& path, const std::string& bytes) {
    const bool written = testsupport::writeHostFile(path.string(), bytes);
    if (!written) std::fprintf(stderr, "kelvane_sampledisc: cannot write %s\n", path.c_str());
    return written;
}

// The files below a folder as paths from it with '/', sorted; none when the
// folder is absent.
std::vector<std::string> filesBelow(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return names;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        names.push_back(e.path().lexically_relative(folder).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The files built from the text sources "<source>/<name>.txt" of one kind, as
// the archive entries "sets\<name><extension>"; build turns a source's text
// into the file's bytes, or false with a message.
template <typename Build>
bool addBuilt(const fs::path& sample, const char* source, const char* extension,
              std::vector<testsupport::PodEntry>& entries, Build build) {
    for (const std::string& name : filesBelow(sample / source)) {
        if (fs::path(name).extension() != ".txt") continue;
        std::string text, bytes, error;
        if (!readHostFile(sample / source / name, text)) {
            std::fprintf(stderr, "kelvane_sampledisc: cannot read %s/%s\n", source, name.c_str());
            return false;
        }
        if (!build(text, bytes, error)) {
            std::fprintf(stderr, "kelvane_sampledisc: %s/%s: %s\n", source, name.c_str(), error.c_str());
            return false;
        }
        entries.push_back({"sets\\" + fs::path(name).stem().string() + extension, bytes});
    }
    return true;
}

// The set files and the water files of the WIISET archive, and the texture
// files the sets' materials name, as loose files.
bool addSetsAndWater(const fs::path& sample, std::vector<testsupport::PodEntry>& entries,
                     std::vector<std::pair<std::string, std::string>>& textures) {
    // A set source may include another of the folder (one set built on the lake's).
    const testsupport::SetSourceReader beside =
        testsupport::setSourcesBeside((sample / "sets" / "").string());
    return addBuilt(sample, "sets", ".bst", entries,
                    [&](const std::string& text, std::string& bytes, std::string& error) {
                        testsupport::SetDesc desc;
                        if (!testsupport::parseSetSource(text, desc, error, beside)) return false;
                        bytes = testsupport::buildSetFile(desc);
                        for (auto& file : testsupport::setTextureFiles(desc))
                            textures.push_back(std::move(file));
                        return true;
                    }) &&
           addBuilt(sample, "water", ".wdf", entries,
                    [](const std::string& text, std::string& bytes, std::string& error) {
                        testsupport::WaterDesc desc;
                        if (!testsupport::parseWaterSource(text, desc, error)) return false;
                        bytes = testsupport::buildWaterFile(desc);
                        return true;
                    });
}

// The model sources: their materials and images as loose files, their models as
// WIIMODEL entries.
bool addModels(const fs::path& sample, std::vector<testsupport::PodEntry>& looseMaterials,
               std::vector<testsupport::PodEntry>& models) {
    for (const std::string& name : filesBelow(sample / "models")) {
        if (fs::path(name).extension() != ".txt") continue;
        std::string text, error;
        testsupport::ModelSource source;
        if (!readHostFile(sample / "models" / name, text)) {
            std::fprintf(stderr, "kelvane_sampledisc: cannot read models/%s\n", name.c_str());
            return false;
        }
        if (!testsupport::parseModelSource(text, source, error)) {
            std::fprintf(stderr, "kelvane_sampledisc: models/%s: %s\n", name.c_str(), error.c_str());
            return false;
        }
        for (const auto& [material, body] : source.materials) {
            std::string path = "materials/" + material + ".mtb";
            std::replace(path.begin(), path.end(), '\\', '/');
            looseMaterials.push_back({path, testsupport::buildMtb(body)});
        }
        for (auto& [path, bytes] : testsupport::sourceImageFiles(source))
            looseMaterials.push_back({path, std::move(bytes)});
        if (!source.modelName.empty())
            models.push_back({"models\\" + source.modelName + ".smb", testsupport::buildSmb(source.model)});
    }
    return true;
}

// The equipment catalogue of the COMMON archive, when the sample has its source.
bool addCatalogue(const fs::path& sample, std::vector<testsupport::PodEntry>& entries) {
    const fs::path source = sample / "catalogue" / "tolvane.txt";
    std::error_code ec;
    if (!fs::exists(source, ec)) return true;
    std::string text, error;
    testsupport::CatalogueDesc desc;
    if (!readHostFile(source, text) || !testsupport::parseCatalogueSource(text, desc, error)) {
        std::fprintf(stderr, "kelvane_sampledisc: catalogue/tolvane.txt: %s\n",
                     error.empty() ? "cannot read" : error.c_str());
        return false;
    }
    entries.push_back({"data\\tolvane.inb", testsupport::buildCatalogueFile(desc)});
    return true;
}

// The sound bank and its tone samples of the WIISOUND archive, when the sample
// has the bank's source.
bool addSoundBank(const fs::path& sample, std::vector<testsupport::PodEntry>& entries) {
    const fs::path source = sample / "sound" / "Tolvane.txt";
    std::error_code ec;
    if (!fs::exists(source, ec)) return true;
    std::string text, error;
    testsupport::SnbSource bank;
    if (!readHostFile(source, text) || !testsupport::parseSnbSource(text, bank, error)) {
        std::fprintf(stderr, "kelvane_sampledisc: sound/Tolvane.txt: %s\n",
                     error.empty() ? "cannot read" : error.c_str());
        return false;
    }
    for (testsupport::PodEntry& f : testsupport::snbSourceFiles(bank, "Tolvane"))
        entries.push_back(std::move(f));
    return true;
}

// The physics object definitions: each source "physics/<name>.txt" becomes
// the loose file "physics\<name>.phys2b".
bool addPhysicsFiles(const fs::path& sample, const fs::path& disc) {
    for (const std::string& name : filesBelow(sample / "physics")) {
        if (fs::path(name).extension() != ".txt") continue;
        std::string text, error;
        testsupport::PhysFileSpec spec;
        if (!readHostFile(sample / "physics" / name, text) ||
            !testsupport::parsePhysSource(text, spec, error)) {
            std::fprintf(stderr, "kelvane_sampledisc: physics/%s: %s\n", name.c_str(),
                         error.empty() ? "cannot read" : error.c_str());
            return false;
        }
        const fs::path out = disc / "physics" / fs::path(name).replace_extension(".phys2b");
        if (!writeHostFile(out, testsupport::buildPhysFile(spec))) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kelvane_sampledisc <sample folder> <disc folder>\n");
        return 2;
    }
    const fs::path sample = argv[1];
    const fs::path disc = argv[2];
    std::error_code ec;
    if (!fs::is_directory(sample, ec)) {
        std::fprintf(stderr, "kelvane_sampledisc: no sample folder %s\n", sample.c_str());
        return 1;
    }
    fs::create_directories(disc, ec);
    std::vector<testsupport::PodEntry> looseMaterials, models;
    std::vector<std::pair<std::string, std::string>> setTextures;
    if (!addModels(sample, looseMaterials, models)) return 1;

    for (const char* archive : kArchives) {
        std::vector<testsupport::PodEntry> entries;
        for (const std::string& name : filesBelow(sample / archive)) {
            testsupport::PodEntry entry;
            entry.name = name;
            std::replace(entry.name.begin(), entry.name.end(), '/', '\\');
            if (!readHostFile(sample / archive / name, entry.data)) {
                std::fprintf(stderr, "kelvane_sampledisc: cannot read %s/%s\n", archive, name.c_str());
                return 1;
            }
            entries.push_back(std::move(entry));
        }
        const std::string name = archive;
        if (name == "WIIMODEL") {
            for (auto& [path, bytes] : testsupport::sampleRigFiles()) entries.push_back({path, bytes});
            for (const char* race : kAnglerRaces)
                for (const char* gender : kAnglerGenders) {
                    testsupport::AnglerRigOptions rig = kSampleHeroRig;
                    rig.race = race;
                    rig.gender = gender;
                    for (auto& [path, bytes] : testsupport::anglerRigFiles(rig))
                        entries.push_back({path, bytes});
                }
            for (auto& [path, bytes] : testsupport::tackleModelFiles(kSampleTackle))
                entries.push_back({path, bytes});
            for (auto& [path, bytes] : testsupport::boatRigFiles()) entries.push_back({path, bytes});
            for (auto& [path, bytes] : testsupport::lakePropModelFiles()) entries.push_back({path, bytes});
            for (auto& [path, bytes] : testsupport::gpsRigFiles()) entries.push_back({path, bytes});
            for (const char* fish : kFishRigs)
                for (auto& [path, bytes] : testsupport::fishRigFiles(testsupport::sampleFishRig(fish)))
                    entries.push_back({path, bytes});
            // The lake's alligator lies where it is placed: its swims carry no root motion.
            testsupport::AnimalRigOptions alligator = testsupport::alligatorRig();
            for (testsupport::AnimalRigAnimation& a : alligator.animations) a.rootFeet = 0.0f;
            // The mallard's model names the stock white material, which its
            // character info's variant swaps for the drake's (of the model
            // sources).
            testsupport::AnimalRigOptions mallard = testsupport::mallardRig();
            mallard.material = "stock\\white_diffuse";
            mallard.variantMaterials = {{"sample_mallard_drake", "stock\\white_diffuse"}};
            for (const testsupport::AnimalRigOptions& rig : {mallard, alligator})
                for (auto& [path, bytes] : testsupport::animalRigFiles(rig)) entries.push_back({path, bytes});
            entries.insert(entries.end(), models.begin(), models.end());
        }
        if (name == "WIISET" && !addSetsAndWater(sample, entries, setTextures)) return 1;
        if (name == "WIISET")
            entries.push_back({"world\\MAINMENU_OUTDOOR.lvl",
                               testsupport::buildLevelText(testsupport::sampleFrontEndLevel())});
        if (name == "WIISET") {
            entries.push_back({"world\\MAINMENU_ORVANTA.lvl",
                               testsupport::buildLevelText(testsupport::sampleStoreLevel())});
            entries.push_back({"world\\MAINMENU_GARAGE.lvl",
                               testsupport::buildLevelText(testsupport::sampleGarageLevel())});
            entries.push_back({"world\\MAINMENU_AQUARIUM.lvl",
                               testsupport::buildLevelText(testsupport::sampleAquariumLevel())});
            for (auto& [path, bytes] : testsupport::menuLevelFiles()) entries.push_back({path, bytes});
        }
        if (name == "COMMON" && !addCatalogue(sample, entries)) return 1;
        if (name == "WIISOUND" && !addSoundBank(sample, entries)) return 1;
        if (name == "WIISET" || name == "WIIMODEL" || name == "COMMON" || name == "WIISOUND") {
            std::stable_sort(entries.begin(), entries.end(),
                             [](const testsupport::PodEntry& a, const testsupport::PodEntry& b) {
                                 return a.name < b.name;
                             });
            // Rigs share their animation files: one copy of each, and never
            // two different files under one name.
            for (size_t i = 1; i < entries.size();) {
                if (entries[i].name != entries[i - 1].name) {
                    ++i;
                    continue;
                }
                if (entries[i].data != entries[i - 1].data) {
                    std::fprintf(stderr, "kelvane_sampledisc: two different files %s\n",
                                 entries[i].name.c_str());
                    return 1;
                }
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if (!writeHostFile(disc / (std::string(archive) + ".POD"), testsupport::buildPod(entries))) return 1;
    }

    for (const std::string& name : filesBelow(sample / "loose")) {
        std::string bytes;
        if (!readHostFile(sample / "loose" / name, bytes)) {
            std::fprintf(stderr, "kelvane_sampledisc: cannot read loose/%s\n", name.c_str());
            return 1;
        }
        if (!writeHostFile(disc / name, bytes)) return 1;
    }

    // The stock materials come from the model sources, not the boot files'
    // plain ones.
    for (const auto& [path, bytes] : testsupport::bootDiscFiles())
        if (path.rfind("materials/", 0) != 0 && !writeHostFile(disc / path, bytes)) return 1;
    for (const testsupport::PodEntry& m : looseMaterials)
        if (!writeHostFile(disc / m.name, m.data)) return 1;
    // The textures the sets' materials name.
    for (const auto& [path, bytes] : setTextures)
        if (!writeHostFile(disc / path, bytes)) return 1;

    // Every effect the levels' actors cache, read loose from the effect folder.
    for (const auto& [path, bytes] : testsupport::gameEffectFiles()) {
        std::string name = path;
        std::replace(name.begin(), name.end(), '\\', '/');
        if (!writeHostFile(disc / name, bytes)) return 1;
    }

    if (!addPhysicsFiles(sample, disc)) return 1;

    testsupport::MovieSpec logo;
    logo.frames = kLogoFrames;
    logo.frameRate = kLogoFrameRate;
    if (!writeHostFile(disc / "video" / "brasque.thp", testsupport::buildThpMovie(logo))) return 1;

    const testsupport::DspAdpcmSample chime = testsupport::encodeDspAdpcm(
        testsupport::sinePcm(kChimeSamples, kChimeHertz, kChimeAmplitude), 32000, false);
    if (!writeHostFile(disc / "editdata" / "package" / "common.pkg",
                       testsupport::buildPackage(
                           {{"_smp", "chime", testsupport::buildSmpFile(testsupport::smpFileOf(chime))}})))
        return 1;

    const fs::path folder = fs::absolute(disc, ec).lexically_normal();
    const fs::path beside = (folder.has_filename() ? folder : folder.parent_path()).parent_path();
    if (!writeHostFile(beside / "catch_input.txt",
                       testsupport::sampleCatchTimeline(testsupport::kSampleLakeStart)))
        return 1;
    if (!writeHostFile(beside / "pause_input.txt",
                       testsupport::samplePauseTimeline(testsupport::kSampleLakeStart)))
        return 1;
    if (!writeHostFile(beside / "front_end_tour.txt", testsupport::sampleFrontEndTourTimeline())) return 1;
    return 0;
}
