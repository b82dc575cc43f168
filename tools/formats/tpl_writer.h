// Writer of texture palette files (".tpl"): one 4-bit intensity texture, no
// palette, in the console's big-endian layout.
#pragma once

#include <string>

namespace testsupport {

// A palette file of one width x height texture whose texels are all `level`
// (0 to 15). Width and height are multiples of 8.
std::string writeTplPalette(int width, int height, int level);

} // namespace testsupport
