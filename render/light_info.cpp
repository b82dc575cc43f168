// Light descriptions: defaults, the light textures, the derived range and
// size, the matrices into the light, box visibility and the dynamic light queue.

#include "render/light_info.h"

#include <cstdio>
#include <cstring>

#include "core/qestring.h"
#include "core/run.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "render/mini3d.h"

namespace {

// Turns a light's type, placement, size or range into the matrices, bounding box and render state
// used to draw with it, and queues lights for one frame. A light is filled in, precomputeStuff or
// deriveSize works out the dependent fields, and computeWorldToLightMatrix then fills rotation,
// both matrices, halfSize and worldBox. isBoxVisible, setRenderState and setMini3dCamera read
// those results without refreshing them, so a changed field needs a new computation first.
// Textures found by name live in one static table that lights share. The queue's helpers run the
// same path on a local light and store a copy.
textureStruct namedTexture(const char* textureName) {
    textureStruct t;
    std::snprintf(t.name, sizeof(t.name), "%s", textureName);
    return t;
}

// The scale of the view matrix: a spot's and a projector's width maps to its zoom.
float viewScale(const CBasicLightInfo& l) {
    // A spot with size.z 100 and size.x 50 gets 4: at depth 100 a point 25 to the side, half the
    // width, becomes 100, equal to its depth. Other types keep 1, so their light coordinates stay
    // in world units. size.x must not be zero for a spot or projector.
    return (l.lightType == eLightSpot || l.lightType == eLightOmniProjector) ? 2.0f * l.size.z / l.size.x
                                                                             : 1.0f;
}

// The sixteen floats lie row after row, so row 3, the translation, starts at m[12].
void setRow(float* m, int row, float a, float b, float c, float d) {
    m[4 * row + 0] = a;
    m[4 * row + 1] = b;
    m[4 * row + 2] = c;
    m[4 * row + 3] = d;
}

} // namespace

// An empty name marks a free slot. Lights keep plain pointers into this array, so its slots are
// never moved.
textureStruct CBasicLightInfo::textureList[kTextureSlots];
textureStruct CBasicLightInfo::spotTex = namedTexture("lights\\default_spot.tga");
textureStruct CBasicLightInfo::spotFalloffTex = namedTexture("lights\\default_spot_falloff.tga");
textureStruct CBasicLightInfo::omniFalloffTex = namedTexture("lights\\default_omni_falloff.tga");
textureStruct CBasicLightInfo::fakeSpotTex = namedTexture("lights\\default_fake_spot.tga");
textureStruct CBasicLightInfo::fakeSpotFalloffTex = namedTexture("lights\\default_fake_spot_falloff.tga");

// The old owned copy is freed first, since the pointer to it is overwritten further down. The self
// check has to come before that, or a light assigned to itself would lose its textures before they
// were read.
CBasicLightInfo& CBasicLightInfo::operator=(const CBasicLightInfo& o) {
    if (this == &o) return *this;
    freeMemory();
    std::memcpy(name, o.name, sizeof(name));
    lightType = o.lightType;
    position = o.position;
    innerFalloff = o.innerFalloff;
    fallOff = o.fallOff;
    size = o.size;
    color = o.color;
    intensity = o.intensity;
    lightSetFlag = o.lightSetFlag;
    secondSwitch = o.secondSwitch;
    lightActorFlag = o.lightActorFlag;
    castActorShadows = o.castActorShadows;
    castSetShadows = o.castSetShadows;
    baked = o.baked;
    orientation = o.orientation;
    focalLength = o.focalLength;
    aspect = o.aspect;
    nearClip = o.nearClip;
    rotation = o.rotation;
    std::memcpy(worldToLight, o.worldToLight, sizeof(worldToLight));
    std::memcpy(projection, o.projection, sizeof(projection));
    halfSize = o.halfSize;
    worldBox = o.worldBox;
    // Both texture pointers are copied as pointers, so the two lights then use the same textures.
    falloffTexture = o.falloffTexture;
    goboTexture = o.goboTexture;
    // An owned copy is duplicated, not shared, because each light's destructor deletes its own.
    // Without one in the source, ownedCopy stays null from freeMemory.
    if (o.ownedCopy) {
        ownedCopy = new textureStruct(*o.ownedCopy);
        if (!ownedCopy) GTFO("CBasicLightInfo::operator= - Out of memory");
    }
    return *this;
}

