// The player's angler's own skinned model: one model carries every body-part
// variant, and outside the front end's outdoor level only the parts the
// player chose keep their geometry. Also the front end's cache of the main
// character's models, which nothing in this game fills.
#pragma once

#include <cstdint>

#include "animation/skeleton_model.h"

class CustomizedDeformableModel : public CDeformableModel {
public:
    // Every packet's data; outside the outdoor level the packets of parts the
    // player has not chosen let theirs go at once.
    bool loadData(CInStream& in) override;
    // References: counted by the base except in the outdoor level.
    void addRef() override;
    void removeRef(bool destroy) override;

    // Whether a part the packet belongs to is one the current player profile
    // shows (names compared without regard to case).
    bool isPacketWanted(CBonePacket& packet);
    // Frees the render data of every packet that is not wanted; nothing in
    // the outdoor level.
    void dropUnwantedPackets();
};

// The front end's models of the main character, counted by the customized
// instances of the outdoor level.
class MainCharacterModelCache {
public:
    static constexpr int kModels = 8;
    // One instance fewer: at 0 a filled cache destroys its models under the
    // renderer's mutex.
    void decRef();

    int32_t refCount = 0;
    bool filled = false;
    CustomizedDeformableModel menuModelCache[kModels];
};

extern MainCharacterModelCache sMainCharacterModelCache;
extern MainCharacterModelCache* gMainCharacterModelCache;
