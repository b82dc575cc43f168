// Volumetric fog.

#include "actors/volfog.h"

#include <cmath>

#include "core/box3d.h"
#include "core/mathutil.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "core/xform.h"
#include "entity/game_base.h"
#include "render/display_list.h"
#include "render/mini3d_scopes.h"

namespace {

// Feet that the bounds lie outside the box on an axis without a band.
constexpr float kNoBandMargin = 0.1f;
// The drawing states.
constexpr int kClampMode = 3;
constexpr int kCullMode = 2;
constexpr int kPolyFlags = 0x40;

// The fade factor of one axis: 1 between the band bounds, falling linearly to
// 0 at the box's faces lo and hi beyond them. A band of no width gives 1.
float bandFactor(float v, float bandMin, float bandMax, float lo, float hi) {
    if (v < bandMin && lo != bandMin) return 1.0f - (v - bandMin) / (lo - bandMin);
    if (v > bandMax && hi != bandMax) return 1.0f - (v - bandMax) / (hi - bandMax);
    return 1.0f;
}

// Wraps v into lo..hi by adding or taking away the span once.
float wrapOnce(float v, float lo, float hi) {
    if (v < lo) return v + (hi - lo);
    if (v > hi) return v - (hi - lo);
    return v;
}

} // namespace

int CVolFog::fileVersion = 6;
CEntityClassType CVolFog::registryEntry("CVolFog", &CVolFog::CreateFunc, &CVolFog::fileVersion, 6,
                                        &CActor::registryEntry, sizeof(CVolFog));

float CVolFog::sinTable[kTableSize];
float CVolFog::cosTable[kTableSize];

CVolFog::CVolFog() {
    fogTex.setName("volfog.tga");
    setBounds();
    actorFlags |= eFlagDrawn;
}

CVolFog::~CVolFog() = default;

int CVolFog::getMemorySizeInBytes() const {
    return CActor::getMemorySizeInBytes() + static_cast<int>(sizeof(CVolFog) - sizeof(CActor));
}

void CVolFog::setBounds() {
    // The band of a centred axis of half extent h whose drift gives f (below 0:
    // no drift towards its faces, so no band).
    auto centred = [](float h, float f, float& lo, float& hi) {
        lo = f >= 0.0f ? -h * (1.0f - f) : -h - kNoBandMargin;
        hi = f >= 0.0f ? h * (1.0f - f) : h + kNoBandMargin;
    };
    auto share = [](float v) { return v > 0.0f ? ::min(0.02f * v, 0.1f) : -1.0f; };
    centred(size.x * 0.5f, share(pieceVelocity.x), minX, maxX);
    centred(size.z * 0.5f, share(pieceVelocity.z), minZ, maxZ);
    const float fy = share(pieceVelocity.y);
    minY = fy >= 0.0f ? size.y * fy : -kNoBandMargin;
    maxY = fy >= 0.0f ? size.y * (1.0f - fy) : size.y + kNoBandMargin;
}

bool CVolFog::setup(String& error, CStrList& warnings) {
    if (!CActorBase::setup(error, warnings)) return false;
    if (pieceCount < 0) pieceCount = 0;
    if (pieceCount > kMaxPieces) {
        error.printf("CVolFog::setup - %d pieces are more than %d", pieceCount, kMaxPieces);
        return false;
    }
    if (!CMini3D::cacheTexture(&fogTex, error, warnings)) return false;

    piecePos.n(pieceCount);
    pieceRandom.n(pieceCount);
    for (int i = 0; i < pieceCount; ++i) {
        // The draws' order is the positions' x, y, z, then the variant word.
        const float x = fRand(-size.x * 0.5f, size.x * 0.5f);
        const float y = fRand(0.0f, size.y);
        const float z = fRand(-size.z * 0.5f, size.z * 0.5f);
        piecePos[i] = CVector(x, y, z);
        pieceRandom[i] = iRand(0, 65535);
    }
    for (int k = 0; k < kTableSize; ++k) {
        const float a = 2.0f * kPi * static_cast<float>(k) / kTableSize;
        sinTable[k] = std::sin(a);
        cosTable[k] = std::cos(a);
    }
    CBoundingBox3D box;
    box.min = CVector(-size.x * 0.5f, -0.1f, -size.z * 0.5f);
    box.max = CVector(size.x * 0.5f, size.y + 0.1f, size.z * 0.5f);
    setBoundingBox(box);
    if (fillTime > 0.0f) {
        fogState = kFilling;
        fadeTimer = fillTime;
    }
    setBounds();
    actorFlags |= eFlagProcessable;
    return true;
}

