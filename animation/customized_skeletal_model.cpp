// The player's angler's own skinned model and the main character's model cache.

#include "animation/customized_skeletal_model.h"

#include <cstring>
#include <new>

#include "core/strutil.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "render/mini3d.h"

// Loads the one model that carries the player's angler and frees the geometry of packets whose
// parts the profile does not name; a separate piece tears down the cached front-end models once
// their count runs out. The game mode steers the first half: in outdoor mode nothing is dropped
// and references go uncounted. In other modes loadData runs the drop itself, after the base has
// filled the packets.
MainCharacterModelCache sMainCharacterModelCache;
MainCharacterModelCache* gMainCharacterModelCache = &sMainCharacterModelCache;

namespace {

// The front end's outdoor level keeps every part: the player chooses there.
bool inOutdoorMenu() {
    return gGame && gGame->getGameMode() == eGameModeOutdoor;
}

} // namespace

bool CustomizedDeformableModel::loadData(CInStream& in) {
    const bool loaded = CDeformableModel::loadData(in);
    dropUnwantedPackets();
    return loaded;
}

void CustomizedDeformableModel::addRef() {
    if (!inOutdoorMenu()) CDeformableModel::addRef();
}

void CustomizedDeformableModel::removeRef(bool destroy) {
    if (!inOutdoorMenu()) CDeformableModel::removeRef(destroy);
}

bool CustomizedDeformableModel::isPacketWanted(CBonePacket& packet) {
    // Without a profile no packet is wanted, so a drop then empties them all.
    if (!gPlayerProfile) return false;
    const CustomizationsList& list = gPlayerProfile->customizations;
    for (int p = 0; p < packet.partCount && p < CBonePacket::kMaxParts; ++p) {
        const int part = packet.parts[p];
        if (part < 0 || part >= partCount) continue;
        // One chosen part is enough: a packet shared by parts 3 and 7 stays when 7 alone is
        // chosen.
        for (int i = 0; i < CustomizationsList::kMaxConfigurations; ++i) {
            const BodypartConfiguration c = list.getConfiguration(i);
            if (__qel_stricmp(parts[part].name, c.partName) == 0) return true;
        }
    }
    return false;
}

void CustomizedDeformableModel::dropUnwantedPackets() {
    if (inOutdoorMenu()) return;
    for (int l = 0; l < lodCount && l < kMaxLods; ++l)
        for (int i = 0; i < lods[l].packetCount; ++i)
            // The render data goes; the bone packet keeps its parts and draws nothing.
            if (!isPacketWanted(lods[l].packets[i])) lods[l].packets[i].CRenderPacket::freeMemory();
}

void MainCharacterModelCache::decRef() {
    --refCount;
    if (refCount > 0 || !filled) return;
    const bool locked = CMini3D::lockMutex() != 0;
    for (CustomizedDeformableModel& model : menuModelCache) {
        model.~CustomizedDeformableModel();
        std::memset(static_cast<void*>(&model), 0, sizeof model);
        // Built anew in place, so the array still holds live objects for its destructor at exit.
        new (&model) CustomizedDeformableModel();
    }
    filled = false;
    if (locked) CMini3D::unlockMutex();
}
