// The sample disc's contest levels, career lake and invitational, with their
// script programs.

#include "tools/formats/contest_levels.h"

#include "entity/veska.h"
#include "frontend/CMS_BMiniGameSelect.h"
#include "tools/formats/level_list_writer.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>

namespace testsupport {

namespace {

// --- a program's text, instruction by instruction --------------------------------------------

using Op = EVeskaOpcode;

// One operand: its addressing mode, its value, and the symbol whose value a
// fixup adds to it at load time (none when empty), or the label a branch
// goes to.
struct Operand {
    int mode = eVeskaModeNone;
    int32_t value = 0;
    char kind = 0;
    std::string symbol;
    int label = -1;
};

Operand none() {
    return {};
}
// The constant int 1 (true).
Operand one() {
    return {eVeskaModeOne};
}
Operand imm(int16_t v) {
    return {eVeskaModeImmediate16, v};
}
// A word of the running function's frame.
Operand frame(int16_t offset) {
    return {eVeskaModeFrame16, offset};
}
// A native function or global, or a function of the program, by its export.
Operand native(const std::string& prototype) {
    return {eVeskaModeImmediate32, 0, 'N', prototype};
}
Operand function(const std::string& prototype) {
    return {eVeskaModeImmediate32, 0, 'C', prototype};
}
Operand global(const std::string& declaration) {
    return {eVeskaModeAbsolute, 0, 'D', declaration};
}
Operand to(int label) {
    Operand o{eVeskaModeImmediate32};
    o.label = label;
    return o;
}

// The script globals the contests call, as their exports name them.
const char* const kCastingMatch = "@CastingChallenge gCastingChallenge";
const char* const kRaceMatch = "@BoatRace gBoatRace";

class ProgramText {
public:
    explicit ProgramText(std::string name) : name(std::move(name)) {
        function("void __" + this->name + "_init()");
        op(Op::RET);
    }

    // The data segment's start, for a variable at a byte offset of it.
    Operand data(int32_t offset) const {
        Operand o = global("__" + name + "_data");
        o.value = offset;
        return o;
    }

    // Exports a function of the program here; `bareName` also under its bare
    // name, as an actor's event property names it.
    void function(const std::string& prototype, const std::string& bareName = "") {
        exportLine(prototype);
        if (!bareName.empty()) exportLine(bareName);
    }

    int newLabel() {
        labels.push_back(-1);
        return static_cast<int>(labels.size()) - 1;
    }
    void bind(int label) { labels[static_cast<size_t>(label)] = address; }

    void op(Op opcode, const Operand& dest = none(), const Operand& src1 = none(),
            const Operand& src2 = none()) {
        Instruction in{address, {makeVeskaInstruction(opcode, dest.mode, src1.mode, src2.mode)}, {}};
        for (const Operand* o : {&dest, &src1, &src2}) {
            const int size = getOperandSizeForAddressingMode(static_cast<EVeskaAddressingMode>(o->mode));
            if (o->kind) fixups.push_back({o->kind, o->symbol, address + static_cast<int>(in.words.size())});
            if (o->label >= 0) in.branches.push_back({static_cast<int>(in.words.size()), o->label});
            const uint32_t v = static_cast<uint32_t>(o->value);
            if (size == 2) in.words.push_back(static_cast<uint16_t>(v >> 16));
            if (size >= 1) in.words.push_back(static_cast<uint16_t>(v));
        }
        address += static_cast<int>(in.words.size());
        code.push_back(std::move(in));
    }

    // A call of a native function with its argument block at the frame's offset.
    void callNative(const std::string& prototype, int16_t block) {
        op(Op::CALL, native(prototype), none(), imm(block));
    }

    int string(const std::string& text) {
        strings.push_back(text);
        return 4 * (static_cast<int>(strings.size()) - 1);
    }
    void assume(const std::string& line) { assumptions.push_back(line); }

