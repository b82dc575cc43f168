// A particle effect owned by an actor: its file name, the bone or model tag it
// follows, and the running instance.
#pragma once

#include "core/dirmat.h"

class CActor;
class CStrList;
class String;

// The angles that mean "use the owner's own orientation".
extern const CEulerAngles azero;

struct FxData {
    const char* effectName; // a literal, not owned
    const char* attachName; // bone or tag of the owner's skinned model; may be null; not owned
    int effectHandle = 0;   // 0 while no instance runs
    int boneIndex = -1;     // the attach name's bone, -1 until resolved

    FxData(const char* effect, const char* attach) : effectName(effect), attachName(attach) {}
    // A running effect is released and finishes by itself.
    ~FxData() { Kill(false); }
    FxData(const FxData&) = delete;
    FxData& operator=(const FxData&) = delete;

    bool Cache(String& error, CStrList& warnings);
    // The same at a set-up that goes on without the effect: a missing or
    // damaged file is named in the warnings.
    bool Cache(CStrList& warnings);
    // Restarts the effect; with an owner it follows the attach name's bone
    // (boneIndex -1) or model tag (any other value).
    void Start(CActor* owner, int boneIndex);
    // Restarts the effect, following nothing: the owner places it with Process.
    void Start(const CVector& position, const CEulerAngles& orientation);
    void Attach(CActor* owner);
    void Process(CActor* owner, const CEulerAngles& orientation, const CVector& position,
                 bool keepGivenComponents);
    void Kill(bool immediately);
    bool IsActive() const;
};
