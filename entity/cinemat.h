// Cinematics: named lists of timed events that a level defines and scripts
// start and stop by name, and the event classes with their own registry.
#pragma once

#include <cstdint>

#include "core/qearray.h"
#include "entity/entity.h"
#include "entity/eventobj.h"

class CReader;
class COutStream;
class String;

// An event of a cinematic; events are created by class name from the
// cinematic event registry.
class CCinematEventBase : public CEntity {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    virtual void copyMe(const CCinematEventBase& other) { copiedValue = other.copiedValue; }
    virtual int execute() = 0;
    virtual int process(float) { return 3; }

    static CEntityClassType registryEntry;
    static int fileVersion;

    int32_t word = 0;
    float startTime = 0.0f; // the key by which a cinematic's events are sorted
    float copiedValue = 0.0f;
    float value = 0.0f;
};

// An event that calls "void <actor>_cinematEvent()".
class CCinematEventScript : public CCinematEventBase {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    void copyMe(const CCinematEventBase& other) override;
    int execute() override;

    static void* CreateFunc() { return new CCinematEventScript; }
    // Files both event classes in the cinematic event registry (once).
    static void initClass();
    static CEntityClassType registryEntry;
    static int fileVersion;

    CEventCommand command{"void <actor>_cinematEvent()", 0};
};

extern CEntityClassTypeRegistry theCinematEventRegistry;
extern CEntityClassTypeRegistry* gCinematEventRegistry;

class CCinemat {
public:
    static constexpr int kNameSize = 64;
    static constexpr int kMaxEventClassNameLength = 32;

    CCinemat();
    ~CCinemat();
    CCinemat(const CCinemat&) = delete;
    CCinemat& operator=(const CCinemat&) = delete;

    // Reads the body of the cinematic's block, leaving its end for the caller.
    bool readText(CReader& reader, String& error);
    // Starts from time 0 with a clear play state.
    bool begin(String& error);
    bool end(String& error);
    // The last event's size (0 without events).
    int getMemoryUsage() const;
    int getMemoryUsageReport(COutStream&, bool) const { return getMemoryUsage(); }

    char name[kNameSize] = {};
    Array<CCinematEventBase*> events; // owned: the cinematic deletes them
    float time = 0.0f;
    char skipSubroutine[64] = {};
    float duration = 0.0f;
    uint8_t playState[9] = {};

private:
    void deleteEvents();
};
