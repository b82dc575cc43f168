// Writer of the sound bank.

#include "tools/formats/snb_writer.h"

#include "tools/formats/format_writers.h"
#include "tools/formats/text_writers.h"

#include <algorithm>
#include <cctype>

namespace testsupport {

namespace {
// Serialises a SnbFile into one byte string, appending fields strictly in file order through small
// helpers. Strings end in a zero byte and carry no padding, so numbers after a name can start at
// any offset. The counts can be overridden and the result cut short, while the records themselves
// are still written from the lists.
void appendString(std::string& out, const std::string& s) {
    out += s;
    out += '\0';
}
// Takes 64 bits so that list sizes and overrides fit, then keeps the low 32: -1 is written as four
// 0xFF bytes.
void appendInt(std::string& out, int64_t v) {
    appendLittle32(out, static_cast<uint32_t>(v));
}
// The casts to unsigned char are required, since tolower is undefined for negative values other
// than EOF and a plain char may be negative.
bool lessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}
} // namespace

std::string buildSnbFile(const SnbFile& f) {
    std::string out;
    appendInt(out, f.version);
    out += buildAssetDependencyList(f.dependencies);
    // Pads to a multiple of four counted from the start of the file. With no dependencies the
    // version takes 4 bytes and the list 17, so 21 grows to 24.
    out.resize((out.size() + 3) / 4 * 4, '\0');
    // An override replaces the count alone; the loop below still writes every channel in the list.
    // The priority and cue counts work the same way.
    appendInt(out,
              f.channelCountOverride >= 0 ? f.channelCountOverride : static_cast<int64_t>(f.channels.size()));
    for (const SnbChannel& c : f.channels) {
        appendInt(out, c.id);
        appendString(out, c.name);
        appendLittleFloat(out, c.volume);
        appendLittleFloat(out, c.reserved);
    }
    appendLittleFloat(out, f.priorityFadeRate);
    appendInt(out, f.priorityCountOverride >= 0 ? f.priorityCountOverride
                                                : static_cast<int64_t>(f.priorities.size()));
    for (const SnbPriority& p : f.priorities) {
        appendInt(out, p.id);
        appendString(out, p.name);
        appendLittleFloat(out, p.volume);
    }
    // Sorting pointers leaves the caller's cue order alone and avoids copying cues with their
    // nested lists. The stable sort keeps cues whose names differ only in case in their given
    // order.
    std::vector<const SnbCue*> cues;
    for (const SnbCue& c : f.cues) cues.push_back(&c);
    if (f.sortCues)
        std::stable_sort(cues.begin(), cues.end(),
                         [](const SnbCue* a, const SnbCue* b) { return lessIgnoringCase(a->name, b->name); });
    appendInt(out, f.cueCountOverride >= 0 ? f.cueCountOverride : static_cast<int64_t>(cues.size()));
    for (const SnbCue* c : cues) {
        appendString(out, c->name);
        // The order inside this list is the order in the file, so rearranging it changes the
        // format.
        for (int32_t v : {c->reserved, c->maxInstances, c->channel, c->priority}) appendInt(out, v);
        appendInt(out, c->spatial ? 1 : 0);
        for (float v :
             {c->volume, c->volumeVariation, c->pitch, c->pitchVariation, c->fadeIn, c->fadeOut, c->length})
            appendLittleFloat(out, v);
        appendInt(out, c->stopWhenSilent ? 1 : 0);
        for (float v : c->reservedFloats) appendLittleFloat(out, v);
        appendLittleFloat(out, c->minDist);
        appendLittleFloat(out, c->maxDist);
        appendInt(out, static_cast<int64_t>(c->sounds.size()));
        for (const SnbSound& s : c->sounds) {
            appendInt(out, s.loop ? 1 : 0);
            appendInt(out, s.crossfadeIntoNext ? 1 : 0);
            appendLittleFloat(out, s.crossfadeTime);
            appendLittleFloat(out, s.reserved);
            appendInt(out, static_cast<int64_t>(s.variants.size()));
            for (const SnbVariant& v : s.variants) {
                appendString(out, v.sample);
                appendInt(out, v.cacheControl);
            }
        }
    }
    // Can only shorten: a limit at or beyond the size leaves the file whole, and 0 gives an empty
    // one.
    if (f.truncate >= 0 && static_cast<size_t>(f.truncate) < out.size())
        out.resize(static_cast<size_t>(f.truncate));
    return out;
}

std::vector<SnbChannel> defaultSnbChannels() {
    return {{0, "Effects", 1.0f, 0.0f}, {1, "Dialog", 1.0f, 0.0f}, {2, "Music", 1.0f, 0.0f}};
}

SnbCue simpleSnbCue(const std::string& name, const std::string& sample, float length, bool loop) {
    SnbCue c;
    c.name = name;
    c.length = length;
    SnbSound s;
    s.loop = loop;
    // Cache control 0 is static. Fields not set here keep the defaults of SnbCue and SnbSound.
    s.variants.push_back({sample, 0});
    c.sounds.push_back(s);
    return c;
}

} // namespace testsupport
