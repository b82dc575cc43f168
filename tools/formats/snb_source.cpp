// The sound bank's text source.

#include "tools/formats/snb_source.h"

#include "tools/formats/dsp_adpcm_encoder.h"
#include "tools/formats/smp_writer.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace testsupport {

namespace {

// Turns the line-based bank text into a SnbSource and then into the files it describes.
// parseSnbSource reads one statement at a time, and sound and variant statements attach to the
// newest cue and sound, so their order in the text matters. The first failure ends the parse
// through Line::fail, which fills the caller's error string. Cue lengths come from the tones, so
// they are settled after the last line. snbSourceFiles then writes the bank and renders the tones
// as sine samples at this rate, in samples per second.
constexpr int kRate = 32000;

// Accepts text only when strtod consumes all of it, so "5x" fails at the leftover x. The finite
// test turns away "nan", "inf" and overflowing exponents. Both limits are inclusive. The output is
// overwritten even when the range test fails, so callers use it only after true.
bool number(const std::string& text, double min, double max, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end && *end == 0 && std::isfinite(out) && out >= min && out <= max;
}

// Parses through double, so "3.0" and "1e1" pass as 3 and 10 while "2.5" fails the floor
// comparison. The output stays untouched on failure.
bool integer(const std::string& text, int min, int max, int& out) {
    double v = 0;
    if (!number(text, min, max, v) || v != std::floor(v)) return false;
    out = static_cast<int>(v);
    return true;
}

// Ties a line number to the caller's error string, which it holds by reference and must not
// outlive. Because fail returns false, a parser can record the message and leave in a single
// return statement.
struct Line {
    int number;
    std::string& error;
    bool fail(const std::string& what) {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    }
};

// Applies one key=value pair to a cue that is still being built. Options that are not given keep
// the defaults of SnbCue, and a repeated option overwrites the earlier value. An empty value such
// as "max=" is refused, because number rejects empty text.
bool cueOption(SnbCue& cue, const std::string& key, const std::string& value, Line& line) {
    double v = 0;
    int n = 0;
    auto bad = [&](const char* allowed) {
        return line.fail("cue option " + key + "=" + value + ": " + allowed);
    };
    if (key == "channel") {
        if (!integer(value, 0, 7, n)) return bad("a channel from 0 to 7");
        cue.channel = n;
    } else if (key == "priority") {
        if (!integer(value, 0, 7, n)) return bad("a priority from 0 to 7");
        cue.priority = n;
    } else if (key == "max") {
        if (!integer(value, 1, 256, n)) return bad("from 1 to 256 instances");
        cue.maxInstances = n;
    } else if (key == "spatial" || key == "stop_when_silent") {
        // Flags are compared as text, so "1.0" or "true" is refused here although the numeric
        // options would take "1.0".
        if (value != "0" && value != "1") return bad("0 or 1");
        (key == "spatial" ? cue.spatial : cue.stopWhenSilent) = value == "1";
    } else if (key == "volume") {
        if (!number(value, 0, 4, v)) return bad("a volume from 0 to 4");
        cue.volume = static_cast<float>(v);
    } else if (key == "fade_in" || key == "fade_out") {
        if (!number(value, 0, 60, v)) return bad("seconds from 0 to 60");
        (key == "fade_in" ? cue.fadeIn : cue.fadeOut) = static_cast<float>(v);
    } else if (key == "min_dist" || key == "max_dist") {
        if (!number(value, 0, 100000, v)) return bad("feet from 0 to 100000");
        (key == "min_dist" ? cue.minDist : cue.maxDist) = static_cast<float>(v);
    } else {
        return line.fail("unknown cue option " + key);
    }
    return true;
}

} // namespace

