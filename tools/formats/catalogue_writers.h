// Writer of the equipment catalogue ("tolvane.inb"): the version, the items
// (common fields, then each kind's part) and the systems with their
// inventories and entries, every number little-endian. Every count and length
// can be set to anything, so the broken files the reader must refuse are
// written by the same code. Also the reader of the small text source the sample
// disc's catalogue is built from. No test framework here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct CatalogueItemDesc {
    int32_t kind = 0; // 0 lure, 1 rod, 2 line, 3 reel, 4 boat; anything else has no kind part
    std::string name;
    double price = 0.0;
    std::string description;
    std::string model;
    std::vector<std::string> materials;
    int64_t materialCountField = -1; // -1: the list's size
    int64_t nameLengthField = -1;    // -1: the name's length with its zero
    bool skinned = false;
    // Lure.
    std::array<int32_t, 12> attraction{};
    uint32_t attractionClass = 0;
    std::array<int32_t, 4> retrievalBonus{};
    uint32_t lureType = 0;
    std::array<float, 9> parameters{1.0f, -2.0f, 2.0f, -2.0f, -10.0f, 20.0f, 5.0f, 0.0f, 8.0f};
    // Rod.
    uint32_t rodAction = 0;
    // Line.
    int32_t lineStrength = 0;
    // Reel.
    float reelSpeed = 0.0f;
    uint32_t reelType = 0;
    // Boat.
    std::array<float, 4> boat{};
};

struct CatalogueEntryDesc {
    std::string item;
    int32_t status = 0; // -1 locked, 0 available, 1 equipped
    int32_t quantity = 1;
};

struct CatalogueInventoryDesc {
    std::string name;
    std::vector<CatalogueEntryDesc> entries;
    int64_t entryCountField = -1;
};

struct CatalogueSystemDesc {
    std::string name;
    bool owned = true;
    std::vector<CatalogueInventoryDesc> inventories;
    int64_t inventoryCountField = -1;
};

struct CatalogueDesc {
    int32_t version = 2;
    std::vector<CatalogueItemDesc> items;
    int64_t itemCountField = -1;
    std::vector<CatalogueSystemDesc> systems;
    int64_t systemCountField = -1;
};

std::string buildCatalogueFile(const CatalogueDesc& d);

// A catalogue of all five kinds, two materials on the lure, an item shared by
// model, with a tackle box (one rod, reel, line and lure equipped, a second
// lure), a garage with the boat and a shop.
CatalogueDesc sampleCatalogue();

// A named broken copy of a good catalogue, for the reader's refusals.
struct CatalogueCorruption {
    const char* what; // a part of the reader's message
    CatalogueDesc desc;
};
// Negative and overlong strings, material counts above 4, counts beyond the
// file, no items or systems, too many entries for the profile's dump.
std::vector<CatalogueCorruption> catalogueCorruptions(const CatalogueDesc& good);

// The catalogue source: one record per line, fields split by '|', '#' starts a
// comment line. Items: "<kind>|<name>|<price>|<model>|<static or skinned>|
// <materials, comma-separated>|<description>" then by kind: lure
// "|<class>|<type>|<12 attractions>|<4 retrieval bonuses>|<9 parameters>" (lists
// comma-separated), rod "|<action>", line "|<strength>", reel "|<speed>|<type>",
// boat "|<4 speeds>". Then "system|<name>|<owned or not>", "inventory|<name>"
// and "entry|<item>|<status>|<quantity>" in order.
bool parseCatalogueSource(const std::string& text, CatalogueDesc& out, std::string& error);

} // namespace testsupport
