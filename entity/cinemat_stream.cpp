// Streaming cinematics: reading ".cinemat" headers, streaming their frames
// while they play, placing the camera and actors, and the cinematic cache.

#include "entity/cinemat_stream.h"

#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "animation/skeleton_modelinstance.h"
#include "core/dosio.h"
#include "core/file_path_manip.h"
#include "core/qelheap.h"
#include "platform/qestream_async.h"
#include "core/remheap.h"
#include "core/strutil.h"
#include "core/xform.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "game/gameview.h"
#include "platform/gcrun.h"
#include "platform/gtfo.h"
#include "world/portal.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// A stored 32767 is pi, half a turn, and a stored -32767 is minus pi.
constexpr float kAngleUnit = kPi / 32767.0f; // radians per stored angle step
// A stored 2048 gives 1.0, which apply() multiplies by 18 before handing it to the view.
constexpr float kFieldOfViewUnit = 1.0f / 2048.0f;
constexpr int kCameraFrameBytes = 68; // field of view, unused word, room mask
constexpr int kVectorPairBytes = 24;
// Transforms are read from the file directly into the struct, so its size is also the record size.
// Adding a member to STransform would change the file format.
constexpr int kTransformBytes = static_cast<int>(sizeof(CStreamingCinemat::STransform));
constexpr int kStreamBufferHeapBlocks = 128;
// An element name longer than this has lost its terminator.
constexpr int kMaxElementNameLength = 255;

// The first game view; the camera goes through its own placement.
CBaseView* mainView() {
    return gGameViewCount > 0 ? gGameViewList[0] : nullptr;
}

// A header stream that counts the bytes taken from it, so that the header
// size is known whatever kind of stream the header comes from.
class CCountingInStream : public CInStream {
public:
    explicit CCountingInStream(CInStream& s) : in(s) {}
    int close() override { return 1; }
    int getChar() override {
        // A negative result means no character was delivered, so it is not counted. peek() and
        // getCharAt() leave the count alone because they are not sequential reads.
        const int c = in.getChar();
        if (c >= 0) ++consumed;
        return c;
    }
    int getCharAt(int position) override { return in.getCharAt(position); }
    int peek() override { return in.peek(); }
    int read(void* buffer, int count) override {
        const int n = in.read(buffer, count);
        if (n > 0) consumed += n;
        return n;
    }
    int ok() override { return in.ok(); }
    int eof() override { return in.eof(); }

    int64_t consumed = 0;

private:
    CInStream& in;
};

// Exact reads of the little-endian fields of headers and frame records.
bool readBytes(CInStream& in, void* out, int count) {
    // A short read counts as a failure, so callers never go on with a half-filled field.
    return in.read(out, count) == count;
}
template <typename T>
bool readValue(CInStream& in, T* out) {
    return readBinary(in, out);
}
bool skipBytes(CInStream& in, int count) {
    // Reads and discards in pieces of at most 64 bytes, so it needs no seeking: 150 bytes go as
    // 64, 64 and 22. A count of 0 succeeds without touching the stream.
    uint8_t scratch[64];
    while (count > 0) {
        const int n = count < 64 ? count : 64;
        if (!readBytes(in, scratch, n)) return false;
        count -= n;
    }
    return true;
}

// Messages are cut to the buffer: a long name must not lose the error.
__attribute__((format(printf, 3, 4))) int formatText(char* out, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(out, static_cast<size_t>(size), format, args);
    va_end(args);
    return length;
}

} // namespace

CEulerAngles CStreamingCinemat::STransform::angles() const {
    return CEulerAngles(pitch * kAngleUnit, heading * kAngleUnit, bank * kAngleUnit);
}

void SwapBytes(CStreamingCinemat::STransform& t) {
    SwapBytes(t.x);
    SwapBytes(t.y);
    SwapBytes(t.z);
    SwapBytes(t.pitch);
    SwapBytes(t.heading);
    SwapBytes(t.bank);
}

// --- elements --------------------------------------------------------------------

