// Writers of level and section texts: the version, the set, actors with their
// classes and properties, heroes, groups, sections, class version lists and
// cinematics. Tests, tools, fuzz seed corpora and benchmarks build their levels
// through these.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct LevelProperty {
    std::string tag;
    std::string value; // may hold line breaks (a multi-line value)
};

// A block inside an actor's own block, after its properties.
struct LevelBlock {
    std::string name;
    std::vector<LevelProperty> properties;
    std::vector<LevelBlock> blocks; // written after the properties
};

struct LevelActor {
    std::string name;
    std::string className;
    std::vector<LevelProperty> properties; // its block in "actors"; none (and no blocks): no block
    std::vector<LevelBlock> blocks;
};

struct LevelGroup {
    std::string name;
    std::vector<std::string> members;
};

struct LevelCinematEvent {
    std::string className;
    std::vector<LevelProperty> properties;
};

struct LevelCinemat {
    std::string name;
    std::vector<LevelProperty> properties; // its "properties" block; numEvents is added
    std::vector<LevelCinematEvent> events;
    bool writeBlock = true; // a block in "cinemats"
};

struct LevelText {
    int version = 19;
    std::string setFilename = "lake";
    std::vector<LevelProperty> actorVersions;
    std::vector<LevelActor> actors;
    std::vector<LevelProperty> heroes; // "hero_0" = actor name
    std::vector<LevelGroup> groups;
    std::vector<std::string> sections;
    std::vector<LevelProperty> cinematVersions;
    std::vector<LevelCinemat> cinemats;
};

// The text, each list as its block (empty lists are left out).
std::string buildLevelText(const LevelText& level);

// An AI node with its properties and its "Animation_list" block: numAnis, then
// the names of the seven slots' four positions ("animationNames_%d_%d"), each
// slot's names from its first position, the rest empty. `names` may stop
// early (a cut block) by giving fewer than 28 entries with `complete` false.
LevelActor aiNodeActor(const std::string& name, const std::vector<LevelProperty>& properties,
                       const std::vector<std::vector<std::string>>& slots, bool complete = true);

} // namespace testsupport
