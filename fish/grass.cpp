// Weed patches.

#include "fish/grass.h"

#include <cmath>
#include <new>

#include "collision/collide_main.h"
#include "collision/geomutil.h"
#include "core/mathutil.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "fish/wiiwater.h"
#include "platform/gtfo.h"
#include "render/display_list.h"
#include "render/render_context.h"
#include "world/portal.h"

namespace {
void* createGrass() {
    return new CGrass;
}
constexpr uint32_t kPatchFlags = 0x401;
// The world's ground queries.
constexpr int kGroundQuery = 8;
// Bytes the patch adds to the entity's own size.
constexpr int kPatchMemory = 780;
// A patch without a floor height rays from this far above each piece.
constexpr float kFlatRayHeight = 50.0f;
constexpr float kTwoPi = 6.2831855f;
} // namespace

int CGrass::fileVersion = 7;
CEntityClassType CGrass::registryEntry("CGrass", createGrass, &CGrass::fileVersion, 7, &CActor::registryEntry,
                                       sizeof(CGrass));

CGrass::CGrass() {
    // This is only the default model; the "Grass model" property is bound to the same member and
    // can replace it before setup caches the model.
    modelInstance.setModelName("TREES\\HYDRILLA.smf");
}

CGrass::~CGrass() {
    // SGrass has no destructor, so the geoms its raw pointers own must be deleted here before the
    // array goes.
    freeMemory();
}

void CGrass::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    t.add(P::eDataTypeVector, "size", "size", ENTITY_MEMBER_OFFSET(CGrass, size), true, sizeof(CVector));
    t.add(P::eDataTypeInt, "Piece count", "pieceCount", ENTITY_MEMBER_OFFSET(CGrass, pieceCount), true, 4);
    t.add(P::eDataTypeFloat, "View Distance", "viewDistance", ENTITY_MEMBER_OFFSET(CGrass, viewDistance),
          true, 4);
    t.add(P::eDataTypeBool, "Pivot Grass to Collision Normal", "pivotGrassNormal",
          ENTITY_MEMBER_OFFSET(CGrass, pivotGrassNormal), true, sizeof(bool));
    t.add(P::eDataTypeModelInstance, "Grass model", "modelInstance",
          ENTITY_MEMBER_OFFSET(CGrass, modelInstance), true, sizeof(CModelInstance));
    VeskaVirtualMachine::exportClass("CGrass", "CActor", -1);
}

int CGrass::getMemorySizeInBytes() const {
    // The extra is a fixed figure: it does not grow with pieceCount or with the geoms.
    return CActor::getMemorySizeInBytes() + kPatchMemory;
}

void CGrass::freeMemory() {
    for (SGrass& piece : pieces) {
        // Clearing the pointer after the delete lets the destructor or another setup call this
        // again without a double delete.
        delete piece.geoms;
        piece.geoms = nullptr;
    }
}

void CGrass::scatter(SGrass& piece) const {
    // x and z are drawn in separate statements because C++ leaves the evaluation order of function
    // arguments open, and the order of draws decides the layout a given random sequence produces.
    // A size.x of 40 gives x from -20 to 20. The height starts at the patch's origin and
    // rayCastPos corrects it.
    const float x = fRand(-0.5f * size.x, 0.5f * size.x);
    const float z = fRand(-0.5f * size.z, 0.5f * size.z);
    piece.position = CVector(x, 0.0f, z);
    piece.rotation.genMatrix(CEulerAngles(0.0f, fRand(0.0f, kTwoPi), 0.0f));
}

bool CGrass::setup(String& error, CStrList& warnings) {
    actorFlags = kPatchFlags;
    // This must come before the loop below, which overwrites each geoms pointer with null: on a
    // repeated setup the old geoms would leak.
    freeMemory();
    if (!CActor::setup(error, warnings)) return false;
    if (!modelInstance.cache(error, &warnings, true)) return false;
    pieces.n(pieceCount, true);
    for (SGrass& piece : pieces) {
        scatter(piece);
        piece.geoms = nullptr;
        if (!collideWithModel) continue;
        piece.geoms = new (std::nothrow) CGeomContainer;
        // The nothrow allocation returns null instead of throwing, which is what lets this check
        // see the failure.
        if (!piece.geoms) GTFO("CProp::setup - Out of memory");
        char message[kGeomErrorSize] = {};
        if (!piece.geoms->setup(&modelInstance, nullptr, 0.0f, eGeomTypeCollisionParts, boundingBox, 4,
                                0x50D6, nullptr, message)) {
            // A piece whose geoms cannot be built is drawn without them.
            delete piece.geoms;
            piece.geoms = nullptr;
            continue;
        }
        // Pieces are kept in patch space while the geoms take world positions, hence b2w. This
        // first position is provisional: rayCastPos moves the geoms again at the end of setup.
        piece.geoms->setPosition(b2w(piece.position));
        piece.geoms->setRotation(piece.rotation);
        piece.geoms->setActor(this);
        piece.geoms->enable();
        actorFlags |= kActorCollisionFlag;
    }
    CBoundingBox3D box;
    // The box is centred in x and z but stands on the origin in y. The default size of 40, 10, 40
    // gives (-20, -0.1, -20) to (20, 10.1, 20). The 0.1 margins keep it 0.2 feet thick when size.y
    // is 0.
    box.min = CVector(-0.5f * size.x, -0.1f, -0.5f * size.z);
    box.max = CVector(0.5f * size.x, size.y + 0.1f, 0.5f * size.z);
    setBoundingBox(box);
    // Runs last because it needs the scattered pieces and their geoms. Setup still succeeds if no
    // piece finds ground.
    rayCastPos();
    return true;
}