bool CStreamingCinemat::CElement::loadHeaderBinary(CInStream& in, char* error) {
    char elementName[kMaxElementNameLength + 1];
    int length = 0;
    for (;;) {
        char c;
        if (!readBytes(in, &c, 1)) {
            formatText(error, kErrorSize, "An element name has no terminator");
            return false;
        }
        if (c == 0) break;
        // Tested after the terminator check, so a name of exactly 255 characters is still accepted
        // and its final zero fits the buffer.
        if (length == kMaxElementNameLength) {
            formatText(error, kErrorSize, "An element name is longer than %d characters",
                       kMaxElementNameLength);
            return false;
        }
        elementName[length++] = c;
    }
    elementName[length] = 0;
    // The name and its terminator together fill a multiple of four bytes. "camera" takes 7 bytes,
    // so 1 padding byte follows; a three-letter name takes 4 and needs none.
    const int padding = (4 - (length + 1) % 4) % 4;
    int32_t partCount;
    if (!skipBytes(in, padding) || !readValue(in, &partCount)) {
        formatText(error, kErrorSize, "The element %s runs past the end of the header", elementName);
        return false;
    }
    // Bytes of the element in a frame record must fit a 32-bit size.
    if (partCount < 0 || int64_t{kTransformBytes} * (int64_t{partCount} + 1) + kCameraFrameBytes > INT_MAX) {
        formatText(error, kErrorSize, "The element %s has %d parts", elementName, partCount);
        return false;
    }
    parts.n(0);
    for (int i = 0; i < partCount; ++i) {
        SPart part{};
        if (!readValue(in, &part.boneId) || !readValue(in, &part.boneIndex)) {
            formatText(error, kErrorSize, "The parts of %s run past the end of the header", elementName);
            return false;
        }
        parts.add(part);
    }

    CActor* found = gGameBase ? gGameBase->findActorByName(elementName) : nullptr;
    actor = found;
    // Actors take precedence, then breakers, then the camera. An actor or breaker that happens to
    // be called "camera" therefore hides the real camera.
    const int breakerIndex = found ? -1 : gPortalSet->findBreakerByName(elementName);
    if (found) {
        // The kind is fixed here, at load: an actor counts as skinned if it has a model instance
        // at this moment.
        type = found->getDFMInstancePtr() ? eSkinnedActor : eRigidActor;
    } else if (breakerIndex >= 0) {
        type = eBreaker;
        breaker = &gPortalSet->breakers[breakerIndex];
    } else if (__qel_stricmp(elementName, "camera") == 0) {
        type = eCamera;
    } else {
        formatText(error, kErrorSize, "Could not find actor/breaker for %s\n", elementName);
        return false;
    }
    // One transform for the element itself plus one per part, and the extra block for a camera.
    // readFrame() must consume exactly this many bytes, or the elements behind this one would be
    // read out of step.
    frameDataSize = kTransformBytes * (1 + partCount) + (type == eCamera ? kCameraFrameBytes : 0);
    return true;
}

CDeformableModelInstance* CStreamingCinemat::CElement::getDFMInstance() {
    // An instance set directly on the element wins over the actor's own one, which allows posing a
    // model without any actor.
    if (modelInstance) return modelInstance;
    CActor* a = actor;
    return a ? a->getDFMInstancePtr() : nullptr;
}

// Places the element for the current frame. Only the camera is blended towards the next frame by
// the fraction; actors take the current frame as it stands. Positions are scaled first and then
// moved by the offset.
void CStreamingCinemat::CElement::apply(const CVector& scale, const CVector& offset, float fraction) {
    const auto scaled = [&](const CVector& v) {
        return CVector(v.x * scale.x, v.y * scale.y, v.z * scale.z);
    };
    switch (type) {
    case eCamera: {
        const CVector a = current.position();
        const CVector position = scaled(a + (next.position() - a) * fraction) + offset;
        // Blending goes through quaternions because Euler angles wrap: halfway between 179 and
        // -179 degrees the plain average would be 0, facing the opposite way.
        const CQuat q = slerp(euler2quat_L2P(current.angles()), euler2quat_L2P(next.angles()), fraction);
        if (CBaseView* view = mainView()) view->applyStreamingCinemat(position, quat2euler_L2P(q));
        break;
    }
    case eRigidActor:
        if (CActor* a = actor) a->warpToEulerAngles(scaled(current.position()) + offset, current.angles());
        break;
    case eSkinnedActor:
        applySkinned(scale, offset);
        break;
    case eBreaker:
        // Breakers are recognised in the file and their data is read, but nothing is moved for
        // them.
        break;
    default:
        GTFO("Unknown streaming cinemat element type.");
    }
}