void CVolFog::process(float dt) {
    if (!wasVisible(1)) return;
    if (fogState == kFilling) {
        fadeTimer -= dt;
        if (fadeTimer <= 0.0f) {
            fadeTimer = 0.0f;
            fogState = kFull;
        }
    } else if (fogState == kDissipating) {
        fadeTimer -= dt;
        if (fadeTimer <= 0.0f) {
            if (fillTime > 0.0f) {
                fogState = kFilling;
                fadeTimer = fillTime;
            } else {
                fogState = kFull;
                fadeTimer = 0.0f;
            }
            gGameBase->enableActor(this, false);
            return;
        }
    }
    CVector d = pieceVelocity * dt;
    if (rollingFog && pieceVelocity.y == 0.0f) d.y = 0.5f * dt;
    const float hx = size.x * 0.5f, hz = size.z * 0.5f;
    for (int i = 0; i < piecePos.count; ++i) {
        CVector& p = piecePos[i];
        p.x = wrapOnce(p.x + d.x, -hx, hx);
        p.y = wrapOnce(p.y + (rollingFog && (i & 1) ? -d.y : d.y), 0.0f, size.y);
        p.z = wrapOnce(p.z + d.z, -hz, hz);
    }
}

float CVolFog::fadeFactor() const {
    if (fogState == kFilling && fillTime > 0.0f) return 1.0f - fadeTimer / fillTime;
    if (fogState == kDissipating && emptyTime > 0.0f) return fadeTimer / emptyTime;
    return 1.0f;
}

int CVolFog::pieceAlpha(int fogAlpha, const CVector& p) const {
    const float hx = size.x * 0.5f, hz = size.z * 0.5f;
    const float a = static_cast<float>(fogAlpha) * bandFactor(p.x, minX, maxX, -hx, hx) *
                    bandFactor(p.y, minY, maxY, 0.0f, size.y) * bandFactor(p.z, minZ, maxZ, -hz, hz);
    // A piece a long step carried past a face would go below 0.
    return a <= 0.0f ? 0 : a >= 255.0f ? 255 : static_cast<int>(a);
}

