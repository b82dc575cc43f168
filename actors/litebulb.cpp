// Light bulbs.

#include "actors/litebulb.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/reader_writer.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "world/skybox.h"

namespace {

// Gobo frames named after the editor's default stand for the stock spot.
constexpr char kDefaultGoboPrefix[] = "spot_gobo_default.";
// Matching stops after these 18 characters, dot included, so whatever extension follows makes no
// difference.
constexpr int kDefaultGoboPrefixLength = 18;
static_assert(sizeof(kDefaultGoboPrefix) - 1 == kDefaultGoboPrefixLength);
// Level text names a frame "goboList_3", while the property rows built below name it
// "goboList[3]"; goboTagIndex accepts the underscore form alone.
constexpr char kGoboTagPrefix[] = "goboList_";
// Light types the renderer derives a light from.
constexpr int kLastLightType = eLightFakeSpot;

// The labels and tags of the gobo frames' rows, made once.
struct SGoboRowNames {
    // Room for the longest text of a two-digit frame: "Frame 31" takes 9 bytes with its terminator
    // and "goboList[31]" takes 13. A larger kMaxGoboFrames has to be checked against both widths,
    // since snprintf would cut the text silently.
    char label[CLiteBulb::kMaxGoboFrames][12];
    char tag[CLiteBulb::kMaxGoboFrames][16];
    SGoboRowNames() {
        for (int i = 0; i < CLiteBulb::kMaxGoboFrames; ++i) {
            std::snprintf(label[i], sizeof label[i], "Frame %d", i);
            std::snprintf(tag[i], sizeof tag[i], "goboList[%d]", i);
        }
    }
};
// The function-local static is built on the first call and lasts until the program ends, so the
// label and tag pointers given to the rows stay valid.
const SGoboRowNames& goboRowNames() {
    static const SGoboRowNames names;
    return names;
}

// The influence handles' rows.
constexpr const char* kInfluenceLabels[CLiteBulb::kMaxInfluences] = {
    "Influence 1", "Influence 2", "Influence 3", "Influence 4", "Influence 5",
    "Influence 6", "Influence 7", "Influence 8", "Influence 9", "Influence 10"};
constexpr const char* kInfluenceTags[CLiteBulb::kMaxInfluences] = {"hActor0", "hActor1", "hActor2", "hActor3",
                                                                   "hActor4", "hActor5", "hActor6", "hActor7",
                                                                   "hActor8", "hActor9"};

// atan(n / d), with 0 for 0 / 0 (an influence straight below its pivot at
// the pivot's height).
float atanOfQuotient(float n, float d) {
    // 0 / 0 would give a NaN, which would then spread into the bulb's matrix. A non-zero n over 0
    // needs no case of its own: the quotient is infinite and atan returns plus or minus a quarter
    // turn.
    if (n == 0.0f && d == 0.0f) return 0.0f;
    return std::atan(n / d);
}

// The frame index of "goboList_<digits>" (digits only), else -1.
int goboTagIndex(const char* tag) {
    const int prefix = static_cast<int>(sizeof(kGoboTagPrefix) - 1);
    // The prefix is compared without regard to case; a null tag counts as no match.
    if (!tag || __qel_strnicmp(tag, kGoboTagPrefix, prefix) != 0) return -1;
    const char* p = tag + prefix;
    // A bare "goboList_" is refused here, as the loop below would otherwise return it as frame 0.
    if (!*p) return -1;
    int index = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        index = index * 10 + (*p - '0');
        // Testing inside the loop keeps a long run of digits from overflowing the int: index is
        // below the limit before each multiplication. Leading zeros pass, so "goboList_07" gives
        // 7.
        if (index >= CLiteBulb::kMaxGoboFrames) return -1;
    }
    return index;
}

// Script entry point for activate. The object is taken from the argument block first and the flag
// second, both before the null test, and a null bulb raises a script exception instead of being
// called.
void CLiteBulb_activate_proxy(void* block) {
    VeskaArgs args(block);
    CLiteBulb* bulb = args.object<CLiteBulb>();
    const bool flag = args.getBool();
    if (!bulb) return veskaNullObjectException("CLiteBulb", "activate");
    bulb->activate(flag);
}

} // namespace

