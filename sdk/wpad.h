// WPAD: the Wii Remotes' low-level library: connection and device probes,
// disconnection, the rumble motor and the allocator WPAD takes its memory from.
#pragma once

#include "sdk/sdk_types.h"

constexpr s32 WPAD_MAX_CONTROLLERS = 4;

// Results of the probe and of reads.
constexpr s32 WPAD_ERR_NONE = 0;
constexpr s32 WPAD_ERR_NO_CONTROLLER = -1;
constexpr s32 WPAD_ERR_BUSY = -2;
constexpr s32 WPAD_ERR_TRANSFER = -3;
constexpr s32 WPAD_ERR_INVALID = -4;
constexpr s32 WPAD_ERR_CORRUPTED = -7;

// Device types the probe reports.
constexpr u32 WPAD_DEV_CORE = 0;      // a Remote alone
constexpr u32 WPAD_DEV_FREESTYLE = 1; // a Remote with a Nunchuk
constexpr u32 WPAD_DEV_CLASSIC = 2;   // a Remote with a classic controller
constexpr u32 WPAD_DEV_FUTURE = 251;  // an extension this library does not know
constexpr u32 WPAD_DEV_NOT_SUPPORTED = 252;
constexpr u32 WPAD_DEV_NOT_FOUND = 253; // connected, the extension not yet identified
constexpr u32 WPAD_DEV_UNKNOWN = 255;

// Button bits of a Remote (and of its Nunchuk's Z and C).
constexpr u32 WPAD_BUTTON_LEFT = 0x0001;
constexpr u32 WPAD_BUTTON_RIGHT = 0x0002;
constexpr u32 WPAD_BUTTON_DOWN = 0x0004;
constexpr u32 WPAD_BUTTON_UP = 0x0008;
constexpr u32 WPAD_BUTTON_PLUS = 0x0010;
constexpr u32 WPAD_BUTTON_2 = 0x0100;
constexpr u32 WPAD_BUTTON_1 = 0x0200;
constexpr u32 WPAD_BUTTON_B = 0x0400;
constexpr u32 WPAD_BUTTON_A = 0x0800;
constexpr u32 WPAD_BUTTON_MINUS = 0x1000;
constexpr u32 WPAD_BUTTON_Z = 0x2000;
constexpr u32 WPAD_BUTTON_C = 0x4000;
constexpr u32 WPAD_BUTTON_HOME = 0x8000;

// Motor commands.
constexpr u32 WPAD_MOTOR_STOP = 0;
constexpr u32 WPAD_MOTOR_RUMBLE = 1;

using WPADAlloc = void* (*)(u32 size);
using WPADFree = u8 (*)(void* block);

// The allocator must be registered before WPADInit, which takes its work
// memory from it.
void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free);
void WPADInit();
// Connection result of a channel (WPAD_ERR_*), and its device type.
s32 WPADProbe(s32 chan, u32* type);
void WPADDisconnect(s32 chan);
void WPADControlMotor(s32 chan, u32 command);

// Speaker commands.
constexpr u32 WPAD_SPEAKER_OFF = 0;
constexpr u32 WPAD_SPEAKER_ON = 1;
constexpr u32 WPAD_SPEAKER_MUTE = 2;
constexpr u32 WPAD_SPEAKER_UNMUTE = 3;
constexpr u32 WPAD_SPEAKER_PLAY = 4;

// Completion of a speaker command: the channel and WPAD_ERR_NONE or a failure.
using WPADCallback = void (*)(s32 chan, s32 result);

// Sends a speaker command; it completes later on the timeline, calling the
// callback (when given) at interrupt level. WPAD_ERR_NONE when accepted.
s32 WPADControlSpeaker(s32 chan, u32 command, WPADCallback callback);
// True from a completed "on" until an "off".
BOOL WPADIsSpeakerEnabled(s32 chan);
// True when the Remote can take a packet of speaker data now.
BOOL WPADCanSendStreamData(s32 chan);
// Sends a packet of encoded speaker data (at most 20 bytes).
s32 WPADSendStreamData(s32 chan, const void* data, u32 length);
