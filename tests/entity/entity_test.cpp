// Entities and the class-type registry: property tables, property blocks read
// from and written to level text, class-type expressions, registration, and the
// dirty bits.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/qestream_memory.h"
#include "core/reader_writer.h"
#include "entity/actor.h"
#include "entity/entity.h"
#include "entity/game_base.h"
#include "sdk/host.h"
#include "fuzz/harnesses/entity_fixture.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace entity_entity_test {
namespace {

using testsupport::CTestEntity;
using P = CEntityProperty;

// A small class tree for class-type expressions: CAnimal, its children CFish
// and CBird, and CTrout under CFish.
#define TEST_ENTITY_CLASS(Class, Parent)                                                                     \
    class Class : public Parent {                                                                            \
    public:                                                                                                  \
        CEntityClassType* getClassType() const override { return &registryEntry; }                           \
        static void* create() { return new Class; }                                                          \
        static CEntityClassType registryEntry;                                                               \
    };                                                                                                       \
    CEntityClassType Class::registryEntry(#Class, &Class::create, nullptr, 1, &Parent::registryEntry,        \
                                          sizeof(Class));

// Parents come before children because a class derives from its parent and its entry points at the
// parent's entry. That chain of entries is what lets a CTrout count as a CFish, a CAnimal and a
// CEntity, while CBird shares just the last two with it.
TEST_ENTITY_CLASS(CAnimal, CEntity)
TEST_ENTITY_CLASS(CFish, CAnimal)
TEST_ENTITY_CLASS(CTrout, CFish)
TEST_ENTITY_CLASS(CBird, CAnimal)
#undef TEST_ENTITY_CLASS

void registerAnimals() {
    // SetUp calls this before each test, but the registry and the entries last for the whole
    // process, so the flag limits registration to the first call.
    static bool registered = false;
    if (registered) return;
    registered = true;
    testsupport::registerTestEntityClasses();
    // The order matters: a class copies its parent's property rows as they stand when it
    // registers, so a parent has to be registered before its children.
    for (CEntityClassType* t :
         {&CAnimal::registryEntry, &CFish::registryEntry, &CTrout::registryEntry, &CBird::registryEntry})
        t->registerWithParent(gActorClassRegistry);
}

// Has the test classes in gActorClassRegistry before a test body runs, so the tests can look
// classes up there in whatever order they are run.
class EntityTest : public testing::Test {
protected:
    void SetUp() override { registerAnimals(); }
};

// The property block text an entity writes.
std::string writeBlock(CEntity& entity, bool expectOk = true) {
    // The buffer bounds the block a test can write at 8192 bytes, and the stream writes straight
    // into it.
    char buffer[8192];
    COutStreamMemory out(buffer, sizeof(buffer));
    CWriter writer(out);
    FastString error;
    // writeText produces just the property lines. The opening and closing tags come from the
    // writer, and with them the result is a whole block that readBlock accepts.
    EXPECT_TRUE(writer.beginBlock(entity.getClassName(), error));
    EXPECT_EQ(entity.writeText(writer, error), expectOk) << error.c_str();
    EXPECT_TRUE(writer.endBlock(error));
    // The length comes from the stream position, so the text needs no terminating zero.
    return std::string(buffer, static_cast<size_t>(out.tell()));
}

// Reads a whole block ("<Name> ... </Name>") into the entity.
bool readBlock(CEntity& entity, const std::string& text, String& error) {
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    CReader reader(in);
    // A null name accepts whatever block comes first, which is why the failure cases can open with
    // <E> and still be read into a CTestEntity.
    if (!reader.beginBlock(nullptr, error)) return false;
    return entity.readText(reader, error);
}

// A game base with one actor called "Boat".
struct ActorWorld {
    // The reader is not handed this world, yet it resolves "actor = boat" to this boat, so an
    // ActorWorld must be alive while such a block is read. The boat is declared after the game and
    // is therefore destroyed before it.
    ActorWorld() {
        std::strcpy(boat.name, "Boat");
        game.addActorToList(&boat);
    }
    CGameBase game;
    CActor boat;
};

TEST_F(EntityTest, ReadsALevelBlockOfEveryKind) {
    ActorWorld world;
    // Besides one line for each kind, the text holds things the reader must get past: a tag that
    // names no row, a nested block that reuses the tag int, and the tag COMMAND in capitals. The
    // actor's name is in lower case although the actor is called "Boat".
    const std::string text = "<CTestEntity>\n"
                             "\tint = -12\n"
                             "\tunsigned = 4000000000\n"
                             "\tfloat = 1.5\n"
                             "\tbool = 1\n"
                             "\tcstring = fifteen chars..\n"
                             "\tactor = boat\n"
                             "\tnoSuchTag = anything at all\n"
                             "\tstring = a line of text\n"
                             "\t<Nested>\n"
                             "\t\tint = 99\n"
                             "\t</Nested>\n"
                             "\tvector = 1, 2, 3\n"
                             "\tangles = 90, 0, 0\n"
                             "\tCOMMAND = doSomething\n"
                             "\tcondition = TRUE\n"
                             "\tmodel = boat.mdl\n"
                             "\tskinned = angler.bfm\n"
                             "\ttexture = water.tex\n"
                             "</CTestEntity>\n";
    CTestEntity e;
    FastString error;
    // An ASSERT, because the field checks below mean nothing after a failed read.
    ASSERT_TRUE(readBlock(e, text, error)) << error.c_str();
    EXPECT_EQ(e.intValue, -12); // the nested block's int is skipped with the block
    // 4000000000 is above 2147483647, the largest signed 32-bit value, so it comes through intact
    // only if it is read as unsigned.
    EXPECT_EQ(e.unsignedValue, 4000000000u);
    EXPECT_EQ(e.floatValue, 1.5f);
    EXPECT_TRUE(e.boolValue);
    EXPECT_STREQ(e.cstringValue, "fifteen chars..");
    // The name matched without regard to case, and the handle resolves to the actor in the world
    // above.
    EXPECT_EQ(e.actorValue.ptr(), &world.boat);
    EXPECT_STREQ(e.stringValue.c_str(), "a line of text");
    EXPECT_EQ(e.vectorValue.y, 2.0f);
    // Angles are degrees in the text and radians in memory: 90 becomes pi / 2, about 1.5707964.
    // The tolerance allows for rounding in the conversion.
    EXPECT_NEAR(e.anglesValue.heading, 1.5707964f, 1e-6f);
    EXPECT_STREQ(e.commandValue.getData(), "doSomething");
    EXPECT_STREQ(e.conditionValue.getData(), "TRUE");
    EXPECT_STREQ(e.modelValue.getModelName(), "boat.mdl");
    EXPECT_STREQ(e.skinnedValue.getModelName(), "angler.bfm");
    EXPECT_STREQ(e.textureValue.name, "water.tex");
}

TEST_F(EntityTest, WritesEveryTextKindAndReadsItBackIdentically) {
    ActorWorld world;
    CTestEntity e;
    e.intValue = -7;
    e.unsignedValue = 0xFFFFFFFFu;
    e.floatValue = -0.25f;
    e.boolValue = true;
    std::strcpy(e.cstringValue, "fifteen chars..");
    e.actorValue = CEntityHandle<CActor>(&world.boat);
    // The value contains =, < and >, which also mark tags and blocks in level text, and quotes;
    // all of them must survive the round trip as plain characters.
    e.stringValue = "a = b <c> \"d\"";
    e.vectorValue = CVector(1.5f, -2.0f, 1e6f);
    // These are radians, so they pass through degrees on the way out and back again on the way in.
    e.anglesValue = CEulerAngles(0.5f, -1.0f, 3.0f);
    e.commandValue.setData("void go()");
    e.conditionValue.setData("false");
    e.modelValue.setModelName("rod.mdl");
    e.skinnedValue.setModelName("fish.bfm");
    std::strcpy(e.textureValue.name, "lake.tex");
    e.colourValue.type = 2;
    // One key is added so that the colour is written with a list that is not empty.
    e.colourValue.keys.add({0.5f, {1.0f, 0.5f, 0.25f, 0.125f}});
    // This value and the blob byte are not zero, so that a value carried over by mistake could be
    // told from an untouched field.
    e.transientValue = 55;
    e.blobValue[0] = 9;

    // The absent words are searched for anywhere in the text, so no value set above may contain
    // one of them.
    const std::string first = writeBlock(e);
    // Transient rows, blobs, remote calls and markers have no text.
    for (const char* absent : {"transient", "blob", "rpc", "group"})
        EXPECT_EQ(first.find(absent), std::string::npos) << absent << "\n" << first;
    // The tab before the tag and the " =" after it make the match exact; without the tab, "string
    // =" would also be found inside "cstring =".
    for (const char* present : {"int", "unsigned", "float", "bool", "cstring", "actor", "string", "vector",
                                "angles", "command", "condition", "model", "skinned", "texture", "colour"})
        EXPECT_NE(first.find(std::string("\t") + present + " ="), std::string::npos) << present;

    CTestEntity back;
    FastString error;
    ASSERT_TRUE(readBlock(back, first, error)) << error.c_str() << "\n" << first;
    // The first entity held 55. Zero here shows that the row was left out of the text and that a
    // new entity starts at zero.
    EXPECT_EQ(back.transientValue, 0);
    EXPECT_EQ(back.actorValue.ptr(), &world.boat);
    // Comparing the second text with the first covers the kinds that have no check of their own
    // here, such as the colour. It also asks that converting angles and floats a second time adds
    // no further rounding to the text.
    EXPECT_EQ(writeBlock(back), first);
}

TEST_F(EntityTest, ReadFailuresStopTheBlock) {
    CTestEntity reference;
    FastString readerMessage;
    // The expected message is taken from the integer reader itself, so the first case checks that
    // readText passes it on unchanged.
    CInStreamMemory notANumber("abc", 3);
    ASSERT_FALSE(CRWBase::readText_int(notANumber, &reference.intValue, readerMessage));

    // The first row points into readerMessage, which therefore must not change while the cases
    // run. In the first two rows float stays 0 because reading stops at the failure before it. In
    // the third the closing tag is absent, so float is already 2 when the error is found: a failed
    // read does not undo the fields it has set.
    const struct {
        const char* text;
        const char* error;
        float floatValue; // 0 when the float after the failure is not read
    } cases[] = {
        {"<E>\nint = abc\nfloat = 2\n</E>\n", readerMessage.c_str(), 0.0f},
        {"<E>\nstring = <never closed\nfloat = 2\n", "Failed to read property with tag (string).", 0.0f},
        {"<E>\nfloat = 2\n", "Unknown data in middle of actor definition", 2.0f},
    };
    for (const auto& c : cases) {
        CTestEntity e;
        FastString error;
        EXPECT_FALSE(readBlock(e, c.text, error)) << c.text;
        EXPECT_STREQ(error.c_str(), c.error) << c.text;
        EXPECT_EQ(e.floatValue, c.floatValue) << c.text;
    }

    // Rows without a text form, and tags that name no row.
    CTestEntity e;
    FastString error;
    // One valid character is enough, since these reads are decided by the row's kind or by the
    // tag, not by the value.
    CInStreamMemory value("1", 1);
    EXPECT_FALSE(e.readPropertyText("blob", value, error));
    EXPECT_STREQ(error.c_str(), "Some one forgot to handle one of the new types. Please report!");
    char buffer[64];
    COutStreamMemory out(buffer, sizeof(buffer));
    // Cleared so that the message left by the blob cannot satisfy the check on rpc.
    error = "";
    EXPECT_FALSE(e.writePropertyText("rpc", out, error));
    EXPECT_STREQ(error.c_str(), "Some one forgot to handle one of the new types. Please report!");
    // An unknown tag fails on writing but succeeds on reading, which is what lets a level block
    // with a tag the class does not have be read to its end.
    EXPECT_FALSE(e.writePropertyText("noSuchTag", out, error));
    EXPECT_TRUE(e.readPropertyText("noSuchTag", value, error));
}

TEST_F(EntityTest, ClassTypeExpressions) {
    CTrout trout;
    CBird bird;
    // Nesting is accepted to 64 levels and refused at 65, and a run of ! has the same limit. The
    // 64 negations cancel in pairs, so not64 means CFish. An evaluated not65 would be true for the
    // bird, so the false expected there shows that it was refused.
    const std::string deep64 = std::string(64, '(') + "CFish" + std::string(64, ')');
    const std::string deep65 = std::string(65, '(') + "CFish" + std::string(65, ')');
    const std::string not64 = std::string(64, '!') + "CFish";
    const std::string not65 = std::string(65, '!') + "CFish";
    // An invalid expression is false for both entities. Names with no operator between them
    // combine as "or", as in "CFish CBird". In "CBird | CFish & CTrout" the bird first gets true
    // from the "or" and then false from "& CTrout"; if & bound more tightly it would end up true.
    const struct {
        std::string text;
        bool trout, bird, valid;
    } cases[] = {
        {"CFish", true, false, true},
        {"cfish", true, false, true},
        {"CAnimal", true, true, true},
        {"CEntity", true, true, true},
        {"C_Fish", false, false, true}, // the names C and _Fish
        {"_CFish", false, false, true}, // a leading underscore is part of the name
        {"CFish | CBird", true, true, true},
        {"CFish || CBird", true, true, true},
        {"CAnimal & !CFish", false, true, true},
        {"CAnimal && ~CFish", false, true, true},
        // Left to right without precedence: (CBird | CFish) & CTrout.
        {"CBird | CFish & CTrout", true, false, true},
        {"CTrout & CBird | CFish", true, false, true},
        {"CFish CBird", true, true, true},
        {"!(CFish | CBird)", false, false, true},
        {"  ( CTrout )  ", true, false, true},
        {"*", true, true, true},
        {"!*", false, false, true},
        {"", false, false, false},
        {"(CFish", false, false, false},
        {"CFish |", false, false, false},
        {"CFish &&", false, false, false},
        {"!", false, false, false},
        {"CFish + CBird", false, false, false},
        {deep64, true, false, true},
        {deep65, false, false, false},
        {not64, true, false, true},
        {not65, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trout.isOfType(c.text.c_str()), c.trout) << c.text;
        EXPECT_EQ(bird.isOfType(c.text.c_str()), c.bird) << c.text;
        // Validity is checked apart from the answer, because "!*" and "(CFish" are both false for
        // the two entities and only the first is well formed.
        EXPECT_EQ(gActorClassRegistry->isValidClassTypeExp(c.text.c_str()), c.valid) << c.text;
    }
    EXPECT_FALSE(trout.isOfType(nullptr));
    EXPECT_FALSE(gActorClassRegistry->isValidClassTypeExp(nullptr));
    // cast gets a hash and no name. It returns the same pointer when the entity's class or one of
    // its ancestors has that hash, and null otherwise.
    EXPECT_EQ(CEntity::cast(&trout, CEntityClassType::computeHash("CFish")), &trout);
    EXPECT_EQ(CEntity::cast(&bird, CEntityClassType::computeHash("CFish")), nullptr);
    EXPECT_EQ(CEntity::cast(static_cast<CEntity*>(nullptr), CEntityClassType::computeHash("CFish")), nullptr);
}

// A collision query asks the same list of names of every actor it meets, and
// the answer for the list last asked is kept: each call must still answer for
// its own entity and its own text, however the texts and entities alternate.
TEST_F(EntityTest, RepeatedClassTypeListsAnswerForEachEntityAndText) {
    CTrout trout;
    CBird bird;
    // The order of the rows is part of the test, since each list follows one it could be mistaken
    // for, such as a repeat or a shortened copy. The last two have 17 and 16 names with the
    // matching one at the very end, so a reader that dropped names past a limit would answer
    // false.
    const struct {
        const char* text;
        bool trout, bird;
    } cases[] = {
        {"CBird|CSalmon", false, true},
        {"CBird|CSalmon", false, true}, // the same text again
        {"CBird|CSalmo", false, true},  // a text one shorter
        {"CFish | CBird", true, true},
        {"CFish |", false, false}, // the list above, cut short: an error
        {"CFish", true, false},
        {"CFish || CTrout ||CAnimal", true, true},
        {"CFish & CBird", false, false}, // not a plain list
        {"CFish", true, false},
        {"C_Fish", false, false},
        {"", false, false},
        {"CBird !CFish", false, true},
        // More names than a list keeps: read in full.
        {"CA|CB|CC|CD|CE|CF|CG|CH|CI|CJ|CK|CL|CM|CN|CO|CP|CFish", true, false},
        {"CA|CB|CC|CD|CE|CF|CG|CH|CI|CJ|CK|CL|CM|CN|CO|CBird", false, true},
    };
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases) {
            // Entities alternate between calls with one text, and texts between entities.
            EXPECT_EQ(trout.isOfType(c.text), c.trout) << c.text;
            // The bird is asked between two calls for the trout with the same text. An answer kept
            // for the text alone, without regard to the entity, would be wrong here for
            // "CBird|CSalmon".
            EXPECT_EQ(bird.isOfType(c.text), c.bird) << c.text;
            EXPECT_EQ(trout.isOfType(c.text), c.trout) << c.text;
        }
    // A text changed in place between calls (a query's class field is reused).
    char field[32] = "CBird";
    EXPECT_TRUE(bird.isOfType(field));
    // The address stays the same and just the characters change, so a kept list has to be
    // recognised by its contents and not by its pointer.
    std::strcpy(field, "CTrout");
    EXPECT_FALSE(bird.isOfType(field));
    EXPECT_TRUE(trout.isOfType(field));
}