int CLiteBulb::fileVersion = 22;
CEntityClassType CLiteBulb::registryEntry("CLiteBulb", &CLiteBulb::create, &CLiteBulb::fileVersion, 22,
                                          &CActor::registryEntry, sizeof(CLiteBulb));

// Defaults for a bulb that no level text has filled in: an omni light reaching 22 units, with
// stock textures. The grey set here lasts until setup, which replaces the colour with onRGB.
CLiteBulb::CLiteBulb() {
    lightInfo.lightType = eLightOmni;
    lightInfo.color = 0x808080;
    lightInfo.innerFalloff = 0.0f;
    lightInfo.fallOff = 22.0f;
    lightInfo.blendMode = 1;
    falloffTex.setName("lights\\default_omni_falloff.tga");
    goboList[0].setName("lights\\default_spot.tga");
}

CLiteBulb::~CLiteBulb() = default;

// Describes the class to the property system and to the script machine. A row ties a label and a
// tag to a member by its byte offset and size, so a member that changes type needs its row's kind
// and size changed too.
void CLiteBulb::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
#define ROW(kind, label, tag, member, size)                                                                  \
    t.add(kind, label, tag, ENTITY_MEMBER_OFFSET(CLiteBulb, member), true, size)
    ROW(P::eDataTypeInt, "Type", "lightInfo.lightType", lightInfo.lightType, 4);
    ROW(P::eDataTypeVector, "Size", "lightInfo.size", lightInfo.size, sizeof(CVector));
    ROW(P::eDataTypeTexture, "Falloff texture", "falloffTex", falloffTex, sizeof(textureStruct));
    ROW(P::eDataTypeInt, "Light set geometry", "lightInfo.lightSetFlag", lightInfo.lightSetFlag, 4);
    ROW(P::eDataTypeInt, "Dynamic set shadows", "lightInfo.castSetShadows", lightInfo.castSetShadows, 4);
    ROW(P::eDataTypeInt, "Light actors", "lightInfo.lightActorFlag", lightInfo.lightActorFlag, 4);
    ROW(P::eDataTypeInt, "Cast dynamic actor shadows", "lightInfo.castActorShadows",
        lightInfo.castActorShadows, 4);
    ROW(P::eDataTypeInt, "Blend mode", "lightInfo.blendMode", lightInfo.blendMode, 4);
    ROW(P::eDataTypeUnsigned, "Color", "onRGB", onRGB, 4);
    ROW(P::eDataTypeFloat, "Intensity", "onIntensity", onIntensity, 4);
    ROW(P::eDataTypeBool, "Is initially ON", "isOn", isOn, 1);
    ROW(P::eDataTypeFloat, "Gobo FPS", "goboFPS", goboFPS, 4);
    const SGoboRowNames& names = goboRowNames();
    // One row per array slot, whatever goboCount is; the offset steps by the size of a
    // textureStruct from the start of goboList.
    for (int i = 0; i < kMaxGoboFrames; ++i)
        t.add(P::eDataTypeTexture, names.label[i], names.tag[i],
              ENTITY_MEMBER_OFFSET(CLiteBulb, goboList) + static_cast<unsigned>(i * sizeof(textureStruct)),
              true, sizeof(textureStruct));
    ROW(P::eDataTypeBool, "Connect switch to lightning", "connectToLightning", connectToLightning, 1);
    ROW(P::eDataTypeModelInstance, "Model File", "modelInstance", modelInstance, sizeof(CModelInstance));
    ROW(P::eDataTypeInt, "Should collide", "collisionFlag", collisionFlag, 4);
    ROW(P::eDataTypeInt, "Ground Type", "groundType", groundType, 4);
    ROW(P::eDataTypeBool, "Should Flicker", "useFlicker", useFlicker, 1);
    ROW(P::eDataTypeUnsigned, "Flicker OFF color", "offRGB", offRGB, 4);
    ROW(P::eDataTypeFloat, "Flicker OFF intensity", "offIntensity", offIntensity, 4);
    ROW(P::eDataTypeBool, "Interpolate flicker", "interpolateFlicker", interpolateFlicker, 1);
    ROW(P::eDataTypeFloat, "Min flicker ON time", "minFlickerOnTime", minFlickerOnTime, 4);
    ROW(P::eDataTypeFloat, "Max flicker ON time", "maxFlickerOnTime", maxFlickerOnTime, 4);
    ROW(P::eDataTypeFloat, "Min flicker OFF time", "minFlickerOffTime", minFlickerOffTime, 4);
    ROW(P::eDataTypeFloat, "Max flicker OFF time", "maxFlickerOffTime", maxFlickerOffTime, 4);
    ROW(P::eDataTypeFloat, "Height offset", "heightOffset", heightOffset, 4);
    ROW(P::eDataTypeFloat, "Multiplier on position offset", "deltaMultiplier", deltaMultiplier, 4);
