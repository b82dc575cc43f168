// Physics object definition files described in text, as the ".phys2b" tool
// and the sample disc read them. No test framework here.
#pragma once

#include <string>

#include "tools/formats/phys_writers.h"

namespace testsupport {

// Reads a source, one statement a line ('#' starts a comment; the statements
// of a block follow its opening line, which ends the block before it):
//   version <file> <base properties> <properties>   default 6 1 1
//   dependency <name>
//   model <name>                         a model the parts index, from 0
//   gibset <model> <part> [<model> <part>]...
//   properties                           a property record, from 0
//     gib_chance | impact_threshold | impact_scale | gravity_scale
//       | damage_threshold <f>
//     behaviour_flags <n>
//     break_sound | gib_effect | slide_sound | roll_sound | impact_sound
//       | extra_effect | effect <name>
//   definition <name>                    in stored order: the last is the object
//     properties_index <index>
//     hit_points <f>
//     mass <m> <cx cy cz>
//     inertia <9 floats, row by row>     of the definition's mass
//     gibset <index>
//     component <type> <hit points> [chunk <name>] [anchor <mode>]
//       [properties <i>] [whole <i>] [stages <n>] [gibset <i>] [neighbours <i,j,...>]
//     logical <type> <component> [stage <s>] [mass <m> <cx cy cz>] [inertia <9 floats>]
//     render <logical part> <model> <part>
//     collision <logical part> box|sphere|capsule|cylinder|convex <cx cy cz> <sx sy sz>
//       [model <i>] [handle <h>] [ground <g>] [material <m>]
// False with a message naming the line on anything it cannot read.
bool parsePhysSource(const std::string& text, PhysFileSpec& spec, std::string& error);

} // namespace testsupport
