// The career's level list text.

#include "tools/formats/level_list_writer.h"

namespace testsupport {

namespace {

// Builds the level list by appending to one string: a comment line, then for each entry a keyword
// with its quoted identifier and a braced block. This helper writes one indented line of such a
// block and copies the value unescaped. The sample list is plain data for the same builder.
void entry(std::string& text, const char* keyword, const std::string& value) {
    text += "    ";
    text += keyword;
    text += " \"";
    text += value;
    text += "\"\n";
}

} // namespace

std::string buildLevelsFile(const std::vector<LevelListEntry>& entries) {
    std::string text = "# The career's lakes and invitationals.\n";
    for (const LevelListEntry& e : entries) {
        text += e.invitational ? "level_inv \"" : "level \"";
        text += e.identifier;
        text += "\"\n{\n";
        entry(text, "name", e.name);
        entry(text, "filename", e.filename);
        // An invitational's block holds just its name and filename: the fields for lakes are
        // skipped even when the entry sets them.
        if (!e.invitational && !e.tfilename.empty()) entry(text, "tfilename", e.tfilename);
        if (!e.invitational && e.unlocked) text += "    unlocked\n";
        text += "}\n";
    }
    return text;
}

std::vector<LevelListEntry> sampleLevelList() {
    LevelListEntry lake;
    lake.identifier = "testlake";
    lake.name = "Test Lake";
    lake.filename = "TESTLAKE.lvl"; // quick fishing adds "_quick": the road's "TESTLAKE_QUICK.lvl"
    lake.tfilename = "TESTLAKE_TOURNAMENT.lvl";
    lake.unlocked = true;
    LevelListEntry invitational;
    invitational.invitational = true;
    invitational.identifier = "testlake_inv";
    invitational.name = "Test Lake Invitational";
    invitational.filename = "TESTLAKE_INVITATIONAL.lvl";
    return {lake, invitational};
}

} // namespace testsupport
