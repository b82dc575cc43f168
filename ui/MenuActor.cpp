// The 3-D menu's label and picture actor.

#include "ui/MenuActor.h"

#include <cmath>
#include <cstdio>

#include "core/box3d.h"
#include "core/run.h"
#include "core/strlist.h"
#include "entity/entity.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "game/game.h"
#include "render/font.h"

// Keeps a menu label or picture at one of five stored placements and carries all five along when
// the actor it hangs on moves. setup checks the state, fills the placements marked for copying,
// attaches the parent and moves the actor to the chosen placement. setPos writes the actor's new
// position back into the placement of the current state, so the two agree. Placements keep both
// angles and matrices, and computeStateDir rebuilds the matrices from the angles.
// placementToParent holds the same placements relative to the parent, and attachParentMovedNotify
// turns them back into world placements.
CEntityClassType MenuActor::registryEntry("MenuActor", &MenuActor::CreateFunc, &MenuActor::fileVersion, 4,
                                          &CActor::registryEntry, sizeof(MenuActor));
int MenuActor::fileVersion = 4;

namespace {

constexpr float kPi = 3.14159265358979f;

// An angle beyond pi in size, taken into -pi..pi; pi itself stays.
float wrapAngle(float a) {
    // The negated test also returns NaN unchanged. For 4.0, adding pi gives 7.14, one whole turn
    // comes off to leave 0.86, and taking pi away gives -2.28.
    if (!(std::fabs(a) > kPi)) return a;
    a += kPi;
    a -= 2.0f * kPi * std::floor(a / (2.0f * kPi));
    return a - kPi;
}

CXForm localToWorld(const CVector& position, const CMatrix& matrix) {
    CXForm x;
    x.setupLocalToParent(position, matrix);
    return x;
}

CXForm worldToLocal(const CVector& position, const CMatrix& matrix) {
    CXForm x;
    x.setupParentToLocal(position, matrix);
    return x;
}

} // namespace

// The font is read once, here; a null one is allowed, since ComputeBoundingBox tests for it.
MenuActor::MenuActor() : font(gMediumFont) {
    actorFlags &= ~(4u | 8u);
    for (CMatrix& m : placementMatrix) m.genMatrix(CEulerAngles(0.0f, 0.0f, 0.0f));
    for (CXForm& x : placementToParent) x.identity();
}

MenuActor::~MenuActor() = default;

void MenuActor::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    initProperties();
    VeskaVirtualMachine::exportClass("MenuActor", "CActor", -1);
}

