// AXART: articulation of AX voices. A sound ties a voice to a list of
// articulators (volume, pitch, 3-D placement, Remote levels, fader) that the
// service call, run once per audio frame, turns into the voice's gains and step.
#pragma once

#include "sdk/ax.h"

// Articulator kinds.
constexpr u32 AXART_TYPE_VOLUME = 1;
constexpr u32 AXART_TYPE_PITCH = 2;
constexpr u32 AXART_TYPE_3D = 3;
constexpr u32 AXART_TYPE_RMT = 4;
constexpr u32 AXART_TYPE_FADER = 5;

// Every articulator starts with this header, which chains it into its sound.
struct AXART_ART {
    AXART_ART* next;
    u32 type;
};

// Attenuation in tenths of a decibel, shifted left by 16; -904 and below is
// silence.
struct AXART_VOLUME {
    AXART_ART art;
    s32 attenuation;
};

// Pitch in cents, shifted left by 16.
struct AXART_PITCH {
    AXART_ART art;
    s32 cents;
};

// Placement relative to the listener. The distance (0 near, 1 far) scales the
// level by 1 - distance; the horizontal angle pans. The closing speed and the
// vertical angle are kept as state. The values are taken when update is set.
struct AXART_3D {
    AXART_ART art;
    f32 hAngle;
    f32 vAngle;
    f32 dist;
    f32 closingSpeed;
    u32 update;
    // Taken at the last update.
    f32 appliedHAngle;
    f32 appliedDist;
};

// Attenuation of each Remote's output, in tenths of a decibel shifted by 16.
struct AXART_RMT {
    AXART_ART art;
    s32 attenuation[4];
};

// Attenuation of the main output only, in tenths of a decibel shifted by 16.
struct AXART_FADER {
    AXART_ART art;
    s32 attenuation;
};

struct AXART_SOUND {
    AXART_SOUND* next; // in the service list
    AXART_SOUND* prev;
    AXVPB* axvpb;
    u32 sampleRate;
    AXART_ART* articulators;
};

void AXARTInit();
void AXARTQuit();
// Applies every added sound's articulators to its voice (once per audio frame).
void AXARTServiceSounds();
void AXARTInitSound(AXART_SOUND* sound, AXVPB* voice, u32 sampleRate);
// Appends an articulator to the sound's list.
void AXARTAddArticulator(AXART_SOUND* sound, AXART_ART* articulator);
// Puts the sound into (takes it out of) the service list.
void AXARTAddSound(AXART_SOUND* sound);
void AXARTRemoveSound(AXART_SOUND* sound);

void AXARTInitArtVolume(AXART_VOLUME* articulator);
void AXARTInitArtPitch(AXART_PITCH* articulator);
void AXARTInitArt3D(AXART_3D* articulator);
void AXARTInitArtRmt(AXART_RMT* articulator);
void AXARTInitArtFader(AXART_FADER* articulator);

// Kept as state: no Doppler shift and no distance model of their own is mixed.
void AXARTSet3DDopplerScale(f32 scale);
void AXARTSet3DDistanceScale(f32 scale);
f32 AXARTGet3DDopplerScale();
f32 AXARTGet3DDistanceScale();
