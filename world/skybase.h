// The sky box's layers: domes, billboards, clouds, star fields and models kept
// around the camera. Each kind is assembled from small blocks, each with its
// own part of the layer's file record.
#pragma once

#include <cstdint>
#include <tuple>
#include <type_traits>

#include "core/dirmat.h"
#include "render/mini3d.h"
#include "render/texture.h"

class CMaterial;
class CModel;
class CFieldReader;

// --- building blocks ---------------------------------------------------------------------

// Texture, material, base opacity and fog amount of every layer.
struct SkyBoxLayerCommon {
    static constexpr int kTextureNameSize = 64;
    static constexpr int kMaterialNameSize = 256;
    static constexpr int kFileBytes = kTextureNameSize + kMaterialNameSize + 8;

    SkyBoxLayerCommon() = default;
    ~SkyBoxLayerCommon() { dropMaterial(); }
    SkyBoxLayerCommon(const SkyBoxLayerCommon&) = delete;
    SkyBoxLayerCommon& operator=(const SkyBoxLayerCommon&) = delete;

    bool LoadBinary(CFieldReader& r);
    void SetTextureName(const char* name);
    // The named texture (a failure stops the program) and the named material,
    // which is used when the cache finds it.
    void Cache();
    void dropMaterial();

    float baseOpacity = 1.0f;
    float fogAmount = 0.0f;
    textureStruct texture;
    char materialName[kMaterialNameSize] = {};
    CMaterial* material = nullptr; // a reference from the material cache
};

// A turn of the layer at a constant rate, each angle wrapped into [-pi, pi].
struct SkyBoxLayerSpinning {
    static constexpr int kFileBytes = 24;

    bool LoadBinary(CFieldReader& r);
    void ReInit() { current = initial; }
    void Process(float dt);

    CEulerAngles initial{0, 0, 0};
    CVector rate{0, 0, 0}; // radians per second for pitch, heading and bank
    CEulerAngles current{0, 0, 0};
};

struct SkyBoxLayerPosition {
    static constexpr int kFileBytes = 12;

    bool LoadBinary(CFieldReader& r);

    CVector position{0, 100, 0};
};

// A drift from the start position that jumps to the opposite side of its
// circle when it leaves the circle's radius.
struct SkyBoxLayerTranslating {
    static constexpr int kFileBytes = 28;

    bool LoadBinary(CFieldReader& r);
    void ReInit() { current = start; }
    void Process(float dt);

    CVector start{0, 100, 0};
    CVector velocity{0.1f, 0, 0}; // feet per second
    float radius = 1000.0f;
    CVector current{0, 100, 0};
};

// A position on a sphere around the camera, the forward axis of angles that
// turn at a constant rate (not wrapped).
struct SkyBoxLayerWorldRotating {
    static constexpr int kFileBytes = 28;

    bool LoadBinary(CFieldReader& r);
    void ReInit();
    void Process(float dt);

    CEulerAngles initial{0, 0, 0};
    CVector rate{0, 0, 0};
    float distance = 100.0f;
    CEulerAngles current{0, 0, 0};
    CVector position{0, 0, 100};

private:
    void place();
};

// The alpha byte of an opacity, shifted to the top of a colour. Scripts can
// fade and flash the sky to any value, so the opacity is held to [0, 1] and a
// value that is no number draws nothing.
uint32_t skyAlphaBits(float opacity);

// Opacity falling with distance: 1 at the camera, 0 at the fade distance.
struct SkyBoxLayerFading {
    static constexpr int kFileBytes = 4;

    bool LoadBinary(CFieldReader& r);
    void Update(float distance);

    float fadeDistance = 1000.0f;
    float opacity = 1.0f;
};

// The model's name and, once cached, the model; a record without a name fails.
struct SkyBoxLayerUsingModel {
    static constexpr int kNameSize = 128;
    static constexpr int kFileBytes = kNameSize;

    SkyBoxLayerUsingModel() = default;
    ~SkyBoxLayerUsingModel() { resetModelPtr(); }
    SkyBoxLayerUsingModel(const SkyBoxLayerUsingModel&) = delete;
    SkyBoxLayerUsingModel& operator=(const SkyBoxLayerUsingModel&) = delete;

    bool LoadBinary(CFieldReader& r);
    // Loads and caches the model, then drops the one held before.
    void Cache();
    void resetModelPtr();
    // The model around the camera, offset and turned: with the material its
    // first mesh, else with a named texture its first mesh, else the whole
    // model with its own materials. Nothing without a model.
    void Draw(textureStruct* texture, CMaterial* material, const CVector& offset, const CEulerAngles& angles,
              float opacity) const;

    char modelName[kNameSize] = {};
    CModel* model = nullptr; // a reference from the model cache
};