// Poses the skeleton from the part transforms and then moves the actor. The first part is taken as
// the root: its offset is subtracted from each bone and added to the actor's position instead.
// With the root at (0,0,40) and another part at (0,0,50), the bones get (0,0,0) and (0,0,10), and
// the actor is moved by (0,0,40) turned by its angles.
void CStreamingCinemat::CElement::applySkinned(const CVector& scale, const CVector& offset) {
    const auto scaled = [&](const CVector& v) {
        return CVector(v.x * scale.x, v.y * scale.y, v.z * scale.z);
    };
    const CVector position = scaled(current.position()) + offset;
    const CEulerAngles angles = current.angles();
    CVector root(0.0f, 0.0f, 0.0f);
    CDeformableModelInstance* instance = getDFMInstance();
    if (!instance) return;
    // Starting from the home pose gives bones without a part in the file a defined position
    // instead of last frame's.
    instance->poseToHome(nullptr);
    const CDeformableModel* model = instance->getModelPtr();
    const CSkeleton* skeleton = model ? model->getSkeletonPtrOrNull() : nullptr;
    if (!skeleton) GTFO("Can't get skeleton for DFM %s\n", instance->getModelName());
    for (int i = 0; i < parts.count; ++i) {
        SPart& part = parts[i];
        int bone = part.boneIndex;
        // The stored index is just a hint, trusted when the bone there has the expected name hash.
        // Otherwise the bone is searched by hash and the index corrected, so later frames find it
        // directly. A part whose bone the skeleton lacks is skipped.
        if (bone < 0 || bone >= skeleton->getBoneCount() ||
            static_cast<int32_t>(skeleton->bones[bone].nameHash) != part.boneId) {
            bone = skeleton->findBoneByNameHash(part.boneId, nullptr);
            if (bone < 0) continue;
            part.boneIndex = bone;
        }
        const CVector partPosition = scaled(part.transform.position());
        if (i == 0) root = partPosition;
        instance->setBoneOrgInBodySpace(bone, partPosition - root);
        instance->setBoneOrientInBodySpace(bone, euler2quat_L2P(part.transform.angles()));
    }
    CActor* a = actor;
    // With no actor there is only a model to pose, and that is done by now.
    if (!a) return;
    CMatrix turn;
    turn.genMatrix(angles);
    // The root offset is in body space, so it is turned by the actor's angles before it is added
    // to the world position.
    a->warpToEulerAngles(position + turn.xformB2I(root), angles);
}

// --- the cinematic -----------------------------------------------------------------

CStreamingCinemat::CStreamingCinemat() = default;

CStreamingCinemat::~CStreamingCinemat() {
    freeMemory();
}

void CStreamingCinemat::freeMemory() {
    // Must come first: stop() still walks the elements to release their actors and closes the
    // stream. The fields are reset after it.
    stop();
    elements.freeMemory();
    frameCount = frameSize = headerSize = 0;
    frameRate = 0.0f;
    savedFieldOfView = 0.0f;
    std::memset(roomMask, 0, sizeof roomMask);
}

bool CStreamingCinemat::load(const char* fileName, char* error) {
    char base[kFilePathSize];
    // Directory and extension are dropped and ".cinemat" is appended, so "some/dir/intro.xyz" is
    // opened as "intro.cinemat" in the cinematic directory.
    splitFilename(fileName, nullptr, nullptr, base, nullptr);
    char fullName[kNameSize];
    if (formatText(fullName, kNameSize, "%s.cinemat", base) >= kNameSize) {
        formatText(error, kErrorSize, "Could not load cinemat %s.  %s", fileName, "The name is too long");
        return false;
    }
    std::strcpy(name, fullName);
    CInStreamFile file;
    if (!file.open(kCinematDirectory, name, eFileModeBinary)) {
        formatText(error, kErrorSize, "Could not open cinemat file");
        return false;
    }
    // Null keeps the name set above. Just the header is read here; the frames are streamed from a
    // separate handle opened by cue().
    const bool ok = loadHeader(file, error, nullptr);
    file.close();
    return ok;
}

// Reads and checks everything before the first frame, then works out frameSize and headerSize, on
// which seeking depends. The stream may be a file or a package chunk. On failure the message is in
// error, and the object should be discarded, as both callers that keep a cache entry need a
// complete header.
bool CStreamingCinemat::loadHeader(CInStream& in, char* error, const char* newName) {
    if (newName) {
        std::strncpy(name, newName, kNameSize - 1);
        name[kNameSize - 1] = 0;
    }
    elements.n(0);
    char reason[kErrorSize];
    const auto fail = [&](const char* text) {
        formatText(error, kErrorSize, "Could not load cinemat %s.  %s", name, text);
        return false;
    };

    CCountingInStream reader(in);
    if (!readValue(reader, &version)) return fail("The header is cut short");
    if (version < kOldestVersion || version > kNewestVersion) {
        formatText(error, kErrorSize, "Old streaming cinemat %s is version %d (newest is %d)", name, version,
                   kNewestVersion);
        return false;
    }
    if (!readValue(reader, &frameCount) || !readValue(reader, &frameRate))
        return fail("The header is cut short");
    if (frameCount < 1) {
        formatText(reason, static_cast<int>(sizeof reason), "Bad frame count %d", frameCount);
        return fail(reason);
    }
    // Written as a negated range so that a NaN is refused too. Later code divides by the rate.
    if (!(frameRate > 0.0f && frameRate < 1.0e6f)) return fail("Bad frame rate");
    // Version 8 stores the two vectors once in the header; from version 9 on they come with each
    // frame and are counted in the frame size below.
    if (version == 8 && (!readValue(reader, &vectorA) || !readValue(reader, &vectorB)))
        return fail("The header is cut short");
    int32_t elementCount;
    if (!readBytes(reader, roomMask, kRoomMaskSize) || !readValue(reader, &elementCount))
        return fail("The header is cut short");
    if (elementCount < 0) {
        formatText(reason, static_cast<int>(sizeof reason), "Bad element count %d", elementCount);
        return fail(reason);
    }

    int64_t size = version >= 9 ? kVectorPairBytes : 0;
    for (int i = 0; i < elementCount; ++i) {
        CElement* element = elements.add();
        if (!element->loadHeaderBinary(reader, reason)) {
            elements.n(0);
            return fail(reason);
        }
        size += element->frameDataSize;
        // Stopping here keeps the sum small, and the check behind the loop turns the early exit
        // into a failure.
        if (size > INT_MAX) break;
    }
    // Every frame must lie where a 32-bit file offset reaches it.
    if (size > INT_MAX || reader.consumed + size * frameCount > INT_MAX) {
        elements.n(0);
        return fail("The frames are too large");
    }
    frameSize = static_cast<int32_t>(size);
    headerSize = static_cast<int32_t>(reader.consumed);
    return true;
}

