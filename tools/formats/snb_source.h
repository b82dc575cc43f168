// The sound bank's text source: the mixer's channels and priorities, the
// cues with their sounds and sample variants, and the tones that stand in for
// recorded samples. One statement a line; '#' starts a comment.
//
//   channel <id> <name> <volume>
//   fade_rate <seconds per unit of level>
//   priority <id> <name> <volume>
//   cue <name> [channel=<n>] [priority=<n>] [spatial=0|1] [max=<n>] [volume=<v>]
//       [fade_in=<s>] [fade_out=<s>] [stop_when_silent=0|1] [min_dist=<ft>] [max_dist=<ft>]
//   sound [loop=0|1] [crossfade=<s>]        (a sound of the last cue)
//   variant <sample> [static|stream|demand] (a variant of the last sound)
//   tone <sample> <seconds> <hertz> <amplitude> [loop]
//
// A cue's length is the length of its first sound's first variant's tone.
#pragma once

#include "tools/formats/format_writers.h"
#include "tools/formats/snb_writer.h"

#include <string>
#include <vector>

namespace testsupport {

struct SnbTone {
    std::string sample;
    float seconds = 0;
    double hertz = 0;
    double amplitude = 0;
    bool loop = false;
};

struct SnbSource {
    SnbFile bank;
    std::vector<SnbTone> tones;
};

// False with "line <n>: <what>" naming the statement at fault.
bool parseSnbSource(const std::string& text, SnbSource& out, std::string& error);
// The bank as "sound\<bankName>.snb" and each tone as "sound\<sample>.smp".
std::vector<PodEntry> snbSourceFiles(const SnbSource& source, const std::string& bankName);

} // namespace testsupport