struct SkyBoxLayerSizable {
    static constexpr int kFileBytes = 8;

    bool LoadBinary(CFieldReader& r);

    float halfWidth = 10.0f;
    float halfHeight = 10.0f;
};

// Random stars on the sky between 9 and 72 degrees of elevation, 1000 feet out.
struct SkyBoxLayerStars {
    static constexpr int kMaxStars = 256;
    static constexpr int kFileBytes = 4;

    bool LoadBinary(CFieldReader& r);
    // New stars from the shared generator; with onlyColour only their alpha.
    void ReInit(float opacity, bool onlyColour);
    // Every star in one indexed call, added onto the sky, at the given opacity.
    void Draw(textureStruct* texture, CMaterial* material, float opacity);

    int32_t starCount = 200;
    SD3DLVertex vertices[4 * kMaxStars] = {};
    uint16_t indices[6 * kMaxStars] = {};
};

// --- layers ------------------------------------------------------------------------------

enum ESkyBoxLayerType : int32_t {
    eSkyLayerNone = 0,
    eSkyLayerDome = 1,
    eSkyLayerBillboard = 2,
    eSkyLayerCloud = 3,
    eSkyLayerStarField = 4,
    eSkyLayerModel = 5,
};

class SkyBoxLayerInfo {
public:
    virtual ~SkyBoxLayerInfo() = default;
    virtual void Cache() = 0;
    virtual void ReInit() = 0;
    virtual void Process(float dt) = 0;
    // Draws around the camera with the renderer's current view.
    virtual void Draw() = 0;
    // The record after the type word; false when it fails (the whole record is
    // read either way).
    virtual bool LoadBinary(CFieldReader& r) = 0;
    virtual SkyBoxLayerCommon* GetCommon() { return nullptr; }
    virtual SkyBoxLayerPosition* GetPosition() { return nullptr; }
    virtual SkyBoxLayerTranslating* GetTranslation() { return nullptr; }
    virtual SkyBoxLayerSpinning* GetSpin() { return nullptr; }
    virtual SkyBoxLayerWorldRotating* GetWorldRotation() { return nullptr; }
    virtual SkyBoxLayerFading* GetFade() { return nullptr; }
    virtual SkyBoxLayerSizable* GetSize() { return nullptr; }
    virtual SkyBoxLayerUsingModel* GetModel() { return nullptr; }
    virtual SkyBoxLayerStars* GetStars() { return nullptr; }

    // A fade of the opacity to target over time seconds; a time of 0 or less
    // starts none.
    void SetFade(float target, float time);
    void ProcessFade(float dt);
    // Accepted and changes nothing: no move of a billboard is defined.
    void MoveBillboard(float heading, float pitch, float distance, float time) {}
    // A camera-centred quad: X and Y the first two columns of the angles'
    // matrix, white at the opacity, added onto the sky.
    static void DrawQuad(textureStruct* texture, CMaterial* material, const CVector& centre,
                         const CEulerAngles& angles, float halfWidth, float halfHeight, float opacity);

    // The largest record, the model layer's.
    static constexpr int kMaxRecordBytes = 508;
    // The file record's size of a layer type, 0 for a type without a record.
    static int recordBytes(int32_t type);
    // A new layer of the type, null for a type without one.
    static SkyBoxLayerInfo* create(int32_t type);

    int32_t type = eSkyLayerNone;
    bool inUse = false;
    bool shown = false;
    float fadeTarget = 0.0f;
    float fadeTime = 0.0f; // above 0 while a fade runs
    float fadeRate = 0.0f; // opacity per second
    float opacity = 0.0f;
};

// The shared form of a layer assembled from blocks. Layer names its blocks as
// members and lists them, in the order of its file record, in blocks(); from
// that one list follow the record's size, its reading, the block getters, and
// the caching, re-initialising and animating of every block that has them.
// A layer overrides only what it does beyond its blocks.
template <class Layer, class... Blocks>
class SkyBoxLayerOf : public SkyBoxLayerInfo {
public:
    static constexpr int kFileBytes = (Blocks::kFileBytes + ...);

    void Cache() override {
        opacity = self().common.baseOpacity;
        forEachBlock([](auto& b) {
            if constexpr (requires { b.Cache(); }) b.Cache();
        });
    }
    void ReInit() override {
        opacity = self().common.baseOpacity;
        forEachBlock([](auto& b) {
            if constexpr (requires { b.ReInit(); }) b.ReInit();
        });
    }
    void Process(float dt) override {
        forEachBlock([dt](auto& b) {
            if constexpr (requires { b.Process(dt); }) b.Process(dt);
        });
    }
    bool LoadBinary(CFieldReader& r) override {
        return std::apply([&r](Blocks&... b) { return (b.LoadBinary(r) && ...); }, blocks());
    }