float CStreamingCinemat::getDuration() const {
    // Time runs from the first frame to the last, so the intervals are counted: 31 frames at 30
    // per second last 1.0 second, and a single frame lasts 0.
    return static_cast<float>(frameCount - 1) / frameRate;
}

int CStreamingCinemat::getCurrentFrameNumber() const {
    const float f = dmath::floor(time * frameRate);
    // The negated test sends a NaN to frame 0 along with negative values.
    if (!(f >= 0.0f)) return 0;
    // Clamped while still a float, because converting a value beyond the int range is undefined.
    // At 30 frames per second, time 0.5 gives frame 15.
    if (f >= static_cast<float>(frameCount - 1)) return frameCount > 0 ? frameCount - 1 : 0;
    return static_cast<int>(f);
}

// Sets the time and moves the stream to the start of the matching frame record. Time is not
// limited at the upper end, but the frame number is, so a time past the end still lands on the
// last record. The offset fits an int because loadHeader() checked the total size.
void CStreamingCinemat::seek(float t) {
    time = t < 0.0f ? 0.0f : t;
    if (stream) stream->seek(headerSize + frameSize * getCurrentFrameNumber(), kSeekSet);
}

void CStreamingCinemat::process(float dt) {
    if (state != ePlaying) return;
    // The end is tested before advancing, so a step past the end still leaves the cinematic
    // playing on its last frame, and the following call stops it. With a duration of 1.0, time
    // 0.98 and a step of 0.03, time becomes 1.01 and the next call stops.
    if (time >= getDuration())
        stop();
    else
        seek(time + dt);
}

void CStreamingCinemat::applyRoomMask() const {
    Array<CRoom>& rooms = gPortalSet->rooms;
    // Bit k of byte i stands for room 8 * i + k, so room 10 is bit 2 of byte 1. Both loops also
    // end at the level's room count. A zero byte leaves the flags of its rooms as they were.
    for (int i = 0; i < kRoomMaskSize && 8 * i < rooms.count; ++i) {
        if (roomMask[i] == 0) continue;
        for (int k = 0; k < 8 && 8 * i + k < rooms.count; ++k)
            rooms[8 * i + k].cinematicVisible = (roomMask[i] >> k) & 1;
    }
}

// Opens the stream ahead of time so that data is already in memory when play() comes. Cueing again
// with an open stream only seeks. Missing, compressed or unopenable files are fatal.
void CStreamingCinemat::cue(float t) {
    state = eCued;
    if (!stream) {
        SFileInfo info;
        std::memset(&info, 0, sizeof info);
        info.setName(kCinematDirectory, name);
        // Lives until the end of this block, so it covers both the file lookup and the open below.
        std::optional<CSaveShouldNotHitDisk> allowDisk;
        if (gUseStagingArea) allowDisk.emplace();
        if (!getFileInfo(&info)) GTFO("Couldn't get file info when cueing up %s", name);
        // Frames are reached by computed byte offsets, which holds only for data stored as it is.
        if (info.compressionType != 0) GTFO("Streaming cinemats cannot be compressed");
        stream = new CInStreamFileAsync; // the engine heap's exhaustion is fatal
        // A file smaller than the usual buffer gets one of just its own size, to spare the small
        // shared heap.
        const int bufferSize = info.storedSize < kStreamingCinematInputBufferSize
                                   ? info.storedSize
                                   : kStreamingCinematInputBufferSize;
        streamBuffer = streamBufferHeap.allocMemory(bufferSize);
        // When the shared heap has no room, the stream is opened with a null buffer instead of
        // failing here.
        if (!stream->open(info, bufferSize, streamBuffer ? fromAddr32<void>(streamBuffer) : nullptr, 0))
            GTFO("Couldn't open file when cueing up %s", name);
    }
    // At this point the mask is normally the one from the header, so the rooms are marked before
    // the first frame is read.
    applyRoomMask();
    for (int i = 0; i < elements.count; ++i) {
        CActor* actor = elements[i].actor;
        if (actor && (actor->actorFlags & CActorBase::eFlagCinematic) && !actor->renderPrepared)
            actor->prepareRender(true);
    }
    // Positions the stream at the first frame wanted, so the read-ahead begins in the right place.
    seek(t);
    cueTime = getTime();
}