// Each property ties a label and a tag to a byte offset in the object, so a field that changes
// type or size must change its entry too. Labels may repeat, as Horizontal Alignment does for text
// and image, but the tags differ.
void MenuActor::initProperties() {
    CEntityClassType& t = registryEntry;
    using P = CEntityProperty;
    t.add(P::eDataTypeInt, "State", "State", ENTITY_MEMBER_OFFSET(MenuActor, state), true, 4);
    static const char* const kLabels[kStates][3] = {{"Copy to 0", "Pos0", "Dir 0"},
                                                    {"Copy to 1:", "Pos 1", "Dir 1"},
                                                    {"Copy to 2:", "Pos 2", "Dir 2"},
                                                    {"Copy to 3:", "Pos 3", "Dir 3"},
                                                    {"Copy to 4:", "Pos 4", "Dir 4"}};
    static const char* const kTags[kStates][3] = {{"CpyState0", "Pos0", "Dir0"},
                                                  {"CpyState1", "Pos1", "Dir1"},
                                                  {"CpyState2", "Pos2", "Dir2"},
                                                  {"CpyState3", "Pos3", "Dir3"},
                                                  {"CpyState4", "Pos4", "Dir4"}};
    for (int k = 0; k < kStates; ++k) {
        // Both tables need one row per state. For k = 2 the base is the offset of placements plus
        // two SPlacement sizes.
        const unsigned base = ENTITY_MEMBER_OFFSET(MenuActor, placements) + k * sizeof(SPlacement);
        t.add(P::eDataTypeBool, kLabels[k][0], kTags[k][0], base + offsetof(SPlacement, copy), true,
              sizeof(bool));
        t.add(P::eDataTypeVector, kLabels[k][1], kTags[k][1], base + offsetof(SPlacement, position), true,
              sizeof(CVector));
        t.add(P::eDataTypeEulerAngles, kLabels[k][2], kTags[k][2], base + offsetof(SPlacement, orientation),
              true, sizeof(CEulerAngles));
    }
    t.add(P::eDataTypeHActor, "Parent Actor", "ParentActor", ENTITY_MEMBER_OFFSET(MenuActor, parentActor),
          true, sizeof(CEntityHandle<CActor>));
    t.add(P::eDataTypeBool, "Parented?", "Parented", ENTITY_MEMBER_OFFSET(MenuActor, parented), true,
          sizeof(bool));
    t.add(P::eDataTypeCString, "Text", "MenuText", ENTITY_MEMBER_OFFSET(MenuActor, text), true, kTextSize);
    t.add(P::eDataTypeInt, "Horizontal Alignment", "TextHAlign", ENTITY_MEMBER_OFFSET(MenuActor, textHAlign),
          true, 4);
    t.add(P::eDataTypeFloat, "Text Scale", "TextScale", ENTITY_MEMBER_OFFSET(MenuActor, textScale), true, 4);
    t.add(P::eDataTypeBool, "Enabled? (Disables text)", "ImageEnabled",
          ENTITY_MEMBER_OFFSET(MenuActor, imageEnabled), true, sizeof(bool));
    t.add(P::eDataTypeTexture, "Texture", "ImageTex", ENTITY_MEMBER_OFFSET(MenuActor, imageTexture), true,
          sizeof(textureStruct));
    t.add(P::eDataTypeString, "Material", "ImageMaterialName",
          ENTITY_MEMBER_OFFSET(MenuActor, imageMaterialName), true, sizeof(DynamicString));
    t.add(P::eDataTypeFloat, "Image Width", "ImgWidth", ENTITY_MEMBER_OFFSET(MenuActor, imageWidth), true, 4);
    t.add(P::eDataTypeFloat, "Image Height", "ImgHeight", ENTITY_MEMBER_OFFSET(MenuActor, imageHeight), true,
          4);
    t.add(P::eDataTypeInt, "Horizontal Alignment", "ImgHAlign", ENTITY_MEMBER_OFFSET(MenuActor, imageHAlign),
          true, 4);
    t.add(P::eDataTypeInt, "Vertical Alignment", "ImgVAlign", ENTITY_MEMBER_OFFSET(MenuActor, imageVAlign),
          true, 4);
    t.add(P::eDataTypeBool, "Tiling?", "TilingEnabled", ENTITY_MEMBER_OFFSET(MenuActor, tilingEnabled), true,
          sizeof(bool));
    t.add(P::eDataTypeFloat, "U Offset", "OffsetU", ENTITY_MEMBER_OFFSET(MenuActor, offsetU), true, 4);
    t.add(P::eDataTypeFloat, "V Offset", "OffsetV", ENTITY_MEMBER_OFFSET(MenuActor, offsetV), true, 4);
    t.add(P::eDataTypeFloat, "U Repeat", "RepeatU", ENTITY_MEMBER_OFFSET(MenuActor, repeatU), true, 4);
    t.add(P::eDataTypeFloat, "V Repeat", "RepeatV", ENTITY_MEMBER_OFFSET(MenuActor, repeatV), true, 4);
    t.add(P::eDataTypeBool, "Two Sided?", "TwoSided", ENTITY_MEMBER_OFFSET(MenuActor, twoSided), true,
          sizeof(bool));
}

void MenuActor::computePlacementToParent(int k, const CActor& parent) {
    // The left transform applies first: placement to world, then world to parent. With unturned
    // axes, a placement at x = 12 and a parent at x = 10 give 2; when the parent has moved to 15,
    // attachParentMovedNotify puts the placement at 17.
    placementToParent[k] = localToWorld(placements[k].position, placementMatrix[k]) *
                           worldToLocal(parent.pos.get(), parent.dirMat);
}

// The angles are the source and the matrices follow, so code that writes an orientation must end
// here or rebuild the matrix itself.
void MenuActor::computeStateDir() {
    for (int k = 0; k < kStates; ++k) {
        CEulerAngles& e = placements[k].orientation;
        e = CEulerAngles(wrapAngle(e.pitch), wrapAngle(e.heading), wrapAngle(e.bank));
        placementMatrix[k].genMatrix(e);
    }
}

// Moving the actor rewrites the placement of the current state. The state indexes the tables
// untested and must be 0 to 4; setup checks it before its own calls.
void MenuActor::setPos(const CVector* position, const CMatrix* matrix) {
    // Goes first because the lines below read back pos and dirMat, not the arguments.
    CActor::setPos(position, matrix);
    SPlacement& current = placements[state];
    placementMatrix[state] = dirMat;
    current.position = pos.get();
    current.orientation = dirMat.extractPBH();
    if (attachParent) {
        relativeXForm =
            localToWorld(pos.get(), dirMat) * worldToLocal(attachParent->pos.get(), attachParent->dirMat);
        // All five are redone, since the parent may have moved since they were last taken. The
        // matrices come first because computePlacementToParent reads them.
        for (int k = 0; k < kStates; ++k) {
            placementMatrix[k].genMatrix(placements[k].orientation);
            computePlacementToParent(k, *attachParent);
        }
    }
    computeStateDir();
}

