// Models and materials described in text, as the ".smb" tool and the sample
// disc read them. No test framework here.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/formats/model_writers.h"

namespace testsupport {

struct ModelSource {
    // Each "material" block: its name (a path below "materials", '\' between
    // folders) and its body.
    std::vector<std::pair<std::string, MtbMaterial>> materials;
    // Each "image": a texture of one colour, by name.
    struct Image {
        std::string name;
        int width = 0, height = 0;
        uint32_t argb = 0;
    };
    std::vector<Image> images;
    std::string modelName; // empty when the source describes no model
    SmbModel model;
};

// Reads a source, one statement a line ('#' starts a comment; statements in
// a block follow its opening line):
//   material <name>                    a material, written as "materials\<name>.mtb"
//     texture diffuse|specular|emboss <layer 0-2> <texture name>
//     texture extra <texture name>
//     transparency opaque|alpha_test|blend
//     clamp u|v|uv
//     flags <flag>...                  self_illuminated foliage vertex_alpha vertex_colour two_sided
//     specular_power <f> | emboss_offset <f>
//   image <name> <width> <height> <argb>  a texture of one colour (0xAARRGGBB), its sides
//                                      multiples of 4 up to 256, written as "art\<name>.tex"
//   model <name>                       at most one, written as "models\<name>.smb"
//   palette <material name>            a reference to a material of the disc
//   embed <material name>              a material of this source, embedded in the model
//   part <name> <palette index>        a render part drawing its triangles
//     vertex <x y z> <nx ny nz> <u v>
//     triangle <a> <b> <c>             (vertex numbers of the block, from 0)
//   collision <name>                   a collision part
//     vertex <x y z>
//     triangle <a> <b> <c>
//   tag <name>                         a tag part
// The model's box and each part's box hold the parts' vertices. False with a
// message naming the line, or the rule broken, on anything it cannot build.
bool parseModelSource(const std::string& text, ModelSource& source, std::string& error);
// The source's images as texture files (32-bit colour), by host path below
// the disc ("art/<name>.tex", '/' between folders).
std::vector<std::pair<std::string, std::string>> sourceImageFiles(const ModelSource& source);

} // namespace testsupport