// Only ownedCopy belongs to the light; the other two pointers are merely dropped. Clearing
// ownedCopy after the delete lets this run again, as it does when setDefaults is followed by the
// destructor.
void CBasicLightInfo::freeMemory() {
    falloffTexture = nullptr;
    goboTexture = nullptr;
    delete ownedCopy;
    ownedCopy = nullptr;
}

// Frees the textures first, so it may be called on a light already in use. The two matrices are
// not rebuilt here; computeWorldToLightMatrix must run before they are used.
void CBasicLightInfo::setDefaults() {
    freeMemory();
    std::memset(name, 0, sizeof(name));
    lightType = eLightOmni;
    position = {0, 0, 0};
    innerFalloff = 0.0f;
    fallOff = 32.0f;
    size = {32, 32, 32};
    color = 0x00FFFFFF;
    intensity = 1.0f;
    lightSetFlag = 1;
    secondSwitch = 1;
    lightActorFlag = 1;
    castActorShadows = 0;
    castSetShadows = 0;
    baked = 1;
    orientation = {0, 0, 0};
    focalLength = 28.0f;
    aspect = 1.0f;
    nearClip = 1.0f;
    rotation.identity();
    halfSize = size * 0.5f;
    // The box holds nothing until computeWorldToLightMatrix adds the light's corners.
    worldBox.empty();
}

// The base call must come first, because it sets baked to 1 and this version turns it back to 0.
// The method is not virtual: called through a base reference, it would leave blendMode alone.
void CDynamicLightInfo::setDefaults() {
    CBasicLightInfo::setDefaults();
    castActorShadows = 0;
    castSetShadows = 0;
    baked = 0;
    blendMode = 2;
}

// Either output may be null when the caller wants just the other. The projected texture has two
// choices, fake spot or the common spot one, so an omni light gets the spot texture there, while
// the falloff has a third choice for omni.
void CBasicLightInfo::getDefaultLightTextures(ELightType type, textureStruct** projected,
                                              textureStruct** falloff) {
    const bool fake = type == eLightFakeSpot;
    if (projected) *projected = fake ? &fakeSpotTex : &spotTex;
    if (falloff)
        *falloff = fake ? &fakeSpotFalloffTex : type == eLightOmni ? &omniFalloffTex : &spotFalloffTex;
}

bool CBasicLightInfo::cacheDefaultLightTextures(CStrList& errors, CStrList& warnings) {
    bool ok = true;
    // A failure does not end the loop, so errors gathers one message for each texture that failed.
    for (textureStruct* t : {&spotTex, &spotFalloffTex, &omniFalloffTex, &fakeSpotTex, &fakeSpotFalloffTex}) {
        DynamicString error;
        if (!CMini3D::cacheTexture(t, error, warnings)) {
            errors.add(error.c_str());
            ok = false;
        }
    }
    return ok;
}

// The test mirrors findTexture: a free slot or a slot of that name is enough. False means that
// findTexture would stop the program for this name.
bool CBasicLightInfo::hasTextureSlotFor(const char* textureName) {
    for (const textureStruct& t : textureList)
        if (!t.name[0] || __qel_stricmp(t.name, textureName) == 0) return true;
    return false;
}

textureStruct* CBasicLightInfo::findTexture(const char* textureName) {
    // The whole table is searched for the name before a free slot is taken, so a name already
    // present does not take a second slot.
    for (textureStruct& t : textureList)
        if (t.name[0] && __qel_stricmp(t.name, textureName) == 0) return &t;
    for (textureStruct& t : textureList)
        if (!t.name[0]) {
            t = namedTexture(textureName);
            return &t;
        }
    GTFO("CBasicLightInfo::findTexture - no free texture slots");
}

// Blanks the slots in place. Lights that still point at a slot see an empty texture now, and
// another name once findTexture hands the slot out again, so they should set their textures anew.
void CBasicLightInfo::resetTextureList() {
    for (textureStruct& t : textureList) t = textureStruct{};
}