bool MenuActor::setup(String& error, CStrList& warnings) {
    // The placement tables hold five.
    if (state < 0 || state >= kStates) {
        char message[64];
        std::snprintf(message, sizeof message, "MenuActor - Invalid State %d", state);
        error = message;
        return false;
    }
    if (!CActor::setup(error, warnings)) return false;
    // A repeated setup first goes to the placement of the state, so a changed state takes effect
    // here, before the copying stores where the actor stands.
    if (setUp) setPos(&placements[state].position, &placementMatrix[state]);
    for (SPlacement& p : placements) {
        if (!p.copy) continue;
        p.position = pos.get();
        p.orientation = dirMat.extractPBH();
        // Cleared so that a later setup does not overwrite the placement again.
        p.copy = false;
    }
    CActor* parent = parentActor.ptr();
    // An actor that already hangs on this parent is not attached twice. In a repeated setup a new
    // parent first pulls the actor to its own position, which setPos records in the current
    // placement.
    if (parent && parent != attachParent) {
        if (setUp) setPos(&parent->pos.get(), &parent->dirMat);
        parent->attachActor(this);
        if (gGameBase) gGameBase->buildSetActorList();
        parented = true;
    }
    ComputeBoundingBox();
    if (!setUp) {
        // The orientation may have been set or copied since the constructor, so the matrix is made
        // from it before the first move.
        placementMatrix[state].genMatrix(placements[state].orientation);
        const CVector at = placements[state].position;
        const CMatrix m = placementMatrix[state];
        setPos(&at, &m);
    }
    computeStateDir();
    setUp = true;
    return true;
}

CDisplayListNode* MenuActor::addToDisplayList(CDisplayList& list) {
    return addBasicCallbackToDisplayList(list, static_cast<int>(actorFlags), 0, nullptr, false);
}

void MenuActor::attachActor(CActor* child) {
    if (!child) return;
    // The base class takes any actor; the cast below gives null for a child that is not a
    // MenuActor, which then needs nothing more.
    CActor::attachActor(child);
    // A label hung on a label keeps its five placements relative to it.
    if (auto* label = static_cast<MenuActor*>(CEntity::cast(child, registryEntry.hash)))
        for (int k = 0; k < kStates; ++k) label->computePlacementToParent(k, *this);
}

void MenuActor::attachParentMovedNotify(const CXForm& parentLocalToWorld) {
    // The placements move first: the actor's own move goes through setPos,
    // which takes their transforms afresh from where they then stand.
    for (int k = 0; k < kStates; ++k) {
        const CXForm world = placementToParent[k] * parentLocalToWorld;
        placements[k].position = world.extractTrans();
        // The angles are then taken from this matrix, so both describe the same turn.
        world.extractDirMatrix_L2P(&placementMatrix[k]);
        placements[k].orientation = placementMatrix[k].extractPBH();
    }
    CActor::attachParentMovedNotify(parentLocalToWorld);
    // Read after the base call, which may have rewritten the current placement through setPos.
    const CVector at = placements[state].position;
    const CMatrix m = placementMatrix[state];
    setPos(&at, &m);
}

// Within this class only setup calls this, so a later change of text, size or alignment needs
// another call. An unknown image alignment goes to GTFO, while an unknown text alignment gets a
// fixed box.
void MenuActor::ComputeBoundingBox() {
    CBoundingBox3D box;
    if (imageEnabled) {
        const float w = imageWidth, h = imageHeight;
        // 0 starts at the origin, 1 ends there and 2 is centred: a width of 10 gives 0 to 10, -10
        // to 0 or -5 to 5.
        switch (imageHAlign) {
        case 0:
            box.min.x = 0.0f, box.max.x = w;
            break;
        case 1:
            box.min.x = -w, box.max.x = 0.0f;
            break;
        case 2:
            box.min.x = -w / 2.0f, box.max.x = w / 2.0f;
            break;
        default:
            GTFO("MenuActor - Invalid Horizontal Alignment");
        }
        // 0 hangs below the origin, 1 stands on it and 2 is centred.
        switch (imageVAlign) {
        case 0:
            box.min.y = -h, box.max.y = 0.0f;
            break;
        case 1:
            box.min.y = 0.0f, box.max.y = h;
            break;
        case 2:
            box.min.y = -h / 2.0f, box.max.y = h / 2.0f;
            break;
        default:
            GTFO("MenuActor - Invalid Vertical Alignment");
        }
        box.min.z = -0.01f;
        box.max.z = 0.01f;
    } else {
        // Without the medium font the box has no size.
        const float w = font ? font->getTextWidth(text) : 0.0f;
        const float h = font ? font->getTextHeight(text) : 0.0f;
        const float s = textScale;
        // Text rises from the origin whatever its alignment. At scale 1 a font height of 8 gives
        // 0.8.
        box.min.y = 0.0f;
        box.max.y = 0.1f * s * h;
        switch (textHAlign) {
        case 0:
            box.min.x = 0.0f, box.max.x = 0.1f * s * w;
            break;
        case 1:
            box.min.x = -0.1f * s * w, box.max.x = 0.0f;
            break;
        case 2:
            // 0.05 is half of the tenth used above: a width of 40 at scale 1 spans -2 to 2.
            box.min.x = -0.05f * s * w, box.max.x = 0.05f * s * w;
            break;
        default:
            // Replaces the height as well; the zero depth is overwritten below.
            box.min = CVector(-1.0f, -1.0f, 0.0f);
            box.max = CVector(1.0f, 1.0f, 0.0f);
            break;
        }
        box.min.z = -0.02f;
        box.max.z = 0.02f;
    }
    setBoundingBox(box);
}
