// The loose files the program reads before its first level.

#include "tools/formats/boot_files.h"

#include "tools/formats/icon_writers.h"
#include "tools/formats/frontend_writers.h"
#include "tools/formats/level_list_writer.h"
#include "tools/formats/model_writers.h"
#include "tools/formats/save_writers.h"
#include "tools/formats/texture_writers.h"

namespace testsupport {

// Gathers the boot files into one list of path and bytes, taking most contents from the other
// writers and adding the folder where a writer gives a bare name. The stock materials differ only
// in name: one default material is built once and its bytes are stored under five paths.
std::vector<std::pair<std::string, std::string>> stockMaterialFiles() {
    static const char* const kStock[] = {"white_diffuse", "white_self_illuminated", "black", "heinous",
                                         "texture_diffuse"};
    const std::string material = buildMtb(MtbMaterial());
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : kStock)
        files.emplace_back(std::string("materials/stock/") + name + ".mtb", material);
    return files;
}

std::vector<std::pair<std::string, std::string>> bootDiscFiles() {
    std::vector<std::pair<std::string, std::string>> files;
    // The bytes are moved out of the pair to spare a copy of the texture, while the name is joined
    // to its folder as a new string.
    for (auto& [name, bytes] : startupTextureFiles()) files.emplace_back("art/" + name, std::move(bytes));
    // The store's, the garage's and the contest chooser's pictures, plain grey.
    const std::string grey = buildTexFromPixels(3, 16, 16, 0, std::vector<uint32_t>(16 * 16, 0xFFC0C0C0u));
    for (const std::string& name : sampleStoreTextureNames()) files.emplace_back("art/" + name, grey);
    // Fonts, materials and the two icon files already carry their full paths, so no folder is put
    // before them.
    for (auto& file : startupFontFiles()) files.push_back(std::move(file));
    for (auto& file : stockMaterialFiles()) files.push_back(std::move(file));
    files.push_back(saveIconFile());
    files.push_back(sampleIconFile());
    files.emplace_back("data/Levels.txt", buildLevelsFile(sampleLevelList()));
    files.emplace_back("data/Credits.txt", buildCreditsFile(sampleCredits()));
    return files;
}

} // namespace testsupport