// Returns 1 when a whole frame is buffered, 0 when cued but the data is still on its way, and -1
// when playing is impossible. The error text is filled for 0 as well as for -1.
int CStreamingCinemat::isReadyToPlay(char* error) {
    if (state == eIdle || !stream) {
        formatText(error, kErrorSize, "The cinemat was never cued");
        return -1;
    }
    if (state == ePlaying) {
        formatText(error, kErrorSize, "The cinemat is already playing");
        return -1;
    }
    // Polled first so that the look-ahead takes finished reads into account.
    stream->poll();
    if (stream->getLookahead() >= frameSize) return 1;
    formatText(
        error, kErrorSize,
        "The data has not been read from disk yet.  You didn't cue the cinemat far enough in advance.");
    return 0;
}

void CStreamingCinemat::play() {
    char error[kErrorSize];
    // Only -1 prevents the start. With 0 the cinematic plays anyway, and apply() repeats the old
    // transforms until data arrives.
    if (isReadyToPlay(error) < 0) return;
    state = ePlaying;
    // Minus one marks "none yet": apply() leaves the view alone until a camera frame is read, and
    // stop() restores nothing if no camera was taken over.
    fieldOfView = savedFieldOfView = -1.0f;
    CBaseView* view = mainView();
    for (int i = 0; i < elements.count; ++i) {
        if (elements[i].type != CElement::eCamera) continue;
        if (view) {
            // Saved before the first apply() overwrites it, for stop() to put back.
            savedFieldOfView = view->fieldOfView;
            view->streamingCinematic = 1;
        }
        gPortalSet->cinematic = 1;
    }
    for (int i = 0; i < elements.count; ++i)
        if (elements[i].actor) elements[i].actor->beginCinematControl();
}

namespace {

// Reads one transform. One whose position lies outside the world (or is no
// number) is read past and dropped, the element keeping the one it had: a
// corrupt frame must not throw an actor or the camera out of the world.
bool readTransform(CInStream& in, CStreamingCinemat::STransform& out) {
    // Reading into a local first means a refused transform still consumes its bytes, so the
    // following fields stay aligned.
    CStreamingCinemat::STransform t;
    if (!readValue(in, &t)) return false;
    if (isValidPosition(t.position())) out = t;
    return true;
}

} // namespace

// Reads one frame record in file order: the vector pair from version 9 on, then for each element
// the camera block if it is one, its transform and its parts. For the next frame only the vectors
// and element transforms are kept, since nothing else is blended; the rest is skipped to reach the
// end of the record.
bool CStreamingCinemat::readFrame(CInStream& in, bool isNext) {
    if (version >= 9) {
        CVector& a = isNext ? nextVectorA : vectorA;
        CVector& b = isNext ? nextVectorB : vectorB;
        if (!readValue(in, &a) || !readValue(in, &b)) return false;
    }
    for (int i = 0; i < elements.count; ++i) {
        CElement& element = elements[i];
        if (element.type == CElement::eCamera) {
            if (isNext) {
                // Field of view and room mask must remain those of the current frame, so the next
                // frame's are passed over.
                if (!skipBytes(in, kCameraFrameBytes)) return false;
            } else {
                uint16_t fov, unused;
                if (!readValue(in, &fov) || !readValue(in, &unused) ||
                    !readBytes(in, roomMask, kRoomMaskSize))
                    return false;
                fieldOfView = fov * kFieldOfViewUnit;
            }
        }
        if (!readTransform(in, isNext ? element.next : element.current)) return false;
        if (isNext) {
            if (!skipBytes(in, kTransformBytes * element.parts.count)) return false;
        } else {
            for (int p = 0; p < element.parts.count; ++p)
                if (!readTransform(in, element.parts[p].transform)) return false;
        }
    }
    return true;
}