#undef ROW
    for (int i = 0; i < kMaxInfluences; ++i)
        t.add(P::eDataTypeHActor, kInfluenceLabels[i], kInfluenceTags[i],
              ENTITY_MEMBER_OFFSET(CLiteBulb, hActor) +
                  static_cast<unsigned>(i * sizeof(CEntityHandle<CActor>)),
              true, sizeof(CEntityHandle<CActor>));

    VeskaVirtualMachine::exportClass("CLiteBulb", "CActor", -1);
    VeskaVirtualMachine::exportNativeFunction("CLiteBulb", "void activate(bool flag)",
                                              CLiteBulb_activate_proxy);
}

// --- level text ----------------------------------------------------------------------------

bool CLiteBulb::readPropertyText(const char* tag, CInStream& value, String& error) {
    // Tags handled here are those with no row of their own in initClass; anything unmatched goes
    // on to CActor.
    if (tag && __qel_stricmp(tag, "goboCount") == 0) {
        int count = 0;
        if (!CRWBase::readText_int(value, &count, error)) return false;
        // The count is checked before it is stored because later loops index goboList up to
        // goboCount without a further test. A refused value leaves the old count in place.
        if (count < 0 || count > kMaxGoboFrames) {
            error.printf("goboCount %d is outside 0 to 32", count);
            return false;
        }
        goboCount = count;
        return true;
    }
    // A frame is taken only when it lies below the current goboCount, so the count has to come
    // before the frames in the text. With a count of 2, "goboList_2" is not read here and falls
    // through to the base class.
    if (const int frame = goboTagIndex(tag); frame >= 0 && frame < goboCount)
        return CRWBase::readText_textureStruct(value, &goboList[frame], error);
    // A second tag for the field that also has the row "lightInfo.lightType". The value is stored
    // unchecked; setup refuses one out of range, and setPos skips its derivation until then.
    if (tag && __qel_stricmp(tag, "lightInfo.lightMode") == 0) {
        int type = 0;
        if (!CRWBase::readText_int(value, &type, error)) return false;
        lightInfo.lightType = type;
        return true;
    }
    static const struct {
        const char* tag;
        float CBasicLightInfo::*field;
    } kFloats[] = {{"lightInfo.innerFalloff", &CBasicLightInfo::innerFalloff},
                   {"lightInfo.fallOff", &CBasicLightInfo::fallOff},
                   {"lightInfo.focalLength", &CBasicLightInfo::focalLength},
                   {"lightInfo.nearClip", &CBasicLightInfo::nearClip}};
    for (const auto& f : kFloats)
        if (tag && __qel_stricmp(tag, f.tag) == 0)
            return CRWBase::readText_float(value, &(lightInfo.*f.field), error);
    return CActor::readPropertyText(tag, value, error);
}

// Writes the counterparts of the tags readPropertyText handles itself. The first failure clears
// ok, which skips the remaining writes and keeps that failure's error text.
bool CLiteBulb::writeText(CWriter& writer, String& error) {
    bool ok = CActor::writeText(writer, error);
    // Written ahead of the frames, since the reader compares each frame index with the count it
    // already holds.
    if (ok) ok = writer.write_int("goboCount", &goboCount, error);
    for (int i = 0; ok && i < goboCount; ++i) {
        char tag[24];
        std::snprintf(tag, sizeof tag, "goboList_%d", i);
        ok = writer.write_textureStruct(tag, &goboList[i], error);
    }
    if (ok) ok = writer.write_float("lightInfo.innerFalloff", &lightInfo.innerFalloff, error);
    if (ok) ok = writer.write_float("lightInfo.fallOff", &lightInfo.fallOff, error);
    if (ok) ok = writer.write_float("lightInfo.focalLength", &lightInfo.focalLength, error);
    if (ok) ok = writer.write_float("lightInfo.nearClip", &lightInfo.nearClip, error);
    return ok;
}

