// AXART: each audio frame, every added sound's articulators become its voice's
// gains and step. Levels: the attenuations of the volume and fader
// articulators add up (tenths of a decibel; -904 and below is silence) and give
// the amplitude 10^(tenths / 200). A 3-D articulator scales by 1 - distance and
// pans by the horizontal angle: with p = sin(angle) (positive to the right),
// the left channel takes min(1, 1 - p) and the right min(1, 1 + p), so a sound
// straight ahead plays at full level on both, as a non-spatial one does. The
// fader acts on the main output only. The pitch gives the step
// 2^(cents / 1200) * rate / 32,000 in 16.16 fixed point.

#include "sdk/axart.h"
#include "sdk/host.h"
#include "sdk/host_audio.h"
#include "sdk/host_cpu.h"

#include <cmath>

namespace {

bool sInitialized;
AXART_SOUND* sSounds; // the service list
f32 sDopplerScale = 1.0f;
f32 sDistanceScale = 1.0f;

constexpr s32 kSilence = -904; // tenths of a decibel

// 0x8000 times the amplitude of an attenuation, or 0 for silence.
s32 gainOf(s32 tenths) {
    if (tenths <= kSilence) return 0;
    return static_cast<s32>(std::lround(std::pow(10.0, tenths / 200.0) * 32768.0));
}

s32 scaled(s32 gain, double factor) {
    return static_cast<s32>(std::lround(gain * factor));
}

void service(AXART_SOUND& sound) {
    AXVPB* v = sound.axvpb;
    if (!v) return;
    s32 tenths = 0, fader = 0, cents = 0;
    const AXART_3D* placement = nullptr;
    const AXART_RMT* remote = nullptr;
    for (AXART_ART* a = sound.articulators; a; a = a->next) {
        switch (a->type) {
        case AXART_TYPE_VOLUME:
            tenths += reinterpret_cast<AXART_VOLUME*>(a)->attenuation >> 16;
            break;
        case AXART_TYPE_PITCH:
            cents += reinterpret_cast<AXART_PITCH*>(a)->cents >> 16;
            break;
        case AXART_TYPE_3D: {
            auto* art = reinterpret_cast<AXART_3D*>(a);
            if (art->update) {
                art->appliedHAngle = art->hAngle;
                art->appliedDist = art->dist;
                art->update = 0;
            }
            placement = art;
            break;
        }
        case AXART_TYPE_RMT:
            remote = reinterpret_cast<AXART_RMT*>(a);
            break;
        case AXART_TYPE_FADER:
            fader += reinterpret_cast<AXART_FADER*>(a)->attenuation >> 16;
            break;
        default:
            break;
        }
    }
    const s32 level = gainOf(tenths);
    double left = 1.0, right = 1.0, distance = 1.0;
    if (placement) {
        const double d = placement->appliedDist;
        distance = d <= 0 ? 1.0 : d >= 1 ? 0.0 : 1.0 - d;
        double p = std::sin(static_cast<double>(placement->appliedHAngle));
        p = p < -1 ? -1 : p > 1 ? 1 : p;
        left = p > 0 ? 1.0 - p : 1.0;
        right = p < 0 ? 1.0 + p : 1.0;
    }
    const s32 main = fader <= kSilence ? 0 : gainOf(tenths + fader);
    v->gainLeft = scaled(main, left * distance);
    v->gainRight = scaled(main, right * distance);
    const u16 mix[4] = {v->rmtMix.vMain0, v->rmtMix.vMain1, v->rmtMix.vMain2, v->rmtMix.vMain3};
    for (int k = 0; k < 4; ++k) {
        s32 g = scaled(level, distance * mix[k] / 32768.0);
        if (remote) g = static_cast<s32>((s64{g} * gainOf(remote->attenuation[k] >> 16)) >> 15);
        v->gainRemote[k] = g;
    }
    if (cents < -7200) cents = -7200;
    if (cents > 7200) cents = 7200;
    const double step = std::pow(2.0, cents / 1200.0) * sound.sampleRate / AX_SAMPLE_RATE * 65536.0;
    v->step = step < 1 ? 1 : step > 0x400000 ? 0x400000 : static_cast<u32>(std::lround(step));
}

} // namespace

void AXARTInit() {
    host::boundary();
    sInitialized = true;
    sSounds = nullptr;
    host::logEvent("axart", "init");
}

void AXARTQuit() {
    host::boundary();
    if (!sInitialized) return;
    sInitialized = false;
    sSounds = nullptr;
    host::logEvent("axart", "quit");
}

void AXARTServiceSounds() {
    for (AXART_SOUND* s = sSounds; s; s = s->next) service(*s);
}

void AXARTInitSound(AXART_SOUND* sound, AXVPB* voice, u32 sampleRate) {
    *sound = AXART_SOUND{};
    sound->axvpb = voice;
    sound->sampleRate = sampleRate;
}

void AXARTAddArticulator(AXART_SOUND* sound, AXART_ART* articulator) {
    articulator->next = nullptr;
    AXART_ART** at = &sound->articulators;
    while (*at) at = &(*at)->next;
    *at = articulator;
}

void AXARTAddSound(AXART_SOUND* sound) {
    for (AXART_SOUND* s = sSounds; s; s = s->next)
        if (s == sound) return;
    sound->prev = nullptr;
    sound->next = sSounds;
    if (sSounds) sSounds->prev = sound;
    sSounds = sound;
    service(*sound); // the voice's first samples already take its levels
}

void AXARTRemoveSound(AXART_SOUND* sound) {
    for (AXART_SOUND* s = sSounds; s; s = s->next) {
        if (s != sound) continue;
        if (s->prev)
            s->prev->next = s->next;
        else
            sSounds = s->next;
        if (s->next) s->next->prev = s->prev;
        s->next = s->prev = nullptr;
        return;
    }
}

void AXARTInitArtVolume(AXART_VOLUME* a) {
    *a = AXART_VOLUME{};
    a->art.type = AXART_TYPE_VOLUME;
}

void AXARTInitArtPitch(AXART_PITCH* a) {
    *a = AXART_PITCH{};
    a->art.type = AXART_TYPE_PITCH;
}

void AXARTInitArt3D(AXART_3D* a) {
    *a = AXART_3D{};
    a->art.type = AXART_TYPE_3D;
}

void AXARTInitArtRmt(AXART_RMT* a) {
    *a = AXART_RMT{};
    a->art.type = AXART_TYPE_RMT;
}

void AXARTInitArtFader(AXART_FADER* a) {
    *a = AXART_FADER{};
    a->art.type = AXART_TYPE_FADER;
}

void AXARTSet3DDopplerScale(f32 scale) {
    sDopplerScale = scale;
}

void AXARTSet3DDistanceScale(f32 scale) {
    sDistanceScale = scale;
}

f32 AXARTGet3DDopplerScale() {
    return sDopplerScale;
}

f32 AXARTGet3DDistanceScale() {
    return sDistanceScale;
}

namespace host {

bool axartInitialized() {
    return sInitialized;
}

} // namespace host