// Reads the frame at the stream position and its successor, then places everything. This advances
// the stream by up to two records, so process() must seek again before the next call; its seek()
// returns to the record for the new time.
void CStreamingCinemat::apply() {
    if (stream) {
        stream->poll();
        const int lookahead = stream->getLookahead();
        const int64_t framesEnd = headerSize + int64_t{frameSize} * frameCount;
        // Both records must be buffered before either is read. Otherwise nothing is read and the
        // previous transforms are applied again.
        if (lookahead >= 2 * frameSize) {
            readFrame(*stream, false);
            readFrame(*stream, true);
        } else if (lookahead >= frameSize && stream->tell() + int64_t{frameSize} >= framesEnd) {
            // The last record: it is its own successor.
            readFrame(*stream, false);
            nextVectorA = vectorA;
            nextVectorB = vectorB;
            for (int i = 0; i < elements.count; ++i) elements[i].next = elements[i].current;
        }
    }
    CBaseView* view = mainView();
    if (fieldOfView >= 0.0f && view) {
        view->fieldOfViewOverride = 1;
        view->fieldOfView = 18.0f * fieldOfView;
    }
    applyRoomMask();
    const float frames = time * frameRate;
    // How far time lies between two frames: 0.51 seconds at 30 per second is frame 15.3, so the
    // fraction is about 0.3.
    const float fraction = frames - dmath::floor(frames);
    const CVector one(1.0f, 1.0f, 1.0f), zero(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < elements.count; ++i) {
        CElement& element = elements[i];
        // Camera and breakers have no actor and are always applied. An actor is moved only while
        // it is flagged as cinematic, so one released during play is left alone.
        if (!element.actor || (element.actor->actorFlags & CActorBase::eFlagCinematic))
            element.apply(one, zero, fraction);
    }
    // A second pass, so that each callback runs when all elements already stand in their places
    // for this frame.
    for (int i = 0; i < elements.count; ++i) {
        CActor* actor = elements[i].actor;
        if (actor && (actor->actorFlags & CActorBase::eFlagCinematic)) actor->onCinematApplied();
    }
}

// Ends playback from any state and may be called repeatedly. View, rooms and actors are restored
// only if it was playing, since cueing does not take them over; stream and buffer are released in
// either case.
void CStreamingCinemat::stop() {
    if (state == ePlaying) {
        if (CBaseView* view = mainView()) {
            if (savedFieldOfView != -1.0f) view->fieldOfView = savedFieldOfView;
            view->fieldOfViewOverride = 0;
            view->streamingCinematic = 0;
        }
        gPortalSet->cinematic = 0;
        // All rooms are cleared, not just those in the current mask, because earlier frames may
        // have marked others.
        for (int i = 0; i < gPortalSet->rooms.count; ++i) gPortalSet->rooms[i].cinematicVisible = 0;
        for (int i = 0; i < elements.count; ++i) {
            CActor* actor = elements[i].actor;
            if (actor && (actor->actorFlags & CActorBase::eFlagCinematic)) actor->endCinematControl();
        }
    }
    time = 0.0f;
    state = eIdle;
    // The stream goes before its buffer, which it may still be reading into.
    if (stream) {
        stream->close();
        delete stream;
        stream = nullptr;
    }
    if (streamBuffer) {
        streamBufferHeap.freeMemory(streamBuffer);
        streamBuffer = 0;
    }
}

// --- the cache -----------------------------------------------------------------------

CStreamingCinemat* gStreamingCinematList[kMaxStreamingCinemats];
int gStreamingCinematCount = 0;
CStreamBufferDynamic streamBufferDynamic;
CRemoteHeap streamBufferHeap;

CStreamingCinemat* findStreamingCinemat(const char* name) {
    for (int i = 0; i < gStreamingCinematCount; ++i)
        if (__qel_stricmp(gStreamingCinematList[i]->name, name) == 0) return gStreamingCinematList[i];
    return nullptr;
}

CStreamingCinemat* getStreamingCinemat(const char* name, char* error) {
    if (CStreamingCinemat* cached = findStreamingCinemat(name)) return cached;
    if (gStreamingCinematCount >= kMaxStreamingCinemats) {
        formatText(error, CStreamingCinemat::kErrorSize, "Streaming cinemat cache full.  (Size is %d)",
                   gStreamingCinematCount);
        return nullptr;
    }
    CStreamingCinemat* cinemat = new CStreamingCinemat; // the engine heap's exhaustion is fatal
    if (!cinemat->load(name, error)) {
        // A cinematic that failed to load does not enter the cache, so a later request tries the
        // file again.
        delete cinemat;
        return nullptr;
    }
    gStreamingCinematList[gStreamingCinematCount++] = cinemat;
    return cinemat;
}

void resetStreamingCinematCache() {
    for (int i = 0; i < gStreamingCinematCount; ++i) {
        // The cache owns its entries. Deleting one that is still playing stops it first through
        // the destructor, which gives back camera and actors.
        delete gStreamingCinematList[i];
        gStreamingCinematList[i] = nullptr;
    }
    gStreamingCinematCount = 0;
}

