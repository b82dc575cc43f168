// The cue table: read from the bank, looked up by name or dialog tag, and
// cached with its samples.

#include "sound/st_sound_cache.h"

#include "core/field_reader.h"
#include "core/newmsg.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "sound/st_sample.h"
#include "sound/st_sample_cache.h"

#include <cstring>

namespace {
// Reads the cue table from a bank stream, then derives an index of dialog tags that point into it
// by position. Lookups run a binary search over the cues first and over the tags second. Caching a
// cue loads the sample of each variant through the sample cache and keeps the handles in the
// variants, until the removal pass releases those of unreferenced cues. The tag index is valid
// only for the cue table it was built from, so the two are freed together.
CSoundCache ourSoundCache;

// The least bytes each record takes in the bank: a cue (empty name, its
// numbers and an empty sound list), a sound (no variants) and a variant
// (empty name).
constexpr int kMinCueBytes = 1 + 4 * 4 + 4 + 7 * 4 + 4 + 10 * 4 + 4;
// Two flags, two floats and the variant count: 20 bytes.
constexpr int kMinSoundBytes = 5 * 4;
constexpr int kMinVariantBytes = 1 + 4;

// The game's folder of cue names, which a lookup may carry in front.
constexpr char kProjectPrefix[] = "Tolvane/";

// The index of the record whose name equals name without regard to case, in
// a table sorted that way, or -1.
template <typename T, typename NameOf>
int searchByName(const Array<T>& table, const char* name, NameOf nameOf) {
    // Needs the table in __qel_stricmp order. With five records the first probe is index 2; a name
    // sorting after it moves lo to 3, and the next probe is 3. An empty table starts with hi at -1
    // and skips the loop.
    int lo = 0, hi = table.count - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const char* other = nameOf(table[mid]);
        const int c = __qel_stricmp(name, other ? other : "");
        if (c == 0) return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

int compareDialogTags(const SDialogTag* a, const SDialogTag* b) {
    return __qel_stricmp(a->tag.c_str(), b->tag.c_str());
}

// A bank made for the first language names samples with its code in front:
// the running language's own samples are played instead.
void localiseSampleName(DynamicString& name) {
    const char* base = getLanguageCode(eLanguageEnglish);
    const int n = static_cast<int>(std::strlen(base));
    const char* text = name.c_str();
    if (!text || static_cast<int>(std::strlen(text)) < n || __qel_strnicmp(text, base, n) != 0) return;
    const char* current = getLanguageCode(getCurrentLanguage());
    DynamicString localised;
    localised.printf("%s%s", current, text + n);
    char* chars = const_cast<char*>(localised.c_str());
    // Only the leading n characters, the length of the replaced code, are lowered; the rest of the
    // name keeps its case.
    for (int i = 0; i < n && chars[i]; ++i)
        chars[i] = static_cast<char>(gCharToLowerTable[static_cast<uint8_t>(chars[i])]);
    name = localised;
}
} // namespace

CSoundCache* gSoundCache = &ourSoundCache;

void CSoundCache::init() {
    groups.freeMemory();
    cues.freeMemory();
    dialogTags.freeMemory();
}

void CSoundCache::kill() {
    init();
}

bool CSoundCache::loadBinary(CInStream& in, String& error, CStrList&) {
    CFieldReader r(in, error);
    uint32_t cueCount = 0;
    r.u32(cueCount);
    // Checked before any cue is added, so a corrupt count cannot drive a huge allocation: at 97
    // bytes minimum, 10 cues need at least 970 bytes. The upper limit keeps the count within a
    // signed int.
    if (r.ok() && (cueCount > 0x7FFFFFFFu || !r.fits(cueCount, kMinCueBytes)))
        r.fail("cue count %u beyond the file", cueCount);
    cues.freeMemory();
    for (uint32_t i = 0; r.ok() && i < cueCount; ++i) {
        CSoundCue& cue = *cues.add();
        int32_t spatial = 0, stopWhenSilent = 0, soundCount = 0;
        // The reads follow the bank's field order, so moving one shifts every field after it.
        r.string(cue.name);
        r.i32(cue.reserved);
        r.i32(cue.maxInstances);
        r.i32(cue.channel);
        r.i32(cue.priority);
        r.i32(spatial);
        r.f32(cue.volume);
        r.f32(cue.volumeVariation);
        r.f32(cue.pitch);
        r.f32(cue.pitchVariation);
        r.f32(cue.fadeInTime);
        r.f32(cue.fadeOutTime);
        r.f32(cue.length);
        r.i32(stopWhenSilent);
        r.floats(cue.reservedFloats, 8);
        r.f32(cue.minDist);
        r.f32(cue.maxDist);
        // Flags are stored as 32-bit integers and only 1 counts as true; a 2 reads as false.
        cue.spatial = spatial == 1;
        cue.stopWhenSilent = stopWhenSilent == 1;
        r.count(soundCount, 0x7FFFFFFF, kMinSoundBytes, "sound count");
        for (int s = 0; r.ok() && s < soundCount; ++s) {
            CSound& sound = *cue.sounds.add();
            int32_t loop = 0, crossfade = 0, variantCount = 0;
            r.i32(loop);
            r.i32(crossfade);
            r.f32(sound.crossfadeTime);
            r.f32(sound.reserved);
            sound.loop = loop == 1;
            sound.crossfadeIntoNext = crossfade == 1;
            r.count(variantCount, 0x7FFFFFFF, kMinVariantBytes, "variant count");
            if (r.ok() && variantCount == 0) error = "Sound has no samples";
            for (int v = 0; r.ok() && v < variantCount; ++v) {
                CSampleVariant& variant = *sound.variants.add();
                int32_t control = 0;
                r.string(variant.sampleName);
                r.i32(control);
                if (r.ok() && (control < 0 || control >= eSampleCacheControlCount))
                    r.fail("cache control %d of sample '%s'", control, variant.sampleName.c_str());
                variant.cacheControl = static_cast<ESampleCacheControl>(control);
                localiseSampleName(variant.sampleName);
            }
            // One looping sound is enough to make the whole cue looping.
            if (sound.loop) cue.oneShot = false;
        }
        // "a/b/line1" gives the tag "line1"; a name without a slash is its own tag.
        if (cue.channel == 1) {
            const char* slash = cue.name.c_str() ? std::strrchr(cue.name.c_str(), '/') : nullptr;
            cue.dialogTag = slash ? slash + 1 : cue.name.c_str();
        }
    }
    if (!r.ok()) {
        DynamicString reason;
        // The reason is copied out first because the printf below writes into the same error
        // string.
        reason = error.c_str() ? error.c_str() : "Unexpected end of file";
        error.printf("Corrupt sound bank '%s': %s", bankName.c_str() ? bankName.c_str() : "", reason.c_str());
        // A failed load leaves no partly read cues, and no tags pointing at cues that are gone.
        cues.freeMemory();
        dialogTags.freeMemory();
        return false;
    }
    buildDialogIndex();
    return true;
}

int CSoundCache::find(const char* name) const {
    if (!name || !*name) return -1;
    const int prefix = static_cast<int>(sizeof(kProjectPrefix) - 1);
    // sizeof counts the terminator, hence the minus one: 8 characters are skipped, so
    // "Tolvane/ui/click" is looked up as "ui/click".
    if (__qel_strnicmp(name, kProjectPrefix, prefix) == 0) name += prefix;
    const int cue = searchByName(cues, name, [](const CSoundCue& c) { return c.name.c_str(); });
    if (cue >= 0) return cue;
    // Tags come second, so a cue's full name wins over an equal dialog tag.
    const int tag = searchByName(dialogTags, name, [](const SDialogTag& t) { return t.tag.c_str(); });
    if (tag >= 0) return dialogTags[tag].cue;
    return -1;
}

int CSoundCache::cache(const char* name, String& error, CStrList& warnings) {
    if (!name || !*name) return -1;
    if (static_cast<int>(std::strlen(name)) > kMaxNameLength)
        error.printf("Name '%s' exceeds the maximum of %d characters", name, kMaxNameLength);
    const int index = find(name);
    if (index < 0) {
        if (loadError.c_str() && *loadError.c_str())
            error.printf("Could not find sound definition '%s': %s", name, loadError.c_str());
        else
            error.printf("Could not find sound definition '%s'", name);
        return -1;
    }
    CSoundCue& cue = cues[index];
    int rate = 0;
    for (CSound& sound : cue.sounds) {
        for (CSampleVariant& variant : sound.variants) {
            const int sample =
                gSampleCache->cache(variant.sampleName.c_str(), variant.cacheControl, error, warnings);
            // Only a negative index stops the caching; error may also hold text beside a valid
            // index, when the sample was cached under another control. Variants handled earlier
            // keep their handles after a failure.
            if (sample < 0) return -1;
            variant.sample = sample;
            const CSample* record = variant.sample.dereference();
            // Zero means no rate seen yet. The first sample sets the rate for all sounds of the
            // cue, not just its own: 44100 followed by 22050 in another sound fails.
            if (rate == 0) rate = record->format.sampleRate;
            if (record->format.sampleRate != rate) {
                error.printf("Could not load sound definition '%s', all samples must have the same bitrate",
                             name);
                return -1;
            }
        }
    }
    return index;
}

// Tags hold positions in cues, so this must run again whenever that table is refilled or
// reordered. Sorting is what lets find() search the tags.
void CSoundCache::buildDialogIndex() {
    dialogTags.freeMemory();
    for (int i = 0; i < cues.count; ++i) {
        if (cues[i].channel != 1) continue;
        SDialogTag& tag = *dialogTags.add();
        tag.tag = cues[i].dialogTag;
        tag.cue = i;
    }
    if (dialogTags.count >= 2) dialogTags.sort(&compareDialogTags);
}

// Drops the sample handles but keeps the cue records, so a cue must go through cache() again
// before its variants have samples. Run it ahead of the sample cache's own removeUnused(), which
// frees only samples that no handle references.
void CSoundCache::removeUnused() {
    for (CSoundCue& cue : cues) {
        if (cue.referenceCount >= 1) continue;
        for (CSound& sound : cue.sounds)
            for (CSampleVariant& variant : sound.variants) variant.sample.release();
    }
}

void CSoundCache::getMemoryUsage(int* bytes, int* count) const {
    // Counts allocated slots, used or not, at the size of the record alone; strings, nested sound
    // lists and the tag index are left out. Either pointer may be null.
    if (bytes) *bytes = static_cast<int>(cues.alloc * sizeof(CSoundCue));
    if (count) *count = cues.count;
}