    std::string text(int dataSize) {
        char line[160];
        std::string t = "1\n" + std::to_string(dataSize) + "\n" + std::to_string(address) + "\n";
        if (!strings.empty()) {
            t += "BEGIN STRINGS\n";
            for (size_t i = 0; i < strings.size(); ++i) {
                std::snprintf(line, sizeof line, "%08X \"%s\"\n", static_cast<unsigned>(4 * i),
                              strings[i].c_str());
                t += line;
            }
            t += "END STRINGS\n";
        }
        if (!assumptions.empty()) {
            t += "BEGIN ASSUMPTIONS\n";
            for (const std::string& a : assumptions) t += a + "\n";
            t += "END ASSUMPTIONS\n";
        }
        t += "BEGIN EXPORTS\n" + exports + "END EXPORTS\nBEGIN CODE\n";
        for (Instruction& in : code) {
            for (const auto& [word, label] : in.branches) {
                const uint32_t offset =
                    static_cast<uint32_t>(labels[static_cast<size_t>(label)] - in.address);
                in.words[static_cast<size_t>(word)] = static_cast<uint16_t>(offset >> 16);
                in.words[static_cast<size_t>(word) + 1] = static_cast<uint16_t>(offset);
            }
            std::snprintf(line, sizeof line, "%08X:", static_cast<unsigned>(in.address));
            t += line;
            for (const uint16_t w : in.words) {
                std::snprintf(line, sizeof line, " %04X", w);
                t += line;
            }
            t += "\n";
        }
        t += "END CODE\n";
        if (!fixups.empty()) {
            t += "BEGIN FIXUPS\n";
            // One symbol line, then every place it patches.
            std::vector<bool> written(fixups.size(), false);
            for (size_t i = 0; i < fixups.size(); ++i) {
                if (written[i]) continue;
                t += std::string(1, fixups[i].kind) + " \"" + fixups[i].symbol + "\"\n";
                for (size_t j = i; j < fixups.size(); ++j) {
                    if (written[j] || fixups[j].kind != fixups[i].kind ||
                        fixups[j].symbol != fixups[i].symbol)
                        continue;
                    std::snprintf(line, sizeof line, "@%X\n", static_cast<unsigned>(fixups[j].address));
                    t += line;
                    written[j] = true;
                }
            }
            t += "END FIXUPS\n";
        }
        return t + "END PROGRAM\n";
    }

private:
    struct Instruction {
        int address;
        std::vector<uint16_t> words;
        std::vector<std::pair<int, int>> branches; // word index, label
    };
    struct Fixup {
        char kind;
        std::string symbol;
        int address;
    };

    void exportLine(const std::string& symbol) {
        char line[16];
        std::snprintf(line, sizeof line, "C %08X ", static_cast<unsigned>(address));
        exports += line + ("\"" + symbol + "\"\n");
    }