void processStreamingCinemats(float dt) {
    for (int i = 0; i < gStreamingCinematCount; ++i)
        if (gStreamingCinematList[i]->state == CStreamingCinemat::ePlaying)
            gStreamingCinematList[i]->process(dt);
}

void applyStreamingCinemats() {
    for (int i = 0; i < gStreamingCinematCount; ++i)
        if (gStreamingCinematList[i]->state == CStreamingCinemat::ePlaying) gStreamingCinematList[i]->apply();
}

void stopStreamingCinemats() {
    // Cued ones are stopped as well, since they already hold a stream and a buffer.
    for (int i = 0; i < gStreamingCinematCount; ++i)
        if (gStreamingCinematList[i]->state != CStreamingCinemat::eIdle) gStreamingCinematList[i]->stop();
}

// Fills the cache from a package holding the header, so that no file needs to be opened until the
// cinematic is cued. A name already cached, or a full cache, is passed over silently before
// anything is read; a bad header is fatal.
void CStreamingCinemat::packageHandler__cin(int, const char* chunkName, CInStream& in) {
    char base[kFilePathSize];
    splitFilename(chunkName, nullptr, nullptr, base, nullptr);
    char fullName[kNameSize];
    formatText(fullName, static_cast<int>(sizeof fullName), "%s.cinemat", base);
    if (findStreamingCinemat(fullName) || gStreamingCinematCount >= kMaxStreamingCinemats) return;
    CStreamingCinemat* cinemat = new CStreamingCinemat;
    char error[kErrorSize];
    if (!cinemat->loadHeader(in, error, fullName)) GTFO("%s", error);
    gStreamingCinematList[gStreamingCinematCount++] = cinemat;
}

void CStreamBufferDynamic::allocate() {
    // Releasing first keeps repeated initialisation from leaking the previous block.
    release();
    streamBuffer = static_cast<uint8_t*>(ourMalloc(kSize));
    if (!streamBuffer) GTFO("Out of memory");
}

void CStreamBufferDynamic::release() {
    if (streamBuffer) ourFree(streamBuffer);
    streamBuffer = nullptr;
}

// --- script functions -------------------------------------------------------------------

namespace {

// Fails the calling script thread with the formatted message.
void scriptFailure(const char* format, const char* name, const char* detail) {
    char message[CStreamingCinemat::kErrorSize * 2];
    formatText(message, static_cast<int>(sizeof message), format, name, detail);
    VeskaVirtualMachine::nativeFunctionException(message, eProcessTickNativeException);
}

} // namespace

void cacheStreamingCinemat(const char* cinematName) {
    char error[CStreamingCinemat::kErrorSize] = {};
    if (!getStreamingCinemat(cinematName, error))
        scriptFailure("Can't cache cinemat '%s'.  %s", cinematName, error);
}

void cueStreamingCinemat(const char* cinematName, float initialCursorPos) {
    CStreamingCinemat* cinemat = findStreamingCinemat(cinematName);
    if (!cinemat) {
        scriptFailure("Can't cue cinemat '%s'.  Cinemat wasn't cached.", cinematName, "");
        return;
    }
    // Both ends are allowed, so a cinematic may be cued at exactly its last frame.
    if (initialCursorPos < 0.0f || initialCursorPos > cinemat->getDuration()) {
        char message[CStreamingCinemat::kErrorSize * 2];
        formatText(message, static_cast<int>(sizeof message),
                   "Can't cue cinemat '%s' - initialCursorPos %g invalid.", cinematName,
                   static_cast<double>(initialCursorPos));
        VeskaVirtualMachine::nativeFunctionException(message, eProcessTickNativeException);
        return;
    }
    cinemat->cue(initialCursorPos);
}

void playStreamingCinemat(const char* cinematName) {
    CStreamingCinemat* cinemat = findStreamingCinemat(cinematName);
    if (!cinemat) {
        scriptFailure("Can't play cinemat '%s'.  Cinemat wasn't cached.", cinematName, "");
        return;
    }
    char error[CStreamingCinemat::kErrorSize] = {};
    // play() repeats this check and returns on -1, so calling it after the failure starts nothing.
    if (cinemat->isReadyToPlay(error) < 0) scriptFailure("Can't play cinemat '%s'.  %s.", cinematName, error);
    cinemat->play();
}

void stopStreamingCinemat(const char* cinematName) {
    constexpr float kStopMargin = 0.01f;
    CStreamingCinemat* cinemat = findStreamingCinemat(cinematName);
    if (!cinemat || cinemat->state != CStreamingCinemat::ePlaying) return;
    const float duration = cinemat->getDuration();
    // Jumps to just before the end instead of stopping at once, so the final frame is still
    // applied and process() ends it in the usual way. From a duration of 10 it goes to 9.99; a
    // step of 0.03 passes the end and the call after that stops. Closer than the margin, it is
    // left to run out.
    if (duration - cinemat->time > kStopMargin) cinemat->seek(duration - kStopMargin);
}