// A null or empty name clears the pointer, and setRenderState then binds no falloff texture. Any
// other name may take a slot in the shared table.
void CBasicLightInfo::setFalloffTexture(const char* textureName) {
    falloffTexture = textureName && textureName[0] ? findTexture(textureName) : nullptr;
}

void CBasicLightInfo::setGoboTexture(const char* textureName) {
    goboTexture = textureName && textureName[0] ? findTexture(textureName) : nullptr;
}

// Depends on lightType, so the type must be set first; changing it later does not change the
// texture.
void CBasicLightInfo::setDefaultFalloffTexture() {
    getDefaultLightTextures(static_cast<ELightType>(lightType), nullptr, &falloffTexture);
}

void CBasicLightInfo::setDefaultGoboTexture() {
    getDefaultLightTextures(static_cast<ELightType>(lightType), &goboTexture, nullptr);
}

// Works from size, whose x and y must not be zero for a spot or projector. With size {100, 50,
// 100} a spot gets range 100, zoom 2, focal length 36 and aspect 2. deriveSize turns those values
// back into the same size.
void CBasicLightInfo::precomputeStuff() {
    switch (lightType) {
    case eLightSpot: {
        fallOff = size.z;
        const float zoom = 2.0f * size.z / size.x;
        focalLength = 18.0f * zoom;
        aspect = size.x / size.y;
        break;
    }
    case eLightOmni:
    case eLightFakeSpot:
        // Half the box's diagonal, so the range reaches the corners: a cube of side 32 has a
        // diagonal of about 55.4 and gets a range of about 27.7.
        fallOff = 0.5f * size.length();
        break;
    case eLightDirectional:
        fallOff = size.z;
        break;
    case eLightOmniProjector: {
        fallOff = 0.5f * size.z;
        const float zoom = 2.0f * fallOff / size.x;
        focalLength = 18.0f * zoom;
        aspect = size.x / size.y;
        break;
    }
    default:
        GTFO("CBasicLightInfo::deriveSize - Shouldn't have type here %d", lightType);
    }
    // Passing null rebuilds rotation from orientation, so a matrix given to
    // computeWorldToLightMatrix earlier is replaced. This comes last because the matrices read the
    // range and size.
    computeWorldToLightMatrix(nullptr);
}

// A focal length of 18 is zoom 1. For a spot with focal length 36, range 100 and aspect 2, zoom is
// 2 and the size is {100, 50, 100}. For omni lights this is not the reverse of precomputeStuff:
// range 32 gives a cube of side 64, whose half diagonal is about 55.4. The matrices are not
// touched, so computeWorldToLightMatrix must follow.
void CBasicLightInfo::deriveSize() {
    const float zoom = focalLength / 18.0f;
    switch (lightType) {
    case eLightOmni:
    case eLightOmniProjector:
    case eLightFakeSpot:
        size = {2.0f * fallOff, 2.0f * fallOff, 2.0f * fallOff};
        break;
    case eLightSpot:
        size = {2.0f * fallOff / zoom, 2.0f * fallOff / (zoom * aspect), fallOff};
        break;
    case eLightDirectional:
        size = {2.0f / zoom, 2.0f / (zoom * aspect), fallOff};
        break;
    default:
        GTFO("CBasicLightInfo::deriveSize - Shouldn't have type here %d", lightType);
    }
}

// The offset from the light is turned into its axes without viewScale, so callers that need the
// spot's frustum multiply x and y themselves.
CVector CBasicLightInfo::toLight(const CVector& p) const {
    return rotation.xformI2B(p - position);
}