// --- placement and set-up ------------------------------------------------------------------

void CLiteBulb::setPos(const CVector* newPos, const CMatrix* newOrient) {
    // The base class goes first: the light then copies the actor's resulting position, orientation
    // and dirMat, so light and actor agree after each move, including those made by process.
    CActor::setPos(newPos, newOrient);
    lightInfo.position = pos.get();
    lightInfo.orientation = orient.get();
    lightInfo.rotation = dirMat;
    // A type the renderer has no light for is refused by set-up; until then
    // nothing is derived from it.
    if (lightInfo.lightType >= 0 && lightInfo.lightType <= kLastLightType) lightInfo.precomputeStuff();
}

// Sizes the actor's box to the light's reach, in the bulb's own space. Spot and directional lights
// extend from the origin along +z; other types are centred on it. Setup caches the model before
// calling this, as the model's box is read here.
void CLiteBulb::setBoxByLightType() {
    CBoundingBox3D box;
    const CVector s = lightInfo.size;
    if (lightInfo.lightType == eLightSpot) {
        const float f = lightInfo.fallOff;
        // The half-width at the far end is fallOff * focalLength / 18. With a fallOff of 22 and a
        // focalLength of 9, k is 0.5 and the box spans -11 to 11 across and 0 to 22 in depth.
        const float k = lightInfo.focalLength / 18.0f;
        box.min = CVector(-f * k, -f * k, 0.0f);
        box.max = CVector(f * k, f * k, f);
    } else if (lightInfo.lightType == eLightDirectional) {
        box.min = CVector(-s.x / 2.0f, -s.y / 2.0f, 0.0f);
        box.max = CVector(s.x / 2.0f, s.y / 2.0f, s.z);
    } else {
        box.min = CVector(-s.x / 2.0f, -s.y / 2.0f, -s.z / 2.0f);
        box.max = CVector(s.x / 2.0f, s.y / 2.0f, s.z / 2.0f);
    }
    if (hasModel()) box.add(modelInstance.getBoundingBox());
    setBoundingBox(box);
}

bool CLiteBulb::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    // Checked before precomputeStuff below, which must not be given a type the renderer has no
    // light for.
    if (lightInfo.lightType < 0 || lightInfo.lightType > kLastLightType) {
        error.printf("CLiteBulb '%s': light type %d is not 0 to %d", name, lightInfo.lightType,
                     kLastLightType);
        return false;
    }
    std::snprintf(lightInfo.name, sizeof lightInfo.name, "%s", name);
    lightInfo.position = pos.get();
    lightInfo.orientation = orient.get();
    lightInfo.rotation = dirMat;
    lightInfo.color = onRGB;
    lightInfo.intensity = onIntensity;
    lightInfo.precomputeStuff();

    // Cleared first so that a repeated setup does not keep part indices from an earlier model.
    onPart = offPart = -1;
    modelHasOnOffParts = false;
    if (hasModel()) {
        if (!modelInstance.cache(error, &warnings, true)) return false;
        onPart = modelInstance.findPartByName("light_on");
        offPart = modelInstance.findPartByName("light_off");
        // Switching needs both parts. A model with just one of them keeps modelHasOnOffParts false
        // and its part status is left alone by activate and by the flicker.
        if (onPart >= 0 && offPart >= 0) {
            modelHasOnOffParts = true;
            updateModelState(isOn);
        }
    }
    setBoxByLightType();

    // Names are swapped before the caching loop below, so that the stock texture is the one
    // loaded.
    for (int i = 0; i < goboCount; ++i)
        if (__qel_strnicmp(goboList[i].name, kDefaultGoboPrefix, kDefaultGoboPrefixLength) == 0)
            goboList[i].setName("lights\\default_spot.tga");
    if (!CMini3D::cacheTexture(&falloffTex, error, warnings)) return false;
    for (int i = 0; i < goboCount; ++i)
        if (!CMini3D::cacheTexture(&goboList[i], error, warnings)) return false;
    // The light is given the addresses of this bulb's own textures. Frame 0 is the starting gobo,
    // and it stays so when goboCount is 0, because checkAddLightToSet then selects none.
    lightInfo.setGoboTexturePtr(&goboList[0]);
    lightInfo.setFalloffTexturePtr(&falloffTex);

    // Both flags are cleared and then earned again: a bulb without a model gets neither, and
    // collisionFlag counts only when there is a model.
    actorFlags &= ~(eFlagDrawn | kActorCollisionFlag);
    if (hasModel()) {
        actorFlags |= eFlagDrawn;
        if (collisionFlag) actorFlags |= kActorCollisionFlag;
    }

    // Packs the filled handles to the front. With hActor0 and hActor4 set, influenced[0] and
    // influenced[1] are used and the count is 2. An actor named in two slots is kept twice and so
    // weighs double in the average.
    influencedCount = 0;
    for (const CEntityHandle<CActor>& h : hActor)
        if (CActor* a = h.ptr()) influenced[influencedCount++] = CEntityHandle<CActor>(a);
    // Records the rest centre that process measures movement from; without a live influence it is
    // the bulb's own position. The rest angles are kept so that a swing is added to the placed
    // orientation.
    if (!influencesCentre(influenceCentre)) influenceCentre = pos.get();
    restAngles = orient.get();
    return true;
}