CDisplayListNode* CVolFog::addToDisplayList(CDisplayList& list) {
    instance(list);
    const int seen = list.checkBox(boundingBox, kSceneMask);
    const int recordSize = SRenderRecord::sizeFor(pieceCount);
    // A fog too large for what is left of the frame's arena is not drawn this
    // frame rather than stopping the game.
    if (!(seen & eDLTranslucent) || recordSize > list.userDataLeft()) {
        list.popInstance();
        return nullptr;
    }
    updateLastFrameNumberVisible();
    CDisplayListNode* node =
        list.addNodeNoTrivialReject(boundingBox, &CVolFog::displayListCallback, seen, recordSize, nullptr);
    if (!node) {
        list.popInstance();
        return nullptr;
    }
    node->sortBias = kSortBias;
    auto* record = static_cast<SRenderRecord*>(node->userData);
    record->fog = this;
    record->pieceCount = pieceCount;
    record->fogTex = fogTex;

    // Body to view: the instance transform, then the camera's.
    CMatrix view;
    CMini3D::getViewOrientation(&view);
    const CXForm& toWorld = list.instanceStack[list.instanceDepth];
    CXForm toView;
    toView.setupParentToLocal(CMini3D::getViewPosition(), view);
    const CXForm bodyToView = toWorld * toView;
    // The camera's right and up axes in the fog's body space.
    CVector right(bodyToView.m[0], bodyToView.m[4], bodyToView.m[8]);
    CVector up(bodyToView.m[1], bodyToView.m[5], bodyToView.m[9]);
    right.normalize();
    up.normalize();
    right *= pieceSize;
    up *= pieceSize;

    const float f = fadeFactor();
    const int alpha = static_cast<int>(255.0f * maxOpacity * f);
    const uint32_t channels = f > 0.0f ? (static_cast<uint32_t>(((rgb >> 16) & 0xFF) * f) << 16) |
                                             (static_cast<uint32_t>(((rgb >> 8) & 0xFF) * f) << 8) |
                                             static_cast<uint32_t>((rgb & 0xFF) * f)
                                       : 0u;

    // Deepest first, by exchange; the pieces keep that order afterwards.
    // The arena holds the record of at most some 3,700 pieces, whose depths
    // the scratch stack holds.
    const int n = pieceCount;
    const int depthBytes = n * static_cast<int>(sizeof(float));
    float* depth = static_cast<float*>(pushScratchMemory(depthBytes));
    for (int i = 0; i < n; ++i) depth[i] = (piecePos[i] * bodyToView).z;
    for (int i = 0; i + 1 < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (depth[i] < depth[j]) {
                std::swap(depth[i], depth[j]);
                std::swap(piecePos[i], piecePos[j]);
                std::swap(pieceRandom[i], pieceRandom[j]);
            }
    popScratchMemory(depthBytes);

    SD3DLVertex* v = record->vertices();
    uint16_t* idx = record->indices();
    // Each corner's sides along the right and up axes, before the variant's
    // mirroring; its texture offset is 0.707 times the same signs.
    static const float kCorner[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < n; ++i) {
        const CVector& p = piecePos[i];
        const uint32_t a = static_cast<uint32_t>(pieceAlpha(alpha, p));
        const uint32_t colour = a << 24 | channels;
        const int w = pieceRandom[i];
        const float s1 = (w & 1) ? -1.0f : 1.0f;
        const float s2 = (w & 2) ? -1.0f : 1.0f;
        const int t = (w / 4) % kTableSize;
        const float c = cosTable[t], s = sinTable[t];
        for (int k = 0; k < 4; ++k) {
            const float su = kCorner[k][0] * s1, sv = kCorner[k][1] * s2;
            const CVector q = p + right * su + up * sv;
            const float ou = 0.707f * kCorner[k][0], ov = 0.707f * kCorner[k][1];
            SD3DLVertex& out = v[4 * i + k];
            out.x = q.x, out.y = q.y, out.z = q.z;
            out.reserved = 0;
            out.color = colour;
            out.specular = 0;
            out.u = 0.5f + ou * c - ov * s;
            out.v = 0.5f + ou * s + ov * c;
        }
        const uint16_t b = static_cast<uint16_t>(4 * i);
        uint16_t* tri = idx + 6 * i;
        tri[0] = b, tri[1] = static_cast<uint16_t>(b + 1), tri[2] = static_cast<uint16_t>(b + 2);
        tri[3] = b, tri[4] = static_cast<uint16_t>(b + 2), tri[5] = static_cast<uint16_t>(b + 3);
    }
    list.popInstance();
    return node;
}

void CVolFog::displayListCallback(SDisplayListCallbackInfo* info) {
    auto* record = static_cast<SRenderRecord*>(info->node->userData);
    if (record->pieceCount <= 0) return;
    CSaveBlendEnable savedBlend;
    CSaveDestBlend savedDestBlend;
    CSaveFogEnable savedFog;
    CSaveMultiTextureBlend savedMultiTexture;
    CSaveCullMode savedCull;
    CSavePolyType savedPolyFlags;
    const int savedAlphaRef = CMini3D::alphaRef;
    CMini3D::setDefaultMaterialStates();
    CMini3D::texture(&record->fogTex, 0);
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(0);
    CMini3D::fogFlag = 0;
    CMini3D::setMultiTextureBlend(0);
    CMini3D::setTextureTransform(nullptr, -1);
    CMini3D::setTextureClamp(kClampMode, 0);
    CMini3D::setCullMode(kCullMode);
    CMini3D::polyFlag = kPolyFlags;
    CMini3D::setAlphaRef(0);
    CMini3D::polyList(record->vertices(), 4 * record->pieceCount, record->indices(), 2 * record->pieceCount);
    CMini3D::setAlphaRef(savedAlphaRef);
}
