// Fuzz harness and seeds of the sound bank.

#include "fuzz/harnesses/snb_fuzz.h"

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_engine.h"
#include "tools/formats/snb_writer.h"

#include <cstring>

namespace testsupport {

// Loads the bytes as a bank through the global sound engine and checks the channel and priority
// counts and the cues that ended up in the sound cache. The engine and the cache are shared, so
// the cache is initialised before the load and killed after the checks. Failures set a status
// instead of returning, which is why kill runs for good and bad input alike.
int runSnbFuzzHarness(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // An input shorter than four bytes is passed on as it is, so the reader also meets a bank that
    // ends inside its version. The length 4 is given because the literal contains zeros.
    if (bytes.size() >= 4) bytes.replace(0, 4, std::string("\x0a\0\0\0", 4));
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    CStrList warnings;
    gSoundCache->init();
    const bool ok = gSound->loadBinary(in, error, warnings);
    int status = 0;
    if (!ok && !(error.c_str() && error.c_str()[0])) status = 1; // a failure says why
    if (ok) {
        if (gSound->getChannelCount() < 0 || gSound->getChannelCount() > CSoundEngine::kMaxChannels)
            status = 2;
        if (gSound->getPriorityCount() < 0 || gSound->getPriorityCount() > CSoundEngine::kMaxPriorities)
            status = 3;
        // Stops after the first cue that breaks a rule. It does not run at all when one of the
        // counts above was already out of range, so that status is kept.
        for (int i = 0; i < gSoundCache->getCueCount() && status == 0; ++i) {
            const CSoundCue& cue = *gSoundCache->getCue(i);
            for (const CSound& sound : cue.sounds)
                for (const CSampleVariant& v : sound.variants)
                    if (v.cacheControl < 0 || v.cacheControl >= eSampleCacheControlCount) status = 4;
            // A found name names a cue of the table.
            const int found = gSoundCache->find(cue.name.c_str());
            if (found >= gSoundCache->getCueCount()) status = 5;
        }
    } else if (gSoundCache->getCueCount() != 0) {
        status = 6; // a failed load keeps no cues
    }
    gSoundCache->kill();
    return status;
}

std::vector<std::string> snbSeedCorpus() {
    std::vector<std::string> files;
    SnbFile empty;
    files.push_back(buildSnbFile(empty));
    SnbFile full;
    full.dependencies = {"sound\\source\\Tolvane.txt"};
    full.channels = defaultSnbChannels();
    full.priorityFadeRate = 2.0f;
    // Gives p0 to p7, with last values from 0 to about 0.7.
    for (int i = 0; i < 8; ++i) full.priorities.push_back({i, "p" + std::to_string(i), 0.1f * i});
    SnbCue talk = simpleSnbCue("dialog/intro/Hello", "hello", 1.0f);
    talk.channel = 1;
    SnbCue three = simpleSnbCue("reel", "reel_in", 0.5f);
    three.sounds.push_back({true, false, 0, 0, {{"reel_loop", 0}, {"reel_loop2", 2}}});
    three.sounds.push_back({false, true, 0.2f, 0, {{"reel_out", 1}}});
    // The order matters: the changes below that spoil cues[0] act on the splash cue.
    full.cues = {simpleSnbCue("splash", "splash", 0.3f), talk, three,
                 simpleSnbCue("enSpeech", "en_speech", 1)};
    files.push_back(buildSnbFile(full));
    // Each change is applied to its own copy of the full bank, so a seed has one thing wrong. As
    // signed 32-bit counts, 0x80000000 and 0xFFFFFFFF are negative; the cache controls 3 and -1
    // lie on either side of 0 to 2.
    for (void (*change)(SnbFile&) :
         {+[](SnbFile& f) { f.channelCountOverride = 9; },
          +[](SnbFile& f) { f.channelCountOverride = 0x80000000; },
          +[](SnbFile& f) { f.priorityCountOverride = 9; },
          +[](SnbFile& f) { f.cueCountOverride = 0xFFFFFFFF; },
          +[](SnbFile& f) { f.cueCountOverride = 1000; },
          +[](SnbFile& f) { f.cues[0].sounds[0].variants[0].cacheControl = 3; },
          +[](SnbFile& f) { f.cues[0].sounds[0].variants[0].cacheControl = -1; },
          +[](SnbFile& f) { f.cues[0].sounds.clear(); },
          +[](SnbFile& f) { f.cues[0].sounds[0].variants.clear(); }, +[](SnbFile& f) { f.truncate = 40; }}) {
        SnbFile f = full;
        change(f);
        files.push_back(buildSnbFile(f));
    }
    return withDamage(files);
}

void writeSnbSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "snb", snbSeedCorpus());
}

} // namespace testsupport
