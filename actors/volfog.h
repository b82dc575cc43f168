// Volumetric fog: a box filled with drifting camera-facing quads ("pieces")
// that wrap around at the box's faces, drawn far to near with a faint colour
// and faded out in a band near the faces they drift towards. Only code makes
// one; its settings keep their defaults unless code sets them.
#pragma once

#include <cstdint>

#include "core/qearray.h"
#include "entity/actor.h"
#include "render/mini3d.h"
#include "render/texture.h"

struct SDisplayListCallbackInfo;

class CVolFog : public CActor {
public:
    // The fog's 16-bit index lists address 4 vertices a piece.
    static constexpr int kMaxPieces = 16384;
    // Fog states.
    static constexpr int kFilling = 0, kFull = 1, kDissipating = 2;
    // Scenes a fog box is tested against, and the sort distance it is drawn
    // as being farther away.
    static constexpr int kSceneMask = 0x42;
    static constexpr float kSortBias = 1000.0f;
    // Entries of the shared rotation tables.
    static constexpr int kTableSize = 32;

    // What a fog's display-list node draws: this head, then 4 vertices and 6
    // indices a piece.
    struct SRenderRecord {
        CVolFog* fog; // the record lives in one frame's display list
        int32_t pieceCount;
        textureStruct fogTex;
        SD3DLVertex* vertices() { return reinterpret_cast<SD3DLVertex*>(this + 1); }
        uint16_t* indices() { return reinterpret_cast<uint16_t*>(vertices() + 4 * pieceCount); }
        // Bytes of the record for n pieces.
        static int sizeFor(int n) {
            return static_cast<int>(sizeof(SRenderRecord)) +
                   n * (4 * static_cast<int>(sizeof(SD3DLVertex)) + 12);
        }
    };
    static_assert(sizeof(SRenderRecord) % 8 == 0 && alignof(SRenderRecord) <= 8);

    CVolFog();
    ~CVolFog() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* CreateFunc() { return new CVolFog; }
    static CEntityClassType registryEntry;
    static int fileVersion;

    int getMemorySizeInBytes() const override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& info) override { return CActorBase::collideWithMe(info); }
    static void displayListCallback(SDisplayListCallbackInfo* info);

    // The fade of the whole fog: 1 full, towards 0 while filling or dissipating.
    float fadeFactor() const;
    // The alpha (0 to 255) of a piece at a body position for the fog's alpha.
    int pieceAlpha(int fogAlpha, const CVector& p) const;

    static float sinTable[kTableSize];
    static float cosTable[kTableSize];

    // --- settings, in order ----------------------------------------------------------------
    textureStruct fogTex;
    CVector size{20.0f, 5.0f, 20.0f}; // x and z centred on the actor, y upwards from it
    int32_t pieceCount = 50;
    float pieceSize = 5.0f; // half the side of a piece's quad
    CVector pieceVelocity{0.0f, 0.0f, 0.0f};
    float maxOpacity = 0.05f;
    int32_t rollingFog = 0;
    float fillTime = 0.0f;
    float emptyTime = 0.0f;
    int32_t rgb = 0xFFFFFF;

    // --- run-time state -------------------------------------------------------------------
    float fadeTimer = 0.0f; // seconds left of the current fade
    int32_t fogState = kFull;
    Array<CVector> piecePos;    // body space
    Array<int32_t> pieceRandom; // one variant word (0 to 65535) a piece
    // The fade bands: inside these bounds a piece has its full alpha.
    float minX, maxX, minY, maxY, minZ, maxZ;

private:
    void setBounds();
};
