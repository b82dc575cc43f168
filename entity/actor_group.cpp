// Actor groups and their script class.

#include "entity/actor_group.h"

#include <algorithm>
#include <cstring>

#include "core/dirmat.h"
#include "core/strutil.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "platform/gtfo.h"

namespace {

// The name as a terminated text (the field itself may have no terminator).
struct SGroupName {
    // Copies all 32 bytes of the field and puts a zero at text[32]. A shorter name still ends at
    // its own zero, and a full-length one is printed whole instead of running on into the members
    // behind it.
    explicit SGroupName(const CActorGroup& g) {
        std::memcpy(text, g.name, CActorGroup::kNameSize);
        text[CActorGroup::kNameSize] = 0;
    }
    char text[CActorGroup::kNameSize + 1];
};

} // namespace

CActorGroup::~CActorGroup() {
    clear();
}

// Only the count and the first character change. Old pointers and the rest of the old name stay in
// the storage, which does no harm as long as readers stop at count and at the terminator.
void CActorGroup::clear() {
    count = 0;
    name[0] = 0;
}

CActor* CActorGroup::get(int index) const {
    if (index < 0 || index >= count)
        GTFO("CActorGroup::get - invalid index %d used on actor group '%s', which contains %d actors", index,
             SGroupName(*this).text, count);
    return actors[index];
}

CActor* CActorGroup::veska_get(int index) const {
    // The index comes from a script, so both ends are tested here and a bad one yields null, where
    // get() would end the game.
    return index >= 0 && index < count ? actors[index].get() : nullptr;
}

int CActorGroup::find(const CActor* actor) const {
    for (int i = 0; i < count; ++i)
        if (actors[i].get() == actor) return i;
    return -1;
}

// Membership is tested before the space check, so adding an existing member to a full group still
// returns its index. With 3 members a new actor goes to slot 3, the result is 3 and count becomes
// 4.
int CActorGroup::add(CActor* actor) {
    if (!actor) return -1;
    const int existing = find(actor);
    if (existing >= 0) return existing;
    if (count >= kMaxActors)
        GTFO("CActorGroup::add - actor group '%s' is full (%d actors) - can't add actor %s",
             SGroupName(*this).text, count, actor->getName());
    actors[count] = actor;
    return count++;
}

void CActorGroup::removeByIndex(int index) {
    if (index < 0 || index >= count)
        GTFO("CActorGroup::removeByIndex - invalid index %d used on actor group '%s', which contains %d "
             "actors",
             index, SGroupName(*this).text, count);
    // Closes the gap by moving later members down one place: removing index 1 from A B C D leaves
    // A C D. Indices above the removed one shift, so a caller looping upwards must visit the same
    // index again.
    for (int i = index; i < count - 1; ++i) actors[i] = actors[i + 1];
    --count;
}

void CActorGroup::veska_removeByIndex(int index) {
    if (index >= 0 && index < count) removeByIndex(index);
}

bool CActorGroup::removeByPointer(CActor* actor) {
    const int index = find(actor);
    if (index < 0) return false;
    removeByIndex(index);
    return true;
}

// An exchange sort over distances computed once up front. Squared distances order the same way as
// true ones and spare the square root. The stack array relies on count staying within kMaxActors,
// which add() enforces.
void CActorGroup::sortByDistanceToPoint(const CVector& point) {
    float d[kMaxActors];
    for (int i = 0; i < count; ++i) {
        const CVector v = actors[i]->pos.get() - point;
        d[i] = v.x * v.x + v.y * v.y + v.z * v.z;
    }
    for (int i = 0; i < count - 1; ++i) {
        for (int j = i + 1; j < count; ++j) {
            // Distances 9, 4, 1 become 4, 9, 1, then 1, 9, 4, then 1, 4, 9. Ties are not stable:
            // with 2a, 2b, 1 the first swap exchanges 2a and 1, leaving 1, 2b, 2a.
            if (d[i] <= d[j]) continue;
            const float t = d[i];
            d[i] = d[j];
            d[j] = t;
            // The actors must be swapped together with their distances, or d[i] would no longer
            // belong to actors[i] in later comparisons.
            const Ptr32<CActor> a = actors[i];
            actors[i] = actors[j];
            actors[j] = a;
        }
    }
}

bool CActorGroup::hasName(const char* other) const {
    // The length limit keeps the comparison inside the field when the name fills all 32
    // characters.
    return other && __qel_strnicmp(name, other, kNameSize) == 0;
}

void CActorGroup::setName(const char* text) {
    // Zeroing the whole field first removes the tail of a longer old name and terminates a shorter
    // new one. Null text therefore leaves the name empty.
    std::memset(name, 0, sizeof(name));
    if (text) std::memcpy(name, text, std::min(std::strlen(text), sizeof(name)));
}

CActorGroup* findActorGroupByName(const char* name) {
    if (!gGameBase) return nullptr;
    const int index = gGameBase->findActorGroupByName(name);
    // The pointer leads into the game base's own group storage; the caller does not own it.
    return index >= 0 ? &gGameBase->actorGroups[index] : nullptr;
}

// --- the script class ----------------------------------------------------------------

