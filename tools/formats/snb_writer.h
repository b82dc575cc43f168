// Writer of the sound bank (".snb"): the version, the asset build's
// dependency list, the mixer's channels, the priority fade rate and
// priorities, then the cues (sorted by name without regard to case), each
// with its sounds and their sample variants. Every field can be set to
// anything, so the broken banks the reader must refuse are written by the
// same code. No test framework here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct SnbVariant {
    std::string sample;       // without folder or extension
    int32_t cacheControl = 0; // 0 static, 1 stream, 2 demand
};

struct SnbSound {
    bool loop = false;
    bool crossfadeIntoNext = false;
    float crossfadeTime = 0.0f;
    float reserved = 0.0f;
    std::vector<SnbVariant> variants;
};

struct SnbCue {
    std::string name;
    int32_t reserved = 0;
    int32_t maxInstances = 1;
    int32_t channel = 0;
    int32_t priority = 0;
    bool spatial = false;
    float volume = 1.0f;
    float volumeVariation = 0.0f;
    float pitch = 1.0f;
    float pitchVariation = 0.0f;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
    float length = 0.0f;
    bool stopWhenSilent = true;
    float reservedFloats[8] = {1.0f, 1.0f, 0, 0, 0, 0, 0, 0};
    float minDist = 0.0f;
    float maxDist = 1000.0f;
    std::vector<SnbSound> sounds;
};

struct SnbChannel {
    int32_t id = 0;
    std::string name;
    float volume = 1.0f;
    float reserved = 0.0f;
};

struct SnbPriority {
    int32_t id = 0;
    std::string name;
    float volume = 0.0f;
};

struct SnbFile {
    int32_t version = 10;
    std::vector<std::string> dependencies;
    std::vector<SnbChannel> channels;
    float priorityFadeRate = 0.0f;
    std::vector<SnbPriority> priorities;
    std::vector<SnbCue> cues;
    // Sort the cues by name without regard to case before writing, as the
    // engine's binary search expects.
    bool sortCues = true;
    // When not negative, written in place of the real count.
    int64_t channelCountOverride = -1;
    int64_t priorityCountOverride = -1;
    int64_t cueCountOverride = -1;
    // When not negative, the file is cut to this many bytes.
    int64_t truncate = -1;
};

std::string buildSnbFile(const SnbFile& file);

// The three channels a bank normally has: "Effects", "Dialog", "Music".
std::vector<SnbChannel> defaultSnbChannels();
// A cue of one sound playing one static sample.
SnbCue simpleSnbCue(const std::string& name, const std::string& sample, float length, bool loop = false);

} // namespace testsupport