// Needs size, nearClip and fallOff to be final, as the projection, halfSize and worldBox are all
// taken from them. Without a matrix, the rotation comes from orientation; a given one is stored
// and orientation stays as it was.
void CBasicLightInfo::computeWorldToLightMatrix(const CMatrix* rotationIn) {
    if (rotationIn)
        rotation = *rotationIn;
    else
        rotation.genMatrix(orientation);
    // Row vectors: light coordinates x and y are s (axis . (p - position)), so
    // that a spot's frustum edges reach depth; z is the depth itself.
    const float s = viewScale(*this);
    // The z axis is left unscaled so that depth stays in world units for the near and far limits.
    const CVector axes[3] = {rotation.getBodyXAxisInInertialSpace() * s,
                             rotation.getBodyYAxisInInertialSpace() * s,
                             rotation.getBodyZAxisInInertialSpace()};
    // Each axis becomes a column, as the matrix multiplies row vectors: row r takes component r of
    // the three axes.
    for (int r = 0; r < 3; ++r)
        setRow(worldToLight, r, (&axes[0].x)[r], (&axes[1].x)[r], (&axes[2].x)[r], 0.0f);
    // Minus the dot product of each axis with the position, which sends the light's own position
    // to the origin. The x and y axes already carry the scale, so the translation is scaled to
    // match.
    setRow(worldToLight, 3, -(axes[0] * position), -(axes[1] * position), -(axes[2] * position), 1.0f);
    std::memset(projection, 0, sizeof(projection));
    switch (lightType) {
    case eLightSpot:
    case eLightOmniProjector: {
        // (x, y, z, 1) -> (0.5 x + 0.5 z, -0.5 y + 0.5 z, depth, z): divided by z,
        // x / z and -y / z scaled by 0.5 about 0.5.
        const float zNear = lightType == eLightSpot ? nearClip : -0.5f * size.z;
        // Depth runs from 0 at zNear to 1 at zFar. A projector is centred on its position, so with
        // size.z 64 it runs from -32 to 32 and the position itself lands at 0.5.
        const float zFar = lightType == eLightSpot ? fallOff : 0.5f * size.z;
        setRow(projection, 0, 0.5f, 0, 0, 0);
        setRow(projection, 1, 0, -0.5f, 0, 0);
        setRow(projection, 2, 0.5f, 0.5f, 1.0f / (zFar - zNear), 1.0f);
        setRow(projection, 3, 0, 0, -zNear / (zFar - zNear), 0);
        break;
    }
    case eLightOmni:
    case eLightFakeSpot:
        // Maps the box to 0 to 1 about its centre: with size.x 32, x = -16 gives 0 and x = 16
        // gives 1. y is negated, so the top of the box gives 0.
        setRow(projection, 0, 1.0f / size.x, 0, 0, 0);
        setRow(projection, 1, 0, -1.0f / size.y, 0, 0);
        setRow(projection, 2, 0, 0, 1.0f / size.z, 0);
        setRow(projection, 3, 0.5f, 0.5f, 0.5f, 1.0f);
        break;
    case eLightDirectional:
        setRow(projection, 0, 1.0f / size.x, 0, 0, 0);
        setRow(projection, 1, 0, -1.0f / size.y, 0, 0);
        // Depth is 0 at nearClip and 1 at size.z, so the two must differ.
        setRow(projection, 2, 0, 0, 1.0f / (size.z - nearClip), 0);
        setRow(projection, 3, 0.5f, 0.5f, -nearClip / (size.z - nearClip), 1.0f);
        break;
    default:
        GTFO("CBasicLightInfo::computeWorldToLightMatrix - Don't know light of %d type", lightType);
    }
    halfSize = size * 0.5f;
    worldBox.empty();
    // Takes a corner in unscaled light coordinates, rotates it into the world and grows the box by
    // it.
    auto add = [&](const CVector& local) { worldBox.add(rotation.xformB2I(local) + position); };
    switch (lightType) {
    case eLightSpot:
        // The corners of the near and far planes. Bits 0 and 1 of i pick the signs of x and y, and
        // d / s is the half width at depth d: with s = 2 and d = 100 it is 50.
        for (float d : {nearClip, fallOff})
            for (int i = 0; i < 4; ++i) add(CVector((i & 1) ? d / s : -d / s, (i & 2) ? d / s : -d / s, d));
        break;
    case eLightDirectional:
        // A directional box starts at the light's position and runs forward by size.z, while the
        // boxes below are centred on the position. isBoxVisible makes the same distinction.
        for (int i = 0; i < 8; ++i)
            add(CVector((i & 1) ? halfSize.x : -halfSize.x, (i & 2) ? halfSize.y : -halfSize.y,
                        (i & 4) ? size.z : 0.0f));
        break;
    case eLightOmni:
    case eLightOmniProjector:
    case eLightFakeSpot:
        for (int i = 0; i < 8; ++i)
            add(CVector((i & 1) ? halfSize.x : -halfSize.x, (i & 2) ? halfSize.y : -halfSize.y,
                        (i & 4) ? halfSize.z : -halfSize.z));
        break;
    default:
        GTFO("CBasicLightInfo::isVisible - Don't know how to handle light of type %d", lightType);
    }
}

