// The player's live well in a tournament: at most five fish, the heaviest
// kept, and the fish classes that count in the current tournament.
#pragma once

#include <cstdint>

#include "core/qearray.h"
#include "core/qestring.h"

class TournamentWell {
public:
    static constexpr int kMaxFish = 5;
    static constexpr int kNameSize = 64;

    // One fish in the well, as the claim builds it.
    struct TournamentWellEntry {
        int32_t points = 0;
        char className[kNameSize] = {};
        char displayName[kNameSize] = {}; // the species' display name
        int32_t bodySize = 0;
        float weight = 0.0f; // pounds
        int32_t species = 0;
    };
    static_assert(sizeof(TournamentWellEntry) == 144);

    TournamentWell() { reset(); }
    // Puts a fish in a free slot, or in place of the lightest when it is
    // heavier; 1 when kept, 0 when released. The opponents' ranking is fed the
    // well again.
    int addFish(const TournamentWellEntry& entry);
    // Counts a released fish; for i >= 0 slot i becomes the replaced entry.
    void discardFish(int i);
    // Orders the slots in use lightest first.
    void sortWell();
    // Empties the slots, the replacement and the allowed classes.
    void reset();
    // Whether the class counts in this tournament (without regard to case).
    bool isAllowed(const char* className) const;

    Array<DynamicString> allowedClasses{8, 0, 0x7FFFFFFF};
    TournamentWellEntry entries[kMaxFish];
    int32_t count = 0;
    TournamentWellEntry replaced;
    int32_t replacedIndex = -1;
};