bool isStreamingCinematPlaying(const char* cinematName) {
    const CStreamingCinemat* cinemat = findStreamingCinemat(cinematName);
    return cinemat && cinemat->state == CStreamingCinemat::ePlaying;
}

float streamingCinematGetFrame(const char* cinematName) {
    const CStreamingCinemat* cinemat = findStreamingCinemat(cinematName);
    // An uncached name gives 0, which a script cannot tell from the first frame.
    return cinemat ? static_cast<float>(cinemat->getCurrentFrameNumber()) : 0.0f;
}

float streamingCinematGetDuration(const char* cinematName) {
    const CStreamingCinemat* cinemat = findStreamingCinemat(cinematName);
    return cinemat ? cinemat->getDuration() : 0.0f;
}

void restartStreamingCinemat(const char* cinematName) {
    // Only the position changes, not the state: a playing cinematic goes on from the start, while
    // an idle one stays idle.
    if (CStreamingCinemat* cinemat = findStreamingCinemat(cinematName)) cinemat->seek(0.0f);
}

namespace {

const char* nameArgument(VeskaArgs& args) {
    const char* name = args.getString().c_str();
    // Turns a null string into an empty one, because the name is compared and formatted further
    // on.
    return name ? name : "";
}

void CinematGlobals_cacheStreamingCinemat_proxy(void* block) {
    VeskaArgs args(block);
    cacheStreamingCinemat(nameArgument(args));
}

void CinematGlobals_cueStreamingCinemat_proxy(void* block) {
    VeskaArgs args(block);
    // Read in its own statement because arguments must be taken in declared order, and C++ does
    // not fix the order in which call arguments are evaluated.
    const char* name = nameArgument(args);
    cueStreamingCinemat(name, args.getFloat());
}

void CinematGlobals_playStreamingCinemat_proxy(void* block) {
    VeskaArgs args(block);
    playStreamingCinemat(nameArgument(args));
}

void CinematGlobals_stopStreamingCinemat_proxy(void* block) {
    VeskaArgs args(block);
    stopStreamingCinemat(nameArgument(args));
}

void CinematGlobals_isStreamingCinematPlaying_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    VeskaArgs::setBool(result, isStreamingCinematPlaying(nameArgument(args)));
}

void CinematGlobals_streamingCinematGetFrame_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    VeskaArgs::setFloat(result, streamingCinematGetFrame(nameArgument(args)));
}

void CinematGlobals_streamingCinematGetDuration_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    VeskaArgs::setFloat(result, streamingCinematGetDuration(nameArgument(args)));
}

void CinematGlobals_restartStreamingCinemat_proxy(void* block) {
    VeskaArgs args(block);
    restartStreamingCinemat(nameArgument(args));
}

} // namespace

void CinematGlobals::initClass() {
    // The block must exist before the heap is set up over it. The heap is killed first so that it
    // can be initialised again when this runs more than once.
    streamBufferDynamic.allocate();
    streamBufferHeap.kill();
    streamBufferHeap.init(toAddr32(streamBufferDynamic.streamBuffer), CStreamBufferDynamic::kSize, 1,
                          kStreamBufferHeapBlocks);
    initClass_IMPL();
}

void CinematGlobals::initClass_IMPL() {
    using VM = VeskaVirtualMachine;
    VM::exportNativeFunction(nullptr, "void cacheStreamingCinemat(string cinematName)",
                             CinematGlobals_cacheStreamingCinemat_proxy);
    // The signature gives the cursor position a default, so scripts may cue by name alone and
    // start at time 0.
    VM::exportNativeFunction(nullptr,
                             "void cueStreamingCinemat(string cinematName, float initialCursorPos = 0.0)",
                             CinematGlobals_cueStreamingCinemat_proxy);
    VM::exportNativeFunction(nullptr, "void playStreamingCinemat(string cinematName)",
                             CinematGlobals_playStreamingCinemat_proxy);
    VM::exportNativeFunction(nullptr, "void stopStreamingCinemat(string cinematName)",
                             CinematGlobals_stopStreamingCinemat_proxy);
    VM::exportNativeFunction(nullptr, "bool isStreamingCinematPlaying(string cinematName)",
                             CinematGlobals_isStreamingCinematPlaying_proxy);
    VM::exportNativeFunction(nullptr, "float streamingCinematGetFrame(string cinematName)",
                             CinematGlobals_streamingCinematGetFrame_proxy);
    VM::exportNativeFunction(nullptr, "float streamingCinematGetDuration(string cinematName)",
                             CinematGlobals_streamingCinematGetDuration_proxy);
    VM::exportNativeFunction(nullptr, "void restartStreamingCinemat(string cinematName)",
                             CinematGlobals_restartStreamingCinemat_proxy);
}