    SkyBoxLayerCommon* GetCommon() override { return find<SkyBoxLayerCommon>(); }
    SkyBoxLayerPosition* GetPosition() override { return find<SkyBoxLayerPosition>(); }
    SkyBoxLayerTranslating* GetTranslation() override { return find<SkyBoxLayerTranslating>(); }
    SkyBoxLayerSpinning* GetSpin() override { return find<SkyBoxLayerSpinning>(); }
    SkyBoxLayerWorldRotating* GetWorldRotation() override { return find<SkyBoxLayerWorldRotating>(); }
    SkyBoxLayerFading* GetFade() override { return find<SkyBoxLayerFading>(); }
    SkyBoxLayerSizable* GetSize() override { return find<SkyBoxLayerSizable>(); }
    SkyBoxLayerUsingModel* GetModel() override { return find<SkyBoxLayerUsingModel>(); }
    SkyBoxLayerStars* GetStars() override { return find<SkyBoxLayerStars>(); }

private:
    Layer& self() { return static_cast<Layer&>(*this); }
    std::tuple<Blocks&...> blocks() {
        static_assert(std::is_same_v<decltype(self().blocks()), std::tuple<Blocks&...>>,
                      "a layer's blocks() lists the blocks it is built from, in the same order");
        return self().blocks();
    }
    template <class F>
    void forEachBlock(F f) {
        std::apply([&f](Blocks&... b) { (f(b), ...); }, blocks());
    }
    template <class B>
    B* find() {
        if constexpr ((std::is_same_v<B, Blocks> || ...))
            return &std::get<B&>(blocks());
        else
            return nullptr;
    }
};

class SkyBoxLayerDome : public SkyBoxLayerOf<SkyBoxLayerDome, SkyBoxLayerCommon, SkyBoxLayerPosition,
                                             SkyBoxLayerUsingModel, SkyBoxLayerSpinning> {
public:
    SkyBoxLayerDome() { position.position = CVector(0, -1, 0); }
    void Draw() override;
    auto blocks() { return std::tie(common, position, model, spin); }

    SkyBoxLayerCommon common;
    SkyBoxLayerPosition position;
    SkyBoxLayerUsingModel model;
    SkyBoxLayerSpinning spin;
};

class SkyBoxLayerBillboard
    : public SkyBoxLayerOf<SkyBoxLayerBillboard, SkyBoxLayerCommon, SkyBoxLayerSpinning,
                           SkyBoxLayerWorldRotating, SkyBoxLayerSizable> {
public:
    void Draw() override;
    auto blocks() { return std::tie(common, spin, worldRotation, size); }

    SkyBoxLayerCommon common;
    SkyBoxLayerSpinning spin;
    SkyBoxLayerWorldRotating worldRotation;
    SkyBoxLayerSizable size;
};

class SkyBoxLayerCloud : public SkyBoxLayerOf<SkyBoxLayerCloud, SkyBoxLayerCommon, SkyBoxLayerSpinning,
                                              SkyBoxLayerTranslating, SkyBoxLayerFading, SkyBoxLayerSizable> {
public:
    SkyBoxLayerCloud() { size.halfWidth = size.halfHeight = 100.0f; }
    void ReInit() override;
    void Process(float dt) override;
    void Draw() override;
    auto blocks() { return std::tie(common, spin, translation, fade, size); }

    SkyBoxLayerCommon common;
    SkyBoxLayerSpinning spin;
    SkyBoxLayerTranslating translation;
    SkyBoxLayerFading fade;
    SkyBoxLayerSizable size;

private:
    void updateFade();
};

class SkyBoxLayerStarField : public SkyBoxLayerOf<SkyBoxLayerStarField, SkyBoxLayerCommon, SkyBoxLayerStars> {
public:
    SkyBoxLayerStarField() { common.SetTextureName("white.tga"); }
    void ReInit() override;
    void Draw() override;
    auto blocks() { return std::tie(common, stars); }

    SkyBoxLayerCommon common;
    SkyBoxLayerStars stars;
};

class SkyBoxLayerModel : public SkyBoxLayerOf<SkyBoxLayerModel, SkyBoxLayerCommon, SkyBoxLayerUsingModel,
                                              SkyBoxLayerSpinning, SkyBoxLayerTranslating> {
public:
    void Cache() override;
    void Draw() override;
    auto blocks() { return std::tie(common, model, spin, translation); }

    SkyBoxLayerCommon common;
    SkyBoxLayerUsingModel model;
    SkyBoxLayerSpinning spin;
    SkyBoxLayerTranslating translation;
};