bool parseSnbSource(const std::string& text, SnbSource& out, std::string& error) {
    // Starting from a fresh value drops anything left by an earlier parse. After a failure the
    // output still holds the statements read before the bad one, and after a success the error
    // string is not cleared.
    out = SnbSource();
    std::istringstream lines(text);
    std::string raw;
    for (int n = 1; std::getline(lines, raw); ++n) {
        Line line{n, error};
        // The cut happens before the words are split, so a '#' ends the line even in the middle of
        // a word, and no name can contain one. A carriage return left by getline counts as white
        // space below, so CR LF text parses too.
        if (const size_t hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
        std::istringstream words(raw);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        const std::string& op = w[0];
        double v = 0;
        int id = 0;
        if (op == "channel" || op == "priority") {
            // The word count is tested first, which keeps w[1] and w[3] from being read on a short
            // line.
            if (w.size() != 4 || !integer(w[1], 0, 7, id) || !number(w[3], 0, 4, v))
                return line.fail(op + ": <id 0-7> <name> <volume 0-4>");
            if (op == "channel")
                out.bank.channels.push_back({id, w[2], static_cast<float>(v), 0.0f});
            else
                out.bank.priorities.push_back({id, w[2], static_cast<float>(v)});
            // Tested after the push, so the eighth entry of either list passes and the ninth
            // fails.
            if (out.bank.channels.size() > 8 || out.bank.priorities.size() > 8)
                return line.fail("at most 8 channels and 8 priorities");
        } else if (op == "fade_rate") {
            if (w.size() != 2 || !number(w[1], 0, 60, v)) return line.fail("fade_rate: <seconds 0-60>");
            out.bank.priorityFadeRate = static_cast<float>(v);
        } else if (op == "cue") {
            if (w.size() < 2) return line.fail("cue: <name> [options]");
            SnbCue cue;
            cue.name = w[1];
            for (size_t i = 2; i < w.size(); ++i) {
                // Splits at the first '=', so any further one belongs to the value. A word such as
                // "=5" yields an empty key and ends as an unknown option.
                const size_t eq = w[i].find('=');
                if (eq == std::string::npos) return line.fail("cue option " + w[i] + ": <key>=<value>");
                if (!cueOption(cue, w[i].substr(0, eq), w[i].substr(eq + 1), line)) return false;
            }
            // The cue joins the bank once all its options have passed. From here until the next
            // cue statement, back() is the cue that sounds and variants go to.
            out.bank.cues.push_back(cue);
        } else if (op == "sound") {
            if (out.bank.cues.empty()) return line.fail("sound before any cue");
            SnbSound sound;
            for (size_t i = 1; i < w.size(); ++i) {
                if (w[i] == "loop=1" || w[i] == "loop=0") {
                    sound.loop = w[i] == "loop=1";
                } else if (w[i].rfind("crossfade=", 0) == 0 && number(w[i].substr(10), 0, 60, v)) {
                    sound.crossfadeIntoNext = true;
                    sound.crossfadeTime = static_cast<float>(v);
                } else {
                    return line.fail("sound option " + w[i] + ": loop=0|1 or crossfade=<seconds>");
                }
            }
            // Tested before the push, so a cue's third sound passes and its fourth fails.
            if (out.bank.cues.back().sounds.size() >= 3) return line.fail("a cue plays at most 3 sounds");
            out.bank.cues.back().sounds.push_back(sound);
        } else if (op == "variant") {
            // Looks at the newest cue only: a variant straight after a new cue statement is
            // refused even if an earlier cue has sounds.
            if (out.bank.cues.empty() || out.bank.cues.back().sounds.empty())
                return line.fail("variant before any sound");
            if (w.size() < 2 || w.size() > 3) return line.fail("variant: <sample> [static|stream|demand]");
            const std::string control = w.size() == 3 ? w[2] : "static";
            // Maps the word to the number stored in cacheControl; -1 marks an unknown word and
            // never reaches the bank.
            const int c = control == "static" ? 0 : control == "stream" ? 1 : control == "demand" ? 2 : -1;
            if (c < 0) return line.fail("variant cache control " + control + ": static, stream or demand");
            out.bank.cues.back().sounds.back().variants.push_back({w[1], c});
        } else if (op == "tone") {
            SnbTone t;
            double seconds = 0;
            // The size tests come first so that w[2] to w[4] exist when they are read, and w[5] is
            // read only when there are six words. At 32000 samples a second the shortest tone,
            // 0.001 seconds, still has 32 samples.
            if (w.size() < 5 || w.size() > 6 || !number(w[2], 0.001, 60, seconds) ||
                !number(w[3], 1, 16000, t.hertz) || !number(w[4], 0, 32767, t.amplitude) ||
                (w.size() == 6 && w[5] != "loop"))
                return line.fail(
                    "tone: <sample> <seconds 0.001-60> <hertz 1-16000> <amplitude 0-32767> [loop]");
            t.sample = w[1];
            t.seconds = static_cast<float>(seconds);
            t.loop = w.size() == 6;
            out.tones.push_back(t);
        } else {
            return line.fail("unknown statement " + op);
        }
    }
    // Runs after the whole text is read, so a tone may stand before or after the cue that uses it.
    // Only the first sound must have a variant, and the error names the cue because no single line
    // is at fault.
    for (SnbCue& cue : out.bank.cues) {
        if (cue.sounds.empty() || cue.sounds[0].variants.empty()) {
            error = "cue " + cue.name + ": no sound with a variant";
            return false;
        }
        // The loop does not stop at a match, so the last of several tones with the same sample
        // name sets the length. Without a match the length stays 0. Names are compared with regard
        // to case.
        for (const SnbTone& t : out.tones)
            if (t.sample == cue.sounds[0].variants[0].sample) cue.length = t.seconds;
    }
    return true;
}

std::vector<PodEntry> snbSourceFiles(const SnbSource& source, const std::string& bankName) {
    std::vector<PodEntry> files;
    files.push_back({"sound\\" + bankName + ".snb", buildSnbFile(source.bank)});
    for (const SnbTone& t : source.tones) {
        // Rounds to the nearest whole sample: 0.5 seconds becomes 16000.
        const int n = static_cast<int>(std::lround(t.seconds * kRate));
        const DspAdpcmSample s = encodeDspAdpcm(sinePcm(n, t.hertz, t.amplitude), kRate, t.loop);
        files.push_back({"sound\\" + t.sample + ".smp", buildSmpFile(smpFileOf(s))});
    }
    return files;
}

} // namespace testsupport