namespace {

// The group of a method call, or null after raising the null-object exception.
CActorGroup* groupOf(VeskaArgs& args, const char* method) {
    // The exception call returns, so each proxy carries on with a null group. It must test the
    // pointer and still store a neutral result such as 0, -1, null or false.
    CActorGroup* g = args.object<CActorGroup>();
    if (!g) veskaNullObjectException("CActorGroup", method);
    return g;
}

void CActorGroup_constructor_proxy(void* block) {
    VeskaArgs args(block);
    CActorGroup* g = args.object<CActorGroup>();
    if (!g) return;
    // The script owns the storage, so the group is built in place. It must exist before it is
    // registered, because the list holds its address.
    new (g) CActorGroup;
    // Deleted actors must leave script groups too.
    if (gGameBase) gGameBase->scriptActorGroups.add(g);
}

void CActorGroup_destructor_proxy(void* block) {
    VeskaArgs args(block);
    CActorGroup* g = args.object<CActorGroup>();
    if (!g) return;
    if (gGameBase) {
        Array<CActorGroup*>& live = gGameBase->scriptActorGroups;
        for (int i = 0; i < live.count; ++i)
            if (live[i] == g) {
                // Unregister before the group is emptied, so that the live list keeps no pointer
                // to storage the script may reuse. The break matters because remove() shifts the
                // array being walked.
                live.remove(i, 1);
                break;
            }
    }
    // The script reads the group after destroying it: empty it with an
    // ordinary call, which is all the destructor does.
    g->clear();
}

void CActorGroup_n_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CActorGroup* g = groupOf(args, "n");
    VeskaArgs::setInt(result, g ? g->count : 0);
}

void CActorGroup_veska_get_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CActorGroup* g = groupOf(args, "veska_get");
    // The argument is read even when the group is null; the test comes afterwards.
    const int index = args.getInt();
    VeskaArgs::setReference(result, g ? g->veska_get(index) : nullptr);
}

void CActorGroup_find_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CActorGroup* g = groupOf(args, "find");
    CActor* actor = args.getReference<CActor>();
    VeskaArgs::setInt(result, g ? g->find(actor) : -1);
}

void CActorGroup_add_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CActorGroup* g = groupOf(args, "add");
    CActor* actor = args.getReference<CActor>();
    VeskaArgs::setInt(result, g ? g->add(actor) : -1);
}

void CActorGroup_veska_removeByIndex_proxy(void* block) {
    VeskaArgs args(block);
    CActorGroup* g = groupOf(args, "veska_removeByIndex");
    const int index = args.getInt();
    if (g) g->veska_removeByIndex(index);
}

void CActorGroup_removeByPointer_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CActorGroup* g = groupOf(args, "removeByPointer");
    CActor* actor = args.getReference<CActor>();
    VeskaArgs::setBool(result, g && g->removeByPointer(actor));
}

void CActorGroup_removeAll_proxy(void* block) {
    VeskaArgs args(block);
    if (CActorGroup* g = groupOf(args, "removeAll")) g->removeAll();
}

void CActorGroup_sortByDistanceToPoint_proxy(void* block) {
    VeskaArgs args(block);
    CActorGroup* g = groupOf(args, "sortByDistanceToPoint");
    const CVector point = args.getVector();
    if (g) g->sortByDistanceToPoint(point);
}

} // namespace

void CActorGroup::initClass() {
    // The script holds groups by value, so it needs the exact object size, and the class is
    // declared before the functions that name it.
    VeskaVirtualMachine::exportClass("CActorGroup", nullptr, sizeof(CActorGroup));
    initClass_IMPL();
}

void CActorGroup::initClass_IMPL() {
    using VM = VeskaVirtualMachine;
    VM::exportNativeFunction("CActorGroup", "void constructor()", CActorGroup_constructor_proxy);
    VM::exportNativeFunction("CActorGroup", "void destructor()", CActorGroup_destructor_proxy);
    VM::exportNativeFunction("CActorGroup", "int n()", CActorGroup_n_proxy);
    // Scripts see the plain names get and removeByIndex but are bound to the lenient veska_
    // variants, so a bad script index is ignored instead of being fatal. Each signature must match
    // the arguments its proxy reads.
    VM::exportNativeFunction("CActorGroup", "@CActor get(int index)", CActorGroup_veska_get_proxy);
    VM::exportNativeFunction("CActorGroup", "int find(@CActor actor)", CActorGroup_find_proxy);
    VM::exportNativeFunction("CActorGroup", "int add(@CActor actor)", CActorGroup_add_proxy);
    VM::exportNativeFunction("CActorGroup", "void removeByIndex(int index)",
                             CActorGroup_veska_removeByIndex_proxy);
    VM::exportNativeFunction("CActorGroup", "bool removeByPointer(@CActor actor)",
                             CActorGroup_removeByPointer_proxy);
    VM::exportNativeFunction("CActorGroup", "void removeAll()", CActorGroup_removeAll_proxy);
    VM::exportNativeFunction("CActorGroup", "void sortByDistanceToPoint(vector point)",
                             CActorGroup_sortByDistanceToPoint_proxy);
}
