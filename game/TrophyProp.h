// The trophy rooms' placeholder: when the player's profile holds a trophy of
// its fish class, it shows that fish above itself, sized and shaped from the
// recorded catch; otherwise it shows nothing. It neither draws nor processes.
#pragma once

#include "entity/actor.h"
#include "fish/Fish.h"
#include "fish/Fish_Spawner.h"

class CEntityClassTypeRegistry;
struct TrophyData;

class CTrophyProp : public CActor, public IAnimalSpawner {
public:
    static constexpr int kClassNameSize = 32;

    ~CTrophyProp() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CTrophyProp; }
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType registryEntry;
    static int fileVersion;

    // Creates, replaces, resizes or removes the trophy to match the profile;
    // safe to run again after the profile changes. Always succeeds.
    bool setup(String& error, CStrList& warnings) override;
    // Spawns the trophy fish of the record (display is not used).
    void createTrophy(CFish::EBodySize size, bool display, const TrophyData* record);
    // What a caption tells of the trophy fish shown: its species' display
    // name (null for a species outside the table), weight in pounds, lake
    // number and legendary mark. False while no fish is shown.
    struct TrophyInfo {
        const char* speciesName = nullptr;
        float weight = 0.0f;
        int32_t lake = -1;
        bool legendary = false;
    };
    bool getTrophyInfo(TrophyInfo& info) const;
    // The trophy fish is going: forget it.
    void removeRefToSpawnling(CFish* fish) override;

    // Properties.
    char animalClassName[kClassNameSize] = {};
    bool legendary = false;
    float animalOffset = 0.0f; // feet above the prop

    CFish* trophy = nullptr; // owned

private:
    void deleteTrophy();
};
