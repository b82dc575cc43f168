// Actor groups: a named, ordered set of at most 256 actors. Level files define
// groups, the game base fills them by name pattern, and scripts hold groups of
// their own by value, so the layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/addr32.h"

class CActor;
class CVector;

class CActorGroup {
public:
    static constexpr int kMaxActors = 256;
    static constexpr int kNameSize = 32; // a name of 32 characters has no terminator

    CActorGroup() = default;
    ~CActorGroup();
    CActorGroup(const CActorGroup&) = default;
    CActorGroup& operator=(const CActorGroup&) = default;

    // The member at the index; outside the group is fatal.
    CActor* get(int index) const;
    // The member, or null outside the group.
    CActor* veska_get(int index) const;
    // The member's index, or -1.
    int find(const CActor* actor) const;
    // Appends the actor (once); -1 for null. A full group is fatal.
    int add(CActor* actor);
    // Removes the member, keeping the order; outside the group is fatal.
    void removeByIndex(int index);
    // The same, ignoring an index outside the group.
    void veska_removeByIndex(int index);
    // True when the actor was a member and is removed.
    bool removeByPointer(CActor* actor);
    void removeAll() { count = 0; }
    // Count 0 and the name empty: what a destroyed group shows. The script's
    // destructor calls this rather than the destructor, whose stores the
    // optimiser may drop (the object's life ends there) although the script
    // still reads the storage.
    void clear();
    // By increasing squared distance to the point; equal distances are never
    // swapped with each other directly.
    void sortByDistanceToPoint(const CVector& point);

    // The group's name without regard to case over at most 32 characters.
    bool hasName(const char* other) const;
    // Sets the name, cut to 32 characters.
    void setName(const char* text);
    int n() const { return count; }

    // Declares the script class "CActorGroup".
    static void initClass();
    static void initClass_IMPL();

    char name[kNameSize] = {};
    int32_t levelSection = 0;
    int32_t count = 0;
    Ptr32<CActor> actors[kMaxActors];
};

static_assert(sizeof(CActorGroup) == 1064);
static_assert(offsetof(CActorGroup, count) == 36);
static_assert(offsetof(CActorGroup, actors) == 40);

// The level's group of that name, or null.
CActorGroup* findActorGroupByName(const char* name);