// --- every frame ---------------------------------------------------------------------------

bool CLiteBulb::influencesCentre(CVector& centre) const {
    CVector sum(0.0f, 0.0f, 0.0f);
    int live = 0;
    for (int i = 0; i < influencedCount; ++i)
        if (const CActor* a = influenced[i].ptr()) {
            sum = sum + a->worldCentre;
            ++live;
        }
    if (live == 0) return false;
    centre = sum * (1.0f / static_cast<float>(live));
    return true;
}

// Shows one part and hides the other; an index of -1 means the part was not found and is skipped.
void CLiteBulb::updateModelState(bool on) {
    if (onPart >= 0) modelInstance.setPartStatus(onPart, on);
    if (offPart >= 0) modelInstance.setPartStatus(offPart, !on);
}

// Sets the switch itself, as opposed to flickerOn, which is the phase within a lit bulb. While
// connectToLightning is set, process overwrites isOn on its next call.
void CLiteBulb::activate(bool on) {
    isOn = on;
    if (modelHasOnOffParts) updateModelState(on);
}

// Keeps goboTime, counted in frames, within 0 to goboCount. With 4 frames, 3.5 plus a step of 1
// gives 4.5 and wraps to 0.5. A negative rate runs backwards: -0.5 has a floor of -1 after the
// division and becomes 3.5.
void CLiteBulb::advanceGobo(float dt) {
    if (goboCount < 2) {
        goboTime = 0.0f;
        return;
    }
    const float count = static_cast<float>(goboCount);
    goboTime += dt * goboFPS;
    goboTime -= count * std::floor(goboTime / count);
    // A rate that is not a number stops the animation rather than losing it.
    if (!(goboTime >= 0.0f && goboTime < count)) goboTime = 0.0f;
}

// Blends the four 8-bit channels separately so that none carries into its neighbour. From
// 0x00000000 to 0x00808080 at t = 0.5, each colour channel goes from 0 to 128 and gives 64, so the
// result is 0x00404040.
unsigned CLiteBulb::lerpARGB(unsigned a, unsigned b, float t) {
    unsigned out = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const float from = static_cast<float>((a >> shift) & 0xFF);
        const float to = static_cast<float>((b >> shift) & 0xFF);
        const float v = from + t * (to - from);
        // Clamped before the conversion, which truncates towards zero.
        const int channel = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : static_cast<int>(v);
        out |= static_cast<unsigned>(channel) << shift;
    }
    return out;
}

