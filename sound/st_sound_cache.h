// The cue table of the sound bank, through which every HSound is resolved.
#pragma once

#include "core/qearray.h"
#include "core/qestring.h"
#include "sound/st_sound.h"

class CDisplayList;
class CInStream;
class CStrList;

class CSoundCache {
public:
    // The bank's file version.
    static constexpr int32_t kVersion = 10;
    // Longest cue name a cache asks for without a complaint.
    static constexpr int kMaxNameLength = 64;

    // Empty all three tables.
    void init();
    void kill();

    // Reads the bank's cue list into the cue table and builds the dialog index.
    // A list the remaining bytes cannot hold, or a string or cache control no
    // bank can have, fails with the reason in error (naming the bank).
    bool loadBinary(CInStream& in, String& error, CStrList& warnings);
    // Cue index or -1: by name (a leading "Tolvane/" skipped), then by dialog tag.
    int find(const char* name) const;
    // Cue index with all its samples cached, or -1 with the reason in error.
    int cache(const char* name, String& error, CStrList& warnings);
    void buildDialogIndex();
    // Releases the samples of every cue no handle references.
    void removeUnused();
    void process(float) {}
    void renderDebug(CDisplayList*) {}
    // The memory of the allocated cue slots and the number of cues.
    void getMemoryUsage(int* bytes, int* count) const;

    int getCueCount() const { return cues.count; }
    CSoundCue* getCue(int index) { return index >= 0 && index < cues.count ? &cues[index] : nullptr; }
    const CSoundCue* getCue(int index) const {
        return index >= 0 && index < cues.count ? &cues[index] : nullptr;
    }
    int getDialogTagCount() const { return dialogTags.count; }
    const SDialogTag& getDialogTag(int index) const { return dialogTags[index]; }

    // The bank's name for error texts.
    DynamicString bankName;
    // Why the last bank failed to load (it names the bank), empty when it
    // loaded: a cue missing because its bank is damaged says so.
    DynamicString loadError;

private:
    Array<CSoundCueGroup> groups;
    Array<CSoundCue> cues;
    Array<SDialogTag> dialogTags;
};

extern CSoundCache* gSoundCache;
