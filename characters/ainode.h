// AI nodes: placed spots in a level where a character can go and do something.
// A character reserves ("snags") a free node, walks to it, plays a few of the
// node's animations picked at random and hands it back; the node fires script
// events on the way, on arrival, at animation signals and on completion, then
// rests before the next character may use it.
#pragma once

#include <cstdint>

#include "core/qestring.h"
#include "entity/actor.h"
#include "entity/eventobj.h"

class CCharacter;
class CDialogDatabaseEntry;

class CAINode : public CActor {
public:
    enum EAINodeStatus : int32_t {
        eAINodeFree = 0,
        eAINodeReserved = 1,
        eAINodeResting = 3,
    };

    static constexpr int kAniSlots = 7;
    static constexpr int kNamesPerSlot = 4;
    // Bit of the type flags: a fishing spot of the computer-controlled anglers.
    static constexpr uint32_t kTypeFishingSpot = 0x10;

    CAINode();
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);

    // --- the actor's operations the node overrides ----------------------------------
    bool writeText(CWriter& writer, String& error) override;
    bool readBlockText(const char* tag, CReader& reader, String& error) override;
    void onEnabled(bool enabled) override { CActor::onEnabled(enabled); }
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CVector getLookAtPoint() override;

    // --- the node's own virtual operations, in slot order ------------------------------
    virtual int renderTransparent() { return 0; }
    // Hands the node back: resting after a completed use, free otherwise.
    virtual void release(bool withCompletion);
    // Whether the character may take the node now.
    virtual bool isAvailable(const CCharacter* character) const;

    // What its users tell the node.
    void enRouteNotify(CCharacter* character);
    void arrivalNotify(CCharacter* character);
    void completionNotify(CCharacter* character);
    void animationSignalNotify(CCharacter* character, char* text);
    // Entering resting starts the rest; entering reserved builds the
    // animation list for the character.
    bool setStatus(EAINodeStatus newStatus, CCharacter* character);
    // The animation at the cursor, -1 when the list is exhausted; the cursor
    // moves on, round from the last entry to the first.
    int getNextAni();
    bool isMiniGameType() const { return false; }
    // Draws the list: each slot after the first is reached with falling
    // likelihood, and one of its names is picked.
    void buildAniList(CCharacter* character);
    // Hands heroes near a hero-usable node its context text.
    void processProximity();
    bool callEventCommandPassingThisAndTriggerActor(const CEventCommand& command, CCharacter* character);

    // Whether the filter text (one pattern, or several separated by commas)
    // matches the name.
    static bool nameMatchesFilter(const char* filter, const char* name);

    // --- properties, in order -----------------------------------------------------------
    float idleTime = 5.0f; // seconds the node rests after a completed use
    DynamicString allowedClasses;
    DynamicString filterBaseName;
    int32_t heroCanUseMeFlag = 0;
    DynamicString contextDisplayTag;
    CEventCommand arrivalEvent;
    CEventCommand completionEvent;
    CEventCommand enRouteEvent;
    CEventCommand animationSignalEvent;
    uint32_t nodeFlags = 0; // "Type flags": the bits node users test
    bool m_bMustPass = false;

    EAINodeStatus status = eAINodeFree;
    float restCountdown = 0.0f;
    CDialogDatabaseEntry* contextEntry = nullptr; // the context tag's entry, when found
    int32_t aniList[kAniSlots];
    int32_t aniCursor = 0;
    int32_t numAnis = 0; // kept for the level text only
    DynamicString animationNames[kAniSlots][kNamesPerSlot];

    static CEntityClassType registryEntry;
    static int fileVersion;
};