TEST_F(EntityTest, FindsClassesByNameAndCreatesThem) {
    // Looking up a class by name ignores case, underscores and hyphens. Expressions differ: there
    // "C_Fish" is read as two names and does not match CFish.
    for (const char* name : {"ctrout", "CTrout", "C_Trout", "c-t-r-o-u-t"})
        EXPECT_EQ(gActorClassRegistry->findByClassName(name), &CTrout::registryEntry) << name;
    EXPECT_EQ(gActorClassRegistry->findByClassName("CSalmon"), nullptr);

    FastString error;
    // The new entity belongs to the caller, so the unique_ptr deletes it.
    std::unique_ptr<CEntity> fish(gActorClassRegistry->createByClassName("cfish", error));
    ASSERT_NE(fish, nullptr);
    EXPECT_STREQ(fish->getClassName(), "CFish");
    // The size comes from the sizeof given to the class's entry, so a CEntity pointer still
    // reports the size of CFish.
    EXPECT_EQ(fish->getMemorySizeInBytes(), static_cast<int>(sizeof(CFish)));

    // Creation reports failure by returning null and filling error, with a different message for
    // an unknown name, an abstract class and a create function that returns null.
    EXPECT_EQ(gActorClassRegistry->createByClassName("CSalmon", error), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't create entity of unknown class type: CSalmon");
    EXPECT_EQ(gActorClassRegistry->createByClassName("CEntity", error), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't create instance of abstract type CEntity");
    // Its create function returns null, as a failed allocation would. The type is passed directly
    // to createByClassType, so it needs no place in the registry.
    CEntityClassType starved(
        "CStarved", [] { return static_cast<void*>(nullptr); }, nullptr, 1, &CEntity::registryEntry, 8);
    EXPECT_EQ(gActorClassRegistry->createByClassType(&starved, error), nullptr);
    EXPECT_STREQ(error.c_str(), "Not enough memory to create an instance of CStarved");

    // A 33-character name is never found, though its hash is.
    const char* longName = "CAbcdefghijklmnopqrstuvwxyz012345";
    ASSERT_EQ(std::strlen(longName), 33u);
    CEntityClassType longType(longName, nullptr, nullptr, 1, &CEntity::registryEntry, 8);
    // A registry keeps pointers to the types it is given, so this type, which lives on the stack,
    // goes into a local registry and not into the global one.
    CEntityClassTypeRegistry registry(4);
    registry.registerEntityClassType(&longType);
    EXPECT_EQ(registry.findByClassName(longName), nullptr);
    // Finding the type by hash shows that it was registered, so the failed lookup above comes from
    // the length of the name.
    EXPECT_EQ(registry.findByHash(longType.hash), &longType);
}

TEST_F(EntityTest, TheRegistryHoldsAtMost160Classes) {
    // There is one more name than the registry can hold. The longest, "C160", needs five of the
    // eight bytes with its terminator.
    static char names[161][8];
    static std::unique_ptr<CEntityClassType> types[161];
    CEntityClassTypeRegistry registry(160);
    for (int i = 0; i < 161; ++i) {
        std::snprintf(names[i], sizeof(names[i]), "C%d", i);
        types[i] =
            std::make_unique<CEntityClassType>(names[i], nullptr, nullptr, 1, &CEntity::registryEntry, 8);
        registry.registerEntityClassType(types[i].get());
    }
    // The 161st registration is dropped without a fatal error: the count stays at 160, the last
    // class that fitted is found and the one after it is not.
    EXPECT_EQ(registry.count, 160);
    EXPECT_EQ(registry.findByClassName("C159"), types[159].get());
    EXPECT_EQ(registry.findByClassName("C160"), nullptr);
}

TEST_F(EntityTest, TheProgramsClassNamesHaveDistinctHashes) {
    const CEntityClassTypeRegistry& r = *gActorClassRegistry;
    // With fewer than two classes the loops would compare nothing and the test would pass without
    // checking anything.
    ASSERT_GE(r.count, 2);
    for (int i = 0; i < r.count; ++i)
        for (int j = i + 1; j < r.count; ++j)
            if (r.entries[i] != r.entries[j]) {
                // One type listed twice is passed over by the pointer comparison. Two different
                // types must not share a hash, because CEntity::cast is given nothing else to tell
                // classes apart by.
                EXPECT_NE(r.entries[i]->hash, r.entries[j]->hash)
                    << r.entries[i]->name << " and " << r.entries[j]->name;
            }
}

TEST_F(EntityTest, RegistrationCopiesTheParentsTableAndFileVersionsReset) {
    static int version = 2;
    CEntityClassType parent("CParentType", nullptr, nullptr, 1, &CEntity::registryEntry, 8);
    // The child does not set this flag itself, so finding it on the child later shows that
    // registration passed it down.
    parent.flags = CEntityClassType::eFlagDeprecated;
    CEntityClassTypeRegistry registry(4);
    parent.registerWithParent(&registry);
    parent.add(P::eDataTypeInt, "Speed", "speed", 8, true, 4);
    CEntityClassType child("CChildType", nullptr, &version, 3, &parent, 16);
    // The parent must have its rows by now: the child copies "speed" to index 0, and its own
    // "weight" follows at index 1.
    child.registerWithParent(&registry);
    // The returned pointer is good until the table grows, so no further row is added to the child
    // while own is in use.
    const CEntityProperty* own = child.add(P::eDataTypeFloat, "Weight", "weight", 12, true, 4);
    ASSERT_EQ(child.propertyCount, 2);
    EXPECT_STREQ(child.getPropertyByIndex(0)->tag, "speed");
    EXPECT_EQ(own->index, 1);
    EXPECT_EQ(child.findPropertyByTag("WEIGHT"), own);
    EXPECT_TRUE(child.flags & CEntityClassType::eFlagDeprecated);
    // The child has a copy of the table, so adding "weight" there leaves the parent with its one
    // row.
    EXPECT_EQ(parent.propertyCount, 1);

    // The reset writes 1 through the child's version pointer, replacing the starting value 2; the
    // 3 given to the constructor is not used for it.
    registry.goOriginalFileVersions();
    EXPECT_EQ(version, 1);
}

// Tags are found without regard to case; where two rows share a tag the first
// row is the one found, and a class that registers takes its parent's rows as
// they then are, finding none of its own it had before.
TEST_F(EntityTest, FindsPropertiesByTagTheFirstRowWinning) {
    CEntityClassType parent("CTagParent", nullptr, nullptr, 1, &CEntity::registryEntry, 8);
    CEntityClassTypeRegistry registry(4);
    parent.registerWithParent(&registry);
    parent.add(P::eDataTypeInt, "Speed", "speed", 8, true, 4);
    // This row has no tag but still takes index 1, so "fast" lands at index 3. A search by tag has
    // to pass over it without comparing.
    parent.add(P::eDataTypeGroupBegin, "Group", nullptr, 0, true, 0);
    parent.add(P::eDataTypeFloat, "Speed again", "SPEED", 12, true, 4);
    parent.add(P::eDataTypeBool, "Fast", "fast", 16, true, 1);

    CEntityClassType child("CTagChild", nullptr, nullptr, 1, &parent, 32);
    // Rows added before the registration are dropped by it, the third of
    // them standing where the parent's second "speed" row then stands.
    child.add(P::eDataTypeInt, "Gone", "gone", 20, true, 4);
    child.add(P::eDataTypeInt, "Gone too", "gone2", 24, true, 4);
    child.add(P::eDataTypeInt, "Early speed", "speed", 28, true, 4);
    child.registerWithParent(&registry);
    // The parent's four rows fill indexes 0 to 3, so this twin is row 4 and "weight" row 5.
    // Searching for "FAST" still gives row 3, the copy of the parent's.
    child.add(P::eDataTypeInt, "Fast twin", "FAST", 20, true, 4);
    child.add(P::eDataTypeInt, "Weight", "weight", 24, true, 4);

    // The row numbers show which of two matching rows was found. "speed2" and "spee" differ from a
    // real tag by one character at the end, so a comparison of prefixes would fail here.
    struct Case {
        const char* tag;
        int parentRow; // -1: not found
        int childRow;
    } cases[] = {
        {"speed", 0, 0},    {"Speed", 0, 0},   {"SPEED", 0, 0},  {"fast", 3, 3},
        {"FAST", 3, 3},     {"weight", -1, 5}, {"gone", -1, -1}, {"gone2", -1, -1},
        {"speed2", -1, -1}, {"spee", -1, -1},  {"", -1, -1},
    };
    for (const Case& c : cases) {
        const CEntityProperty* p = parent.findPropertyByTag(c.tag);
        const CEntityProperty* q = child.findPropertyByTag(c.tag);
        EXPECT_EQ(p ? p->index : -1, c.parentRow) << c.tag;
        EXPECT_EQ(q ? q->index : -1, c.childRow) << c.tag;
    }
    // A null tag finds nothing, although the group row also has a null tag.
    EXPECT_EQ(parent.findPropertyByTag(nullptr), nullptr);

    // A full table: every row is found.
    CEntityClassType full("CTagFull", nullptr, nullptr, 1, &CEntity::registryEntry, 8);
    full.registerWithParent(&registry);
    // A row keeps the tag pointer it is given, so each row needs a buffer of its own; reusing one
    // buffer would leave the rows sharing the last tag written.
    static char tags[CEntityClassType::kMaxProperties][8];
    for (int i = 0; i < CEntityClassType::kMaxProperties; ++i) {
        std::snprintf(tags[i], sizeof tags[i], "t%d", i);
        full.add(P::eDataTypeInt, "row", tags[i], 8, true, 4);
    }
    for (int i = 0; i < CEntityClassType::kMaxProperties; ++i) {
        const CEntityProperty* p = full.findPropertyByTag(tags[i]);
        EXPECT_EQ(p ? p->index : -1, i) << tags[i];
    }
    // The tags run from "t0" to "t127", so this is the first one past the full table.
    EXPECT_EQ(full.findPropertyByTag("t128"), nullptr);
}

TEST_F(EntityTest, PropertyRowsAndTheirStorage) {
    static int32_t staticValue = 5;
    CEntityClassType type("CRows", nullptr, nullptr, 1, &CEntity::registryEntry, 8);
    const char* tag = "spot";
    // The flag after the number decides how it is read: with true, 8 is an offset into the entity,
    // while with false, as in the next row, it is an absolute address.
    type.add(P::eDataTypeInt, "label", tag, 8, true, 4);
    type.add(P::eDataTypeInt, "label", "abs", toAddr32(&staticValue), false, 4);
    // A static row resolves to its absolute address even though it is added with true.
    type.add(P::eDataTypeStatic, "label", "fixed", toAddr32(&staticValue), true, 4);
    type.add(P::eDataTypeGroupBegin, "label", "g", 0, true, 12);
    type.add(P::eDataTypeNetBlob, "label", "b", 16, true, 8);
    type.add(P::eDataTypeRPC, "label", "r", 16, true, 8);
    // Rows move as the table grows: they are taken once it is complete.
    CEntityProperty* member = type.getPropertyByIndex(0);
    CEntityProperty* absolute = type.getPropertyByIndex(1);
    CEntityProperty* fixed = type.getPropertyByIndex(2);
    CEntityProperty* begin = type.getPropertyByIndex(3);
    CEntityProperty* blob = type.getPropertyByIndex(4);
    CEntityProperty* rpc = type.getPropertyByIndex(5);
    EXPECT_EQ(member->tag, tag); // the tag is kept, not copied
    EXPECT_TRUE(member->hasFlag(P::eFlagMember));
    EXPECT_FALSE(absolute->hasFlag(P::eFlagMember));
    // The size 12 given for the group row is replaced by -1, since a group marker has no storage.
    EXPECT_EQ(begin->size, -1);
    // The blob row was added without asking for this flag; its kind brings it, and it fits with
    // blobs having no text form.
    EXPECT_TRUE(blob->hasFlag(P::eFlagTransient));

    testsupport::registerTestEntityClasses();
    CTestEntity e;
    // Resolving a row is plain address arithmetic from the start of the entity, so a type made up
    // for this test can be used with a CTestEntity. The addresses are compared and not read
    // through.
    EXPECT_EQ(member->getAs_void(&e), reinterpret_cast<char*>(&e) + 8);
    EXPECT_EQ(absolute->getAs_void(&e), &staticValue);
    EXPECT_EQ(fixed->getAs_void(&e), &staticValue);
    // A group row resolves to the address -1 and not to null, so a test for null does not show
    // that a row has storage.
    EXPECT_EQ(begin->getAs_void(&e), reinterpret_cast<void*>(static_cast<intptr_t>(-1)));
    // Both rows get the same offset, 24, but just the blob reports a history, at the entity's
    // address plus 24. The remote call's stays null.
    rpc->addNetworkData(24);
    blob->addNetworkData(24);
    EXPECT_EQ(rpc->getAs_networkHistory(&e), nullptr);
    EXPECT_EQ(blob->getAs_networkHistory(&e), reinterpret_cast<char*>(&e) + 24);
    EXPECT_TRUE(blob->hasFlag(P::eFlagReplicated));

    // A function is set first so that setDefaults has something to clear.
    member->setNetSendFunction([](CEntity*, CEntityProperty*, void*) {});
    member->setDefaults();
    EXPECT_EQ(member->kind, P::eDataTypeUnset);
    EXPECT_EQ(member->size, -1);
    EXPECT_EQ(member->flags, 0u);
    EXPECT_EQ(member->sendFunction, nullptr);
    // The index and tag survive the reset: they say which row this is, while the cleared fields
    // describe its data.
    EXPECT_EQ(member->index, 0);
    EXPECT_EQ(member->tag, tag);
}

TEST_F(EntityTest, TableLimitsAreFatal) {
    CEntityClassType type("CFull", nullptr, nullptr, 1, &CEntity::registryEntry, 8);
    // Fills the table exactly to its limit, with indexes 0 to 127. Repeated tags are accepted, so
    // the one tag serves for all the rows.
    for (int i = 0; i < 128; ++i) type.add(P::eDataTypeInt, "label", "tag", 8, true, 4);
    EXPECT_EQ(type.getPropertyByIndex(127)->index, 127);
    // The failing call runs in a child process, so the table here still has 128 rows for the index
    // checks that follow.
    EXPECT_EXIT(type.add(P::eDataTypeInt, "label", "tag", 8, true, 4),
                testing::ExitedWithCode(host::kExitFatal),
                testing::HasSubstr("Msg: CEntityClassType::addMember - Too many entity properties!"));
    EXPECT_EXIT(type.getPropertyByIndex(128), testing::ExitedWithCode(host::kExitFatal),
                testing::HasSubstr("Msg: CFull Property Index 128 Out of Bounds"));
    // The index is signed, so the lower bound needs its own check.
    EXPECT_EXIT(type.getPropertyByIndex(-1), testing::ExitedWithCode(host::kExitFatal),
                testing::HasSubstr("Msg: CFull Property Index -1 Out of Bounds"));
}

TEST_F(EntityTest, DirtyBitsCountFromTheTopOfEachWord) {
    CTrout e;
    // The word is index / 32 and the bit is 0x80000000 shifted right by index % 32. Index 31 is
    // the lowest bit of word 0 and 32 the highest of word 1; 127 gives word 3 and a shift of 31,
    // which is bit 1.
    const struct {
        int index;
        int word;
        uint32_t bit;
    } cases[] = {{0, 0, 0x80000000u}, {1, 0, 0x40000000u}, {31, 0, 1u}, {32, 1, 0x80000000u}, {127, 3, 1u}};
    for (const auto& c : cases) {
        e.setDirtyBit(c.index, true);
        // All the words are compared, so a bit that landed in the wrong word would show up too.
        for (int w = 0; w < CEntity::kDirtyWords; ++w) EXPECT_EQ(e.dirtyBits[w], w == c.word ? c.bit : 0u);
        EXPECT_TRUE(e.getDirtyBit(c.index));
        // The bit is cleared again because the next case expects the other words to be zero.
        e.setDirtyBit(c.index, false);
        EXPECT_EQ(e.dirtyBits[c.word], 0u);
    }
    EXPECT_FALSE(CEntity::editorMode);
}

} // namespace
} // namespace entity_entity_test
