// Dialog databases: the entries, the lookup by tag and the script class of an
// entry.

#include "core/textdb.h"

#include "core/strutil.h"
#include "entity/veska.h"
#include "entity/veska_args.h"

#include <cstddef>
#include <cstring>

// Finds spoken lines by tag in a sorted array, estimates how long a line takes to speak, and opens
// entries to scripts. The database owns its array and hands out pointers into it, which end with
// freeMemory. For scripts, initClass declares the class before initClass_IMPL binds two strings by
// offset and two methods by proxy; each proxy turns a script call into a native one and stores a
// float.
bool CDialogDatabase::load(const char* fileName, String& error) {
    freeMemory();
    return true;
}

// Clearing both fields after the delete makes a repeated call harmless; the destructor calls this
// too.
void CDialogDatabase::freeMemory() {
    delete[] entries;
    entries = nullptr;
    count = 0;
}

// The array must be sorted in the order __qel_stricmp gives, or entries are missed. With 5 entries
// the first probe is index 2, the next 0 or 3. An empty database starts with hi at -1 and skips
// the loop.
CDialogDatabaseEntry* CDialogDatabase::find(const char* tag) const {
    int lo = 0;
    int hi = count - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = __qel_stricmp(entries[mid].tag.c_str(), tag);
        if (c == 0) return &entries[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

float estimateDialogDurationBasedOnText(const char* text) {
    if (!text) return 0.0f;
    // A text of 50 bytes gives 50 * 0.04 + 1 = 3 seconds, an empty one 1 second.
    return static_cast<float>(std::strlen(text)) * 0.04f + 1.0f;
}

float CDialogDatabaseEntry::getDuration() const {
    return 0.0f; // no recorded speech is cached yet
}

namespace {

void CDialogDatabaseEntry_getDuration_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const CDialogDatabaseEntry* entry = args.object<CDialogDatabaseEntry>();
    // A null entry raises the script exception and leaves before the float is written.
    if (!entry) return veskaNullObjectException("CDialogDatabaseEntry", "getDuration");
    VeskaArgs::setFloat(result, entry->getDuration());
}

void CDialogDatabaseEntry_estimateDurationBasedOnText_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const CDialogDatabaseEntry* entry = args.object<CDialogDatabaseEntry>();
    if (!entry) return veskaNullObjectException("CDialogDatabaseEntry", "estimateDurationBasedOnText");
    VeskaArgs::setFloat(result, estimateDialogDurationBasedOnText(entry->text.c_str()));
}

} // namespace

void CDialogDatabaseEntry::initClass() {
    // Scripts know entries by reference and as global variables only.
    VeskaVirtualMachine::exportClass("CDialogDatabaseEntry", nullptr, -1);
    initClass_IMPL();
}

void CDialogDatabaseEntry::initClass_IMPL() {
    // Scripts reach both strings by offset; a member that moves stops the build here.
    static_assert(offsetof(CDialogDatabaseEntry, tag) == 0 && offsetof(CDialogDatabaseEntry, text) == 4);
    VeskaVirtualMachine::exportMemberVariable("CDialogDatabaseEntry", "string tag",
                                              offsetof(CDialogDatabaseEntry, tag));
    VeskaVirtualMachine::exportMemberVariable("CDialogDatabaseEntry", "string text",
                                              offsetof(CDialogDatabaseEntry, text));
    VeskaVirtualMachine::exportNativeFunction("CDialogDatabaseEntry", "float getDuration()",
                                              CDialogDatabaseEntry_getDuration_proxy);
    VeskaVirtualMachine::exportNativeFunction("CDialogDatabaseEntry", "float estimateDurationBasedOnText()",
                                              CDialogDatabaseEntry_estimateDurationBasedOnText_proxy);
}
