// The loose files the program reads before its first level, as a disc holds
// them: the start-up screens', loading screen's and menus' textures, the
// game's fonts, the renderer's stock materials, the UI icon table and the
// career's level list. The sample disc and the tests that run the whole
// program write them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The renderer's five stock materials as (path from the disc's root with '/'
// separators, ".mtb" bytes): plain untextured materials under
// "materials/stock".
std::vector<std::pair<std::string, std::string>> stockMaterialFiles();

// Every boot file as (path from the disc's root with '/' separators, bytes).
std::vector<std::pair<std::string, std::string>> bootDiscFiles();

} // namespace testsupport