    std::string name;
    int address = 0;
    std::vector<Instruction> code;
    std::vector<int> labels;
    std::vector<Fixup> fixups;
    std::vector<std::string> strings, assumptions;
    std::string exports;
};

// A native call's argument block starts at this frame offset, past the
// frame's return address, saved frame pointer and the locals below it.
constexpr int16_t kBlock = 16;
// A second block, for a call whose argument the first's result gives.
constexpr int16_t kSecondBlock = 32;

// Starts a hot-seat match on its first player's turn:
// Initialize(GetNumberOfPlayer()) while GetCurrentPlayer() is 0, so the players
// the front end chose take their turns. A later player's turn reloads the
// level, and the match keeps its turn and its records.
void startMatch(ProgramText& p, const char* match, const std::string& className) {
    const int started = p.newLabel();
    p.op(Op::MOV, frame(kBlock + 4), global(match));
    p.op(Op::MOV, frame(kBlock + 8), imm(0));
    p.callNative("int " + className + "::GetCurrentPlayer{@" + className + "}(int)", kBlock);
    p.op(Op::JNEI, to(started), frame(kBlock), imm(0));
    p.op(Op::MOV, frame(kBlock + 4), global(match));
    p.callNative("int " + className + "::GetNumberOfPlayer{@" + className + "}()", kBlock);
    p.op(Op::MOV, frame(kSecondBlock + 8), frame(kBlock));
    p.op(Op::MOV, frame(kSecondBlock + 4), global(match));
    p.callNative("int " + className + "::Initialize{@" + className + "}(int)", kSecondBlock);
    p.bind(started);
}

// Calls a method of a match that takes one int, from a frame word or an
// immediate.
void callMatch(ProgramText& p, const char* match, const std::string& className, const std::string& method,
               const Operand& argument) {
    p.op(Op::MOV, frame(kBlock), global(match));
    p.op(Op::MOV, frame(kBlock + 4), argument);
    p.callNative("void " + className + "::" + method + "{@" + className + "}(" +
                     (method == "setPlayerWon" ? "bool" : "int") + ")",
                 kBlock);
}

std::string raceProgram(const std::string& name) {
    ProgramText p(name);
    const Operand frames = p.data(0);
    p.function("void main()");
    startMatch(p, kRaceMatch, "BoatRace");
    p.callNative("void setupBoatRace()", kBlock);
    // The race's clock: a frame a pass.
    const int tick = p.newLabel();
    p.bind(tick);
    p.callNative("void idle()", -1);
    p.op(Op::ADDI, frames, frames, one());
    p.op(Op::JLTI, to(tick), imm(0), one()); // 0 < 1: back for the next frame
    p.op(Op::RET);

    // The finish gate: the time in whole seconds, saved as a won turn.
    p.function("void finishRace(@CTrigger,@CActor)", "finishRace");
    p.op(Op::DIVI, frame(8), frames, imm(kRaceFramesPerSecond));
    callMatch(p, kRaceMatch, "BoatRace", "setPlayerWon", one());
    callMatch(p, kRaceMatch, "BoatRace", "SaveScores", frame(8));
    callMatch(p, kRaceMatch, "BoatRace", "NextPlayer", imm(0));
    p.op(Op::RET);
    return p.text(4);
}

std::string castingProgram(const std::string& name) {
    ProgramText p(name);
    const Operand total = p.data(0);
    p.function("void main()");
    startMatch(p, kCastingMatch, "CastingChallenge");
    // The last turn ended the casting; this one casts again.
    p.op(Op::MOV, frame(kBlock), imm(0));
    p.callNative("void setCastingChallengeOver(bool)", kBlock);
    constexpr int kCastingChallengeType = 4;
    p.op(Op::MOV, frame(kBlock), imm(kCastingChallengeType));
    p.callNative("void resetChallengeType(int)", kBlock);
    p.op(Op::MOV, frame(kBlock), one());
    p.callNative("void challengeStarted(bool)", kBlock);
    p.op(Op::MOV, frame(kBlock), function("void castLanded()"));
    p.callNative("void getCastingDataEvent((void()))", kBlock);
    p.op(Op::RET);

    // Each landed cast: its points by its distance, shown and added up.
    p.function("void castLanded()");
    const Operand points = frame(8);
    p.callNative("int castingDistance()", kBlock);
    const int scored = p.newLabel();
    p.op(Op::MOV, points, imm(static_cast<int16_t>(kCastingContestPoints[0])));
    for (size_t i = 0; i < std::size(kCastingContestBands); ++i) {
        p.op(Op::JLTI, to(scored), frame(kBlock), imm(static_cast<int16_t>(kCastingContestBands[i])));
        p.op(Op::MOV, points, imm(static_cast<int16_t>(kCastingContestPoints[i + 1])));
    }
    p.bind(scored);
    p.op(Op::MOV, frame(kBlock), points);
    p.callNative("void startCastingScoreEffect(int)", kBlock);
    p.op(Op::ADDI, total, total, points);
    // The turn ends with its last cast.
    const int more = p.newLabel();
    p.callNative("int castingTimes()", kBlock);
    p.op(Op::JLTI, to(more), frame(kBlock), imm(kCastingContestCasts));
    p.op(Op::MOV, frame(kBlock), one());
    p.callNative("void setCastingChallengeOver(bool)", kBlock);
    callMatch(p, kCastingMatch, "CastingChallenge", "SaveScores", total);
    callMatch(p, kCastingMatch, "CastingChallenge", "NextPlayer", imm(0));
    p.bind(more);
    p.op(Op::RET);
    return p.text(4);
}

// --- the levels -----------------------------------------------------------------------------

// The hero on the dock, rod in hand.
std::vector<LevelActor> heroOnTheDock() {
    return {{"Angler",
             "CAngler",
             {{"pos", "190, 1, 0"}, {"modelInstance", "Angler_cau_m.dfm"}, {"carried_actor_0", "Rod"}},
             {}},
            {"Rod", "CFishingRod", {{"pos", "190, 4, 0"}}, {}}};
}

// The player's boat in the basin, facing west, and the dock's entry node from
// which the hero boards it.
std::vector<LevelActor> boatAndEntryNode() {
    return {{"VehicleEntryNode1", "CVehicleEntryNode", {{"pos", "190, 1, 0"}, {"m_entryRadius", "145"}}, {}},
            {"Boat1", "CBoat", {{"pos", "50, 0, 0"}, {"orient", "-90, 0, 0"}, {"m_bPlayerOwned", "1"}}, {}}};
}

LevelActor buoy(const std::string& name, const std::string& pos, bool onRadar) {
    LevelActor a{name, "CBuoy", {{"pos", pos}, {"modelInstance", "PROPS\\BUOY.smf"}}, {}};
    if (onRadar) a.properties.push_back({"showOnRadar", "1"});
    return a;
}

LevelText lakeLevel(std::vector<LevelActor> actors) {
    LevelText level;
    level.setFilename = "testlake";
    level.actors = std::move(actors);
    level.heroes = {{"hero_0", "Angler"}};
    return level;
}

} // namespace

EContestKind contestKindOf(const std::string& levelFile) {
    return levelFile.find("RACE") != std::string::npos ? EContestKind::eBoatRace
                                                       : EContestKind::eCastingContest;
}

LevelText sampleRaceContestLevel() {
    std::vector<LevelActor> actors = heroOnTheDock();
    for (LevelActor& a : boatAndEntryNode()) actors.push_back(a);
    // The start between two buoys beside the boat; the finish gate spans the
    // basin from bank to bank, 10 feet deep, between two buoys of its own;
    // the race's map shows the gate's buoys.
    actors.push_back(buoy("_StartA", "40, 0, -12", false));
    actors.push_back(buoy("_StartB", "40, 0, 12", false));
    actors.push_back(buoy("FinishBuoyA", "-30, 0, -20", true));
    actors.push_back(buoy("FinishBuoyB", "-30, 0, 20", true));
    actors.push_back({"FinishGate",
                      "CTrigger",
                      {{"pos", "-30, -8, 0"},
                       {"triggerSize", "10, 20, 120"},
                       {"allowedActorClasses", "CBoat"},
                       {"activationType", "1"},
                       {"oneShot", "1"},
                       {"actorEnterEvent", "finishRace"}},
                      {}});
    return lakeLevel(actors);
}

LevelText sampleCastingContestLevel() {
    // On the shore a few feet from the water, facing west over the basin.
    return lakeLevel({{"Angler",
                       "CAngler",
                       {{"pos", "66, 0, 0"},
                        {"orient", "-90, 0, 0"},
                        {"modelInstance", "Angler_cau_m.dfm"},
                        {"carried_actor_0", "Rod"}},
                       {}},
                      {"Rod", "CFishingRod", {{"pos", "66, 3, 0"}}, {}}});
}

std::string contestProgram(const std::string& program, EContestKind kind) {
    return kind == EContestKind::eBoatRace ? raceProgram(program) : castingProgram(program);
}

LevelText sampleCareerLakeLevel() {
    std::vector<LevelActor> actors = heroOnTheDock();
    for (LevelActor& a : boatAndEntryNode()) actors.push_back(a);
    actors.push_back(buoy("Buoy1", "30, 0, -30", false));
    actors.push_back({"Territory1", "CTerritoryNode", {{"pos", "10, -3, 0"}, {"radius", "20"}}, {}});
    actors.push_back({"Bass1", "CLMBass", {{"pos", "10, -3, 0"}}, {}});
    actors.push_back({"Territory2", "CTerritoryNode", {{"pos", "-45, -4, -45"}, {"radius", "12"}}, {}});
    actors.push_back({"Spawner2",
                      "CFishSpawner",
                      {{"pos", "-45, -4, -45"},
                       {"FishClass", "9"},
                       {"numSpawnsBeforeStop", "2"},
                       {"m_initSpawnCount", "2"},
                       {"m_hTerritoryNode", "Territory2"}},
                      {}});
    actors.push_back({"Mallard1", "CMallard", {{"pos", "150, 0, 20"}, {"orient", "90, 0, 0"}}, {}});
    return lakeLevel(actors);
}

LevelText sampleInvitationalLevel() {
    std::vector<LevelActor> actors = heroOnTheDock();
    for (LevelActor& a : boatAndEntryNode()) actors.push_back(a);
    actors.push_back({"Territory1", "CTerritoryNode", {{"pos", "10, -3, 0"}, {"radius", "20"}}, {}});
    actors.push_back({"FishSpawner1",
                      "CFishSpawner",
                      {{"pos", "10, -3, 0"},
                       {"FishClass", "9"},
                       {"numSpawnsBeforeStop", "0"},
                       {"m_initSpawnCount", "0"},
                       {"m_hTerritoryNode", "Territory1"}},
                      {}});
    return lakeLevel(actors);
}

std::string careerLakeProgram(const std::string& program) {
    ProgramText p(program);
    // Each fish's set-up event: nothing more to set.
    p.function("void setupANewFish(@CFish)", "setupANewFish");
    p.op(Op::RET);
    p.function("void main()");
    p.op(Op::LEA, frame(kBlock), global("CFishSpawner Spawner2"));
    p.callNative("void CFishSpawner::enableSpawner{@CFishSpawner}()", kBlock);
    p.op(Op::RET);
    return p.text(0);
}

std::string invitationalProgram(const std::string& program) {
    ProgramText p(program);
    // The string constant comes first in the data segment, the list of the
    // species that count after it.
    const int walleye = p.string("CWalleye");
    constexpr int kStringListSize = 20;
    p.assume("S \"sizeof(StringList)\" " + std::to_string(kStringListSize));
    const int list = 4;
    p.function("void main()");
    p.op(Op::LEA, frame(kBlock), p.data(list));
    p.callNative("void StringList::constructor{@StringList}()", kBlock);
    p.op(Op::LEA, frame(kBlock), p.data(list));
    p.op(Op::MOV, frame(kBlock + 4), p.data(walleye));
    p.callNative("void StringList::add{@StringList}(String)", kBlock);
    p.op(Op::LEA, frame(kBlock), p.data(list));
    p.callNative("void beginTournament(@StringList)", kBlock);
    p.op(Op::LEA, frame(kBlock), p.data(list));
    p.callNative("void StringList::destructor{@StringList}()", kBlock);
    // The tournament's time, then its end: the standings paid and shown.
    const Operand frames = frame(8);
    p.op(Op::MOV, frames, imm(0));
    const int wait = p.newLabel();
    p.bind(wait);
    p.callNative("void idle()", -1);
    p.op(Op::ADDI, frames, frames, one());
    p.op(Op::JLTI, to(wait), frames, imm(static_cast<int16_t>(kInvitationalSeconds * kRaceFramesPerSecond)));
    p.callNative("void calcStandings()", kBlock);
    p.callNative("void endTournament()", kBlock);
    p.callNative("void displayStandings()", kBlock);
    p.op(Op::RET);
    return p.text(list + kStringListSize);
}

std::vector<std::pair<std::string, std::string>> menuLevelFiles() {
    std::vector<std::pair<std::string, std::string>> files;
    const auto add = [&files](const std::string& file, const LevelText& level, const std::string& program) {
        files.push_back({"world\\" + file, buildLevelText(level)});
        files.push_back({"world\\" + file.substr(0, file.size() - 4) + ".veska", program});
    };
    for (const MiniGameCard& card : kMiniGameCards) {
        const std::string file = card.level;
        const EContestKind kind = contestKindOf(file);
        add(file, kind == EContestKind::eBoatRace ? sampleRaceContestLevel() : sampleCastingContestLevel(),
            contestProgram(file.substr(0, file.size() - 4), kind));
    }
    for (const LevelListEntry& e : sampleLevelList()) {
        const std::string stem = e.filename.substr(0, e.filename.size() - 4);
        if (e.invitational)
            add(e.filename, sampleInvitationalLevel(), invitationalProgram(stem));
        else
            add(e.filename, sampleCareerLakeLevel(), careerLakeProgram(stem));
    }
    return files;
}

} // namespace testsupport