CVector CBasicLightInfo::getLightPos() const {
    // A fake spot's light comes from half its height up its own y axis: with size.y 32, that is 16
    // units from the position.
    if (lightType == eLightFakeSpot) return position + rotation.xformB2I(CVector(0, 0.5f * size.y, 0));
    return position;
}

// Each corner gets one bit for every side of the light's volume it lies beyond. The box is
// rejected only if all eight corners share a bit, that is, lie beyond the same side. The test is
// cautious: a box beyond a corner of the volume, with no side shared by all, still counts as
// visible.
bool CBasicLightInfo::isBoxVisible(const CBoundingBox3D& box) const {
    // Starts with all bits set so that the first corner's code passes through the AND unchanged.
    int all = -1;
    for (int i = 0; i < 8; ++i) {
        const CVector p = toLight(CVector((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                                          (i & 4) ? box.max.z : box.min.z));
        int code = 0;
        switch (lightType) {
        case eLightSpot: {
            const float z = p.z < 0 ? -p.z : p.z;
            const float s = viewScale(*this);
            if (p.z < nearClip) code |= 16;
            if (p.z > fallOff) code |= 32;
            // After scaling by s, the sides of the frustum are where x or y equals the depth, as
            // in worldToLight.
            if (p.x * s > z) code |= 1;
            if (p.x * s < -z) code |= 2;
            if (p.y * s > z) code |= 4;
            if (p.y * s < -z) code |= 8;
            break;
        }
        case eLightDirectional:
            if (p.x > halfSize.x) code |= 1;
            if (p.x < -halfSize.x) code |= 2;
            if (p.y > halfSize.y) code |= 4;
            if (p.y < -halfSize.y) code |= 8;
            if (p.z > size.z) code |= 16;
            if (p.z < 0.0f) code |= 32;
            break;
        case eLightOmni:
        case eLightOmniProjector:
        case eLightFakeSpot:
            if (p.x > halfSize.x) code |= 1;
            if (p.x < -halfSize.x) code |= 2;
            if (p.y > halfSize.y) code |= 4;
            if (p.y < -halfSize.y) code |= 8;
            if (p.z > halfSize.z) code |= 16;
            if (p.z < -halfSize.z) code |= 32;
            break;
        default:
            GTFO("CBasicLightInfo::isBoxVisible - Unknown light type %d", lightType);
        }
        all &= code;
        // Once no bit is common to the corners so far, later ones cannot bring one back, so the
        // answer is already known.
        if (all == 0) return true;
    }
    return false;
}

// The matrices are passed as they stand, so they must have been computed since the light last
// changed.
void CBasicLightInfo::setRenderState() const {
    CMini3D::setWorldToLightMatrix(worldToLight, projection, nearClip, fallOff);
    // Red is in bits 16 to 23, and the top byte is not read. Intensity can push a channel above 1:
    // 255 at intensity 2 gives 2.
    const float r = static_cast<float>((color >> 16) & 0xFF) * intensity / 255.0f;
    const float g = static_cast<float>((color >> 8) & 0xFF) * intensity / 255.0f;
    const float b = static_cast<float>(color & 0xFF) * intensity / 255.0f;
    CMini3D::setLightColor(r, g, b, 0);
    CMini3D::setLightVector(rotation.getBodyZAxisInInertialSpace(), 0);
    // A null texture binds nothing, so the stage keeps what was bound before.
    if (falloffTexture) CMini3D::texture(falloffTexture, 8);
    if (goboTexture) CMini3D::texture(goboTexture, 35);
    CMini3D::setTextureClamp(3, 8);
    CMini3D::setTextureClamp(3, 35);
    CMini3D::setOmniLight(getLightPos(), fallOff, r, g, b);
}

// Uses the stored rotation, not orientation, and the stored focal length, so both must be up to
// date.
void CBasicLightInfo::setMini3dCamera(CDisplayList&) {
    CMini3D::setProjectionMode(0);
    CMini3D::setFocalLength(focalLength, eZoomFit4x3);
    CMini3D::setViewPosition(position);
    CMini3D::setViewOrientation(rotation);
}

// Writes fixed values, not ones saved earlier, so a caller that had other settings must set them
// again.
void CBasicLightInfo::restoreRenderState() {
    CMini3D::fogFlag = 1;
    CMini3D::setMultiTextureBlend(0);
    CMini3D::setDestBlend(0);
    CMini3D::polyFlag = 192;
}

// --- the dynamic light queue ---------------------------------------------------------------

CDynamicLightQueue theDynamicLightQueue;
// The null is a constant initialiser and is in place before constructors run, so it does not
// overwrite the address that the queue's constructor stores here.
CDynamicLightQueue* gDynamicLightQueue = nullptr;

// The queue constructed last is the one the global pointer names.
CDynamicLightQueue::CDynamicLightQueue() {
    gDynamicLightQueue = this;
    count = 0;
}

// Lights that do not fit, or whose range is below 0.01, are dropped without a message.
void CDynamicLightQueue::addDynamicLightNextFrame(const CDynamicLightInfo& light) {
    // A range that is not a number is no light either.
    if (!(light.fallOff >= 0.01f) || count >= kMaxLights) return;
    // The matrices, box and blend mode are copied too, so they must be computed before this call;
    // the caller's light can then go out of scope.
    lights[count++] = light;
}

void CDynamicLightQueue::addGlowNextFrame(const CVector* pos, float radius, unsigned int colour, int mode,
                                          int castShadows, int blend) {
    CDynamicLightInfo l;
    l.lightType = eLightOmni;
    l.position = *pos;
    l.innerFalloff = 0.0f;
    l.fallOff = radius;
    l.size = {2.0f * radius, 2.0f * radius, 2.0f * radius};
    l.color = colour;
    l.goboTexture = &CBasicLightInfo::spotTex;
    l.falloffTexture = &CBasicLightInfo::omniFalloffTex;
    // Mode 1 lights the set but not actors, mode 2 actors but not the set, and other values light
    // both.
    l.lightSetFlag = mode == 2 ? 0 : 1;
    l.lightActorFlag = mode == 1 ? 0 : 1;
    l.blendMode = blend ? 1 : 2;
    // Shadows are cast only for what the glow lights: mode 1 with castShadows set gives set
    // shadows and no actor shadows.
    l.castActorShadows = castShadows && l.lightActorFlag;
    l.castSetShadows = castShadows && l.lightSetFlag;
    l.baked = 0;
    l.computeWorldToLightMatrix(nullptr);
    addDynamicLightNextFrame(l);
}

void CDynamicLightQueue::addSpotNextFrame(const CVector* pos, const CEulerAngles* orient, float focalLength,
                                          float range, unsigned int colour, textureStruct* gobo, int blend,
                                          bool) {
    CDynamicLightInfo l;
    l.lightType = eLightSpot;
    l.position = *pos;
    l.orientation = *orient;
    l.rotation.genMatrix(*orient);
    l.focalLength = focalLength;
    l.innerFalloff = 0.0f;
    l.fallOff = range;
    l.color = colour;
    l.nearClip = 1.0f;
    // Needs the focal length and range set above, and aspect, which stays at its default of 1. A
    // focal length of 36 is zoom 2, so a range of 200 gives size {200, 200, 200}.
    l.deriveSize();
    l.falloffTexture = &CBasicLightInfo::spotFalloffTex;
    l.goboTexture = gobo;
    l.blendMode = blend ? 1 : 0;
    // The world's light pass reads a queued spot's matrices and box.
    l.computeWorldToLightMatrix(&l.rotation);
    addDynamicLightNextFrame(l);
}

void CDynamicLightQueue::addSpotNextFrame(const CVector* pos, const CEulerAngles* orient, float focalLength,
                                          textureStruct* gobo, int blend, CActor*) {
    // Fills in a range of 255 and full white for callers that give neither.
    addSpotNextFrame(pos, orient, focalLength, 255.0f, 0xFFFFFFFFu, gobo, blend, false);
}
