// Streaming cinematics: pre-baked camera and actor animation read frame by
// frame from ".cinemat" files while it plays, their cache of 64, the per-frame
// entry points the game calls and the script functions that drive them.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "core/qearray.h"
#include "entity/entity_ref.h"

class CActor;
class CInStream;
class CInStreamFileAsync;
class CDeformableModelInstance;
class CBreaker;

// The folder of the ".cinemat" files.
inline constexpr const char kCinematDirectory[] = "cinemats";
// The read-ahead buffer of one cued cinematic, at most (smaller files take
// their own size).
constexpr int kStreamingCinematInputBufferSize = 51200;

class CStreamingCinemat {
public:
    enum EState : int32_t { eIdle = 0, eCued = 1, ePlaying = 2 };

    static constexpr int kNewestVersion = 10;
    static constexpr int kOldestVersion = 8;
    static constexpr int kNameSize = 64;
    static constexpr int kRoomMaskSize = 64; // one bit per room, 512 rooms at most
    static constexpr int kErrorSize = 256;   // every error buffer holds at least this

    // One placement as stored: position in feet, then pitch, heading and bank
    // in units of pi/32767 radians.
    struct STransform {
        float x, y, z;
        int16_t pitch, heading, bank;
        uint16_t padding;

        CVector position() const { return CVector(x, y, z); }
        CEulerAngles angles() const;
    };
    static_assert(sizeof(STransform) == 20);

    // A bone a skinned element poses.
    struct SPart {
        int32_t boneId;
        int32_t boneIndex; // a cache into the skeleton's bones
        STransform transform;
    };

    class CElement {
    public:
        enum EType : int32_t { eCamera = 1, eSkinnedActor = 2, eBreaker = 4, eRigidActor = 5 };

        // Reads the element's name and parts and resolves the name to an
        // actor, a breaker or the camera; false with a message otherwise.
        bool loadHeaderBinary(CInStream& in, char* error);
        // Places what the element drives from its transforms of this frame.
        void apply(const CVector& scale, const CVector& offset, float fraction);
        // The model instance posed: the element's own, else the actor's.
        CDeformableModelInstance* getDFMInstance();

        int32_t type = 0;
        int32_t unused1 = 0;
        int32_t frameDataSize = 0; // bytes of the element in a frame record
        TEntityRef<CActor> actor;  // null once the actor is deleted mid-cinematic
        CDeformableModelInstance* modelInstance = nullptr;
        int32_t unused2 = 0;
        CBreaker* breaker = nullptr;
        Array<SPart> parts{0, 0, 0x7FFFFFFF};
        STransform current{};
        STransform next{};

    private:
        void applySkinned(const CVector& scale, const CVector& offset);
    };

    CStreamingCinemat();
    ~CStreamingCinemat();
    CStreamingCinemat(const CStreamingCinemat&) = delete;
    CStreamingCinemat& operator=(const CStreamingCinemat&) = delete;

    // Stops it and forgets its header.
    void freeMemory();
    // Reads the header of "<base name>.cinemat" in kCinematDirectory.
    bool load(const char* name, char* error);
    // Reads a header from the stream; a non-null name is taken first.
    bool loadHeader(CInStream& in, char* error, const char* name);

    // Opens the file for read-ahead at the time; missing, compressed or
    // unopenable files are fatal.
    void cue(float time);
    void play();
    // Advances the cursor; at the end of the frames it stops.
    void process(float dt);
    // Reads this frame and the next and places the camera and actors.
    void apply();
    void stop();
    void seek(float time);
    // 1 ready, 0 data not read yet, -1 not playable; a reason on 0 and -1.
    int isReadyToPlay(char* error);
    int getCurrentFrameNumber() const;
    float getDuration() const;

    // The loader of "_cin" package chunks: a cinematic's header.
    static void packageHandler__cin(int tag, const char* name, CInStream& in);

    char name[kNameSize] = {};
    int32_t version = kNewestVersion;
    int32_t frameCount = 0;
    float frameRate = 0.0f;
    int32_t frameSize = 0;
    int32_t headerSize = 0;
    float time = 0.0f;
    int32_t cueTime = 0; // engine ticks of the last cue
    int32_t state = eIdle;
    // Recorded with the frames; nothing places by them.
    CVector vectorA{0, 0, 0}, vectorB{0, 0, 0}, nextVectorA{0, 0, 0}, nextVectorB{0, 0, 0};
    float fieldOfView = -1.0f;
    float savedFieldOfView = -1.0f;
    Array<CElement> elements{0, 0, 0x7FFFFFFF};
    uint8_t roomMask[kRoomMaskSize] = {};
    CInStreamFileAsync* stream = nullptr;
    uint32_t streamBuffer = 0; // block of streamBufferHeap, 0 for none

private:
    void applyRoomMask() const;
    bool readFrame(CInStream& in, bool isNext);
};

// Swaps the floats and angles of a transform between byte orders (the padding
// stays).
void SwapBytes(CStreamingCinemat::STransform& t);

// --- the cache and the game's entry points -----------------------------------

constexpr int kMaxStreamingCinemats = 64;
extern CStreamingCinemat* gStreamingCinematList[kMaxStreamingCinemats];
extern int gStreamingCinematCount;

// The cached cinematic of that name, or a new one loaded and cached; null with
// a message when the cache is full or the load fails.
CStreamingCinemat* getStreamingCinemat(const char* name, char* error);
// The first cached cinematic of that name (without regard to case), or null.
CStreamingCinemat* findStreamingCinemat(const char* name);
// Deletes (and so stops) every cached cinematic.
void resetStreamingCinematCache();
// Every frame, in this order: advance, then apply, the playing cinematics.
void processStreamingCinemats(float dt);
void applyStreamingCinemats();
// Stops every cinematic that is not idle.
void stopStreamingCinemats();

// The script functions; failures fail the calling script thread.
void cacheStreamingCinemat(const char* cinematName);
void cueStreamingCinemat(const char* cinematName, float initialCursorPos);
void playStreamingCinemat(const char* cinematName);
void stopStreamingCinemat(const char* cinematName);
bool isStreamingCinematPlaying(const char* cinematName);
float streamingCinematGetFrame(const char* cinematName);
float streamingCinematGetDuration(const char* cinematName);
void restartStreamingCinemat(const char* cinematName);

class CRemoteHeap;

// Owns the one buffer every cued cinematic's read-ahead stream reads into.
class CStreamBufferDynamic {
public:
    static constexpr int kSize = 102400;
    ~CStreamBufferDynamic() { release(); }
    void allocate(); // fatal "Out of memory" when the heap has no room
    void release();
    uint8_t* streamBuffer = nullptr;
};
extern CStreamBufferDynamic streamBufferDynamic;
extern CRemoteHeap streamBufferHeap;

class CinematGlobals {
public:
    // Sets up the stream buffer and its heap and binds the script functions.
    static void initClass();
    static void initClass_IMPL();
};