void CGrass::changePos() {
    ++scatters;
    // A patch that has lost its pieces stays empty here; only setup sizes the array again.
    if (pieces.count == 0) return;
    for (SGrass& piece : pieces) scatter(piece);
    rayCastPos();
}

void CGrass::rayCastPos() {
    // The count is rebuilt from zero together with the visible flags, and addToDisplayList relies
    // on the two agreeing when it sizes its arrays.
    visiblePieceCount = 0;
    int i = 0;
    while (i < pieces.count) {
        SGrass& piece = pieces[i];
        CVector w = b2w(piece.position);
        // With size.y at 10 the ray runs from 10 feet above the piece to 1000 below it. With
        // size.y at 0 it starts 50 feet above and ends at the piece itself, so it finds only
        // ground at or above that height.
        const CVector from =
            size.y == 0.0f ? w + CVector(0.0f, kFlatRayHeight, 0.0f) : w + CVector(0.0f, size.y, 0.0f);
        const CVector to = size.y == 0.0f ? w : w + CVector(0.0f, -100.0f * size.y, 0.0f);
        CScratchQuery q;
        q->setupRay(from, to);
        q->purpose = kGroundQuery;
        // Without a portal set every ray counts as a miss, so outside the angler's mode all the
        // pieces are removed.
        const bool hit = gPortalSet && gPortalSet->collisionDetection(*q);
        if (!hit && placementMode != kPlacementFollowAngler) {
            // The geoms go first, since removing the element would drop the last pointer to them.
            // The index is not advanced, because the next piece now sits at i.
            delete piece.geoms;
            pieces.remove(i);
            continue;
        }
        // A miss in the angler's mode leaves the piece where it was.
        if (hit) {
            const SCollisionResult* r = q->getResult();
            piece.position = w2b(r->point + CVector(0.0f, kDropLift, 0.0f));
            w = b2w(piece.position);
            if (pivotGrassNormal) {
                const float len = piece.position.length();
                const CVector u = len > 0.0f ? piece.position * (1.0f / len) : CVector(0.0f, 0.0f, 0.0f);
                piece.rotation.fromQuatL2P(quatRotAxis(std::sin(u * r->normal), CVector(1.0f, 0.0f, 1.0f)));
            }
        }
        // Both limits are inclusive and apply to the world height after the lift. With the
        // defaults of -10 and -1, ground at -1.2 puts the piece at -0.7, and it is hidden.
        piece.visible =
            static_cast<float>(lowestVisibleHeight) <= w.y && w.y <= static_cast<float>(highestVisibleHeight);
        if (piece.visible) ++visiblePieceCount;
        if (piece.geoms) piece.geoms->setPosition(w);
        ++i;
    }
    if (pieces.count == 0 && gGameBase) gGameBase->enableActor(this, false);
}

bool CGrass::collideWithMe(CCollisionInfo& info) {
    // The base test runs first in every case; the model test can turn a miss into a hit but never
    // the reverse.
    bool hit = CActor::collideWithMe(info);
    if (collideWithModel && collideWithMyModel(info, modelInstance)) hit = true;
    return hit;
}

CDisplayListNode* CGrass::addToDisplayList(CDisplayList& list) {
    const bool underwater = gWater && gWater->isCameraUnderwater();
    // A patch above water is skipped while the camera is under it, and the other way round. With
    // no water object the camera counts as above, so only aboveWater patches are drawn.
    if (aboveWater == underwater) return nullptr;
    // Paired with popInstance at the end, which is why the conditions below leave node null
    // instead of returning early.
    instance(list);
    CDisplayListNode* node = nullptr;
    const CModel* model = modelInstance.getModelPtr();
    if ((actorFlags & eFlagDrawn) && model && model->parts.count > 0) {
        updateLastFrameNumberVisible();
        const int size = SGrassDisplayListData::size(visiblePieceCount);
        node = list.addNodeNoTrivialReject(boundingBox, &CGrass::displayListCallback,
                                           static_cast<int>(actorFlags), size, nullptr);
        if (node) {
            auto* data = static_cast<SGrassDisplayListData*>(node->userData);
            data->patch = this;
            // The count must be set before the accessors are used: materials() and meshes()
            // compute their offsets from it.
            data->count = visiblePieceCount;
            CMaterial* material = model->getMaterialForPart(0);
            CMesh* mesh = model->parts[0].mesh;
            int k = 0;
            for (const SGrass& piece : pieces) {
                // Only visible pieces advance k, so the arrays stay packed; the bound keeps writes
                // inside the block sized from visiblePieceCount.
                if (!piece.visible || k >= data->count) continue;
                data->transforms()[k].setupLocalToParent(piece.position, piece.rotation);
                data->materials()[k] = material;
                data->meshes()[k] = mesh;
                ++k;
            }
        }
    }
    list.popInstance();
    return node;
}

void CGrass::displayListCallback(SDisplayListCallbackInfo* info) {
    // Uses only what was copied into the node, so pieces that move after the list was built do not
    // affect this draw.
    auto* data = static_cast<SGrassDisplayListData*>(info->node->userData);
    info->renderContext.renderMesh(data->meshes(), data->materials(), data->count, data->transforms());
}
