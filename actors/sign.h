// Signs: one line of text scrolling sideways across a flat panel in the world,
// like a ticker, drawn with the dot-matrix bitmap font. Scripts read and
// replace the text.
#pragma once

#include <cstdint>

#include "entity/actor.h"

struct SDisplayListCallbackInfo;

class CSign : public CActor {
public:
    static constexpr int kMessageSize = 256; // the terminator included
    // Character quads drawn per sign and frame: what the index buffer holds.
    static constexpr int kMaxQuads = 256;

    // What the display list keeps of a sign for its drawing. The sign is held
    // by a native pointer: the record lives in one frame's list and is never
    // written to a file or seen by scripts.
    struct SRenderData {
        CSign* sign;
        char message[kMessageSize];
        float scrollOffset;
        float messageWidth;
        int32_t messageLength;
    };

    CSign() = default;
    ~CSign() override = default;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CSign; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;

    // At most 255 characters of the text (none for null), then computeMessage.
    void setMessage(const char* text);
    void computeMessage();
    void setupRenderData(SRenderData& data) const;
    // Draws the record's text in the sign's local space; the number of
    // character quads drawn.
    int renderData(const SRenderData* data);
    static void signRenderCallback(SDisplayListCallbackInfo* info);

    static CEntityClassType registryEntry;
    static int fileVersion;

    // --- fields, in order ----------------------------------------------------------------
    float width = 10.0f; // feet, centred on the origin along x
    float height = 1.0f; // feet above the origin along y
    char message[kMessageSize] = {};
    float scrollX = -3.0f; // feet per second; negative moves the text towards -x
    int32_t red = 255, green = 0, blue = 0;
    float scrollOffset = 0.0f; // within [0, messageWidth]
    float messageWidth = 0.0f; // feet
    int32_t messageLength = 0;
};
static_assert(alignof(CSign::SRenderData) <= 8, "the display list's user blocks are 8-byte aligned");