// Moves the bulb, steps the flicker and the gobo, applies lightning, and queues the light last so
// that it carries this call's position and state.
void CLiteBulb::process(float dt) {
    if (influencedCount > 0) {
        CVector c;
        if (influencesCentre(c)) {
            // Offset from the rest centre, not from the last frame, so the motion does not
            // accumulate error. If all influences are gone, the bulb stays where it was.
            const CVector delta = c - influenceCentre;
            CEulerAngles a(0.0f, 0.0f, 0.0f);
            if (heightOffset > 0.0f) {
                // The swing is measured from a pivot heightOffset above the rest centre. With an
                // offset of 4 and influences moved 2 along x, d is (2, -4, 0) and bank is
                // atan(-0.5), about -0.46 radians; at rest both angles are 0.
                const CVector d = c - (influenceCentre + CVector(0.0f, heightOffset, 0.0f));
                a.pitch = atanOfQuotient(d.z, d.y);
                a.bank = atanOfQuotient(d.x, d.y);
            }
            // deltaMultiplier scales how far the bulb follows: at 0.5, influences moved by 2 shift
            // it by 1, and at 0 it stays at the rest centre and can only turn.
            const CVector at = influenceCentre + delta * deltaMultiplier;
            CMatrix m;
            m.genMatrix(a + restAngles);
            setPos(&at, &m);
        }
    }
    if (useFlicker && isOn) {
        // The timer runs only while the bulb is switched on, so switching it off freezes the
        // current phase.
        flickerTimer -= dt;
        if (flickerTimer <= 0.0f) {
            // At most one flip happens per call, and the new phase gets its full random length;
            // time overshot in a long frame is not carried over.
            flickerOn = !flickerOn;
            flickerTimer = flickerOn ? fRand(minFlickerOnTime, maxFlickerOnTime)
                                     : fRand(minFlickerOffTime, maxFlickerOffTime);
            if (modelHasOnOffParts) updateModelState(flickerOn);
            // Kept because the timer counts down, and checkAddLightToSet needs the full length to
            // work out how much of the phase has passed.
            flickerPhaseLength = flickerTimer;
        }
    }
    advanceGobo(dt);
    if (connectToLightning) {
        // With no sky box the level counts as 0, which turns the bulb off.
        const float flash = gSkyBox ? gSkyBox->lightningLevel : 0.0f;
        isOn = flash > 0.0f;
        if (isOn) {
            // Brightness follows the flash: a level of 0.25 gives an intensity of 2.
            lightInfo.intensity = 8.0f * flash;
            const CVector jitter(fRand(-0.1f, 0.1f), fRand(-0.1f, 0.1f), fRand(-0.1f, 0.1f));
            // Jitter is added to the stored centre instead of the current position, so the bulb
            // shakes within 0.1 on each axis and does not drift away.
            const CVector at = influenceCentre + jitter;
            CMatrix identity;
            identity.identity();
            setPos(&at, &identity);
        }
    }
    checkAddLightToSet();
}

// Brings colour, intensity and gobo up to date, then queues the light for the next frame. It has
// to run again for each frame the light is to be seen; returning early is what keeps the light
// dark.
void CLiteBulb::checkAddLightToSet() {
    if (!isOn) return;
    if (!lightInfo.lightSetFlag && !lightInfo.lightActorFlag) return;
    if (useFlicker) {
        // An off phase whose colour is exactly 0 queues nothing, and this comes before the
        // interpolation, so such a bulb goes out at once instead of fading.
        if (!flickerOn && offRGB == 0) return;
        if (interpolateFlicker) {
            // A phase of no length has run its course.
            const float t = flickerPhaseLength > 0.0f ? 1.0f - flickerTimer / flickerPhaseLength : 1.0f;
            if (flickerOn) {
                lightInfo.color = lerpARGB(offRGB, onRGB, t);
                lightInfo.intensity = offIntensity + t * (onIntensity - offIntensity);
            } else {
                lightInfo.color = lerpARGB(onRGB, offRGB, t);
                lightInfo.intensity = onIntensity + t * (offIntensity - onIntensity);
            }
        } else {
            lightInfo.color = flickerOn ? onRGB : offRGB;
            lightInfo.intensity = flickerOn ? onIntensity : offIntensity;
        }
    }
    if (goboCount >= 1) {
        // The fraction is dropped, so a time of 2.7 shows frame 2. The clamps below keep the index
        // inside the list even if goboCount has shrunk since advanceGobo last ran.
        int frame = static_cast<int>(goboTime);
        if (frame >= goboCount) frame = goboCount - 1;
        lightInfo.setGoboTexturePtr(&goboList[frame < 0 ? 0 : frame]);
    }
    if (gDynamicLightQueue) gDynamicLightQueue->addDynamicLightNextFrame(lightInfo);
}

CDisplayListNode* CLiteBulb::addToDisplayList(CDisplayList& list) {
    // Paired with popInstance below, which has to run whether or not there is a model to add.
    instance(list);
    if (hasModel()) {
        SModelRenderOptions options;
        options.setDefaults();
        modelInstance.addToDisplayList(list, options);
    }
    list.popInstance();
    return nullptr;
}
