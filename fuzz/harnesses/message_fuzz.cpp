// Fuzz harness bodies and seeds of the message list and the dialog database.

#include "fuzz/harnesses/message_fuzz.h"
#include "fuzz/harnesses/fuzz_disc.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/text_writers.h"

#include "core/newmsg.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strutil.h"
#include "entity/textdb.h"

#include <cstring>

namespace testsupport {

namespace {

// Two text readers are fed arbitrary bytes: the message list straight from memory, and the dialog
// database through a mounted disc, because it opens its file by path. Each runner loads, then
// checks that the result and the error text agree and that what was loaded can be looked up. The
// harness number picks the runner, the seeds and the seed folder's name, so the three must stay in
// step.
bool empty(const String& s) {
    return !s.c_str() || !s.c_str()[0];
}

// The status is kept in a variable instead of being returned at once, so that killMessage runs on
// every path and no table is carried into the next input.
int runMessageList(const uint8_t* data, size_t size) {
    CInStreamMemory in(data, static_cast<int>(size));
    FastString error;
    const bool ok = loadMessageTable(in, "world\\en\\msglist.txt", error);
    int status = 0;
    if (ok && !empty(error)) status = 1;
    // A refused file leaves no table: every tag stands for itself.
    static const char kProbe[] = "Start";
    // This compares addresses, not text: for an unknown tag the lookup has to hand back the very
    // pointer it was given.
    if (!ok && messageLookup(kProbe) != kProbe) status = 2;
    killMessage();
    return status;
}

int runDialogDatabase(const uint8_t* data, size_t size) {
    // The bytes go in as world/en/fuzz.txt while load is given scripts\fuzz.veska; the two meet
    // through the shared base name "fuzz". A 10 means that the disc could not be mounted, not that
    // the reader failed.
    if (!mountFuzzDisc({{"world/en/fuzz.txt", std::string(reinterpret_cast<const char*>(data), size)}}))
        return 10;
    CDialogDatabase db;
    FastString error;
    const bool ok = db.load("scripts\\fuzz.veska", error);
    // A refused load gives 1 without a message, 2 if a count or an entry array is left behind, and
    // 0 otherwise.
    if (!ok) return empty(error) ? 1 : db.count != 0 || db.entries ? 2 : 0;
    if (db.count < 0 || (db.count > 0 && !db.entries)) return 3;
    for (int i = 0; i < db.count; ++i) {
        const char* tag = db.entries[i].tag.c_str();
        if (!tag || !db.entries[i].text.c_str()) return 4;
        // Equal neighbours pass, since only a result above 0 breaks the order. For the same reason
        // the lookup below is judged by the tag it finds and not by the entry's address.
        if (i > 0 && __qel_stricmp(db.entries[i - 1].tag.c_str(), tag) > 0) return 5; // sorted by tag
        const CDialogDatabaseEntry* found = db.find(tag);
        if (!found || __qel_stricmp(found->tag.c_str(), tag) != 0) return 6;
    }
    return 0;
}

} // namespace

const char* messageFuzzHarnessName(int harness) {
    return harness == eMessageFuzzList ? "message_list" : "dialog_database";
}

// Any number other than eMessageFuzzList runs the dialog database, so a third harness needs its
// own branch here as well as in the name and seed functions.
int runMessageFuzzHarness(int harness, const uint8_t* data, size_t size) {
    return harness == eMessageFuzzList ? runMessageList(data, size) : runDialogDatabase(data, size);
}

std::vector<std::string> messageSeedCorpus(int harness) {
    if (harness == eMessageFuzzList) {
        std::vector<std::pair<std::string, std::string>> many;
        // Tags run from "t39" with text "0" down to "t0" with text "39", so the pairs are given in
        // descending order.
        for (int i = 0; i < 40; ++i) many.push_back({"t" + std::to_string(39 - i), std::to_string(i)});
        return withDamage({
            buildMessageFile({{"Start", "Start"},
                              {"WII:Please insert the %s Disc.", "WII:Please insert the %s Disc."},
                              {"Line", "First\nSecond"},
                              {"Escapes", "tab\there \"quoted\" back\\slash it's"}}),
            buildMessageFile(many),
            buildMessageFile({}),
            buildMessageFile({{"a", "b"}}, {.version = 1}),
            buildMessageFile({}) + "\"a\",\"b\"\n\"c\\x\",\"d\"\n",
            buildMessageFile({}) + "\"a\",\"b",
            buildMessageFile({{std::string(1023, 'T'), std::string(300, 'x')}}),
            "",
        });
    }
    // The tags "a" and "A" differ only in case, which aims at the order and lookup checks in
    // runDialogDatabase.
    return withDamage({
        buildDialogDatabase({{"npc_hello.wav", {"Hello there!"}, "greeting"},
                             {"multi", {"first part \\", "  second part", "third"}},
                             {"Zed", {"Last \\\"one\\\""}},
                             {"dir\\sub.x\\name.ogg", {"with\\tpath"}}},
                            true),
        buildDialogDatabase({{"a", {"one"}}, {"A", {"two"}}, {"b.c.d", {"three"}}}),
        buildDialogDatabase({{"hanging", {"text", ""}}}),
        buildDialogDatabase({{"hanging", {"text", "// comment"}}}),
        "// only\n\n   \n",
        ", no tag\n",
        "no comma\n",
        std::string(3000, 'w') + ", long\n",
    });
}

void writeMessageSeedCorpus(const std::string& dir) {
    for (int h = 0; h < kMessageFuzzHarnessCount; ++h)
        writeSeedFiles(dir, messageFuzzHarnessName(h), messageSeedCorpus(h));
}

} // namespace testsupport
