// Key-framed paths and the camera paths built on them.
//
// A CSplinePath holds its keys in body space in one engine-heap block of
// records of the concrete class's key size; setupPath joins them into cubic
// Hermite segments and builds a table from path time to fractional key (key
// index plus the parameter inside the key's segment), so that time runs at an
// even speed along each segment. A CCameraPathActor adds a focal length to
// every key and carries up to eight follower actors along the path.
#pragma once

#include <cstdint>

#include "core/qearray.h"
#include "core/qestring.h"
#include "core/spline.h"
#include "core/xform.h"
#include "entity/actor.h"
#include "entity/eventobj.h"

class CReader;
class CWriter;

class CSplinePath : public CActor {
public:
    // One key, in body space. Records are moved as bytes when the key block
    // grows: nothing in them points into the record itself.
    struct SSplineKey {
        CVector position{0.0f, 0.0f, 0.0f};
        CEulerAngles orientation{0.0f, 0.0f, 0.0f};
        CVector tanIn{0.0f, 0.0f, 0.0f};
        CVector tanOut{0.0f, 0.0f, 0.0f};
        float easeIn = 0.0f;
        float easeOut = 0.0f;
        float duration = 1.0f; // path time to the next key
        DynamicString keyName;
        int32_t tangentMode = 2;
        float startTime = 0.0f;                     // computed: the durations before it
        C3DCubicSpline segment{};                   // computed: from this key to the next
        CQuat rotation{1.0f, 0.0f, 0.0f, 0.0f};     // computed: of the orientation
        CQuat squadControl{1.0f, 0.0f, 0.0f, 0.0f}; // computed
        bool orientationFollowPath = false;
    };
    // What bEval reports besides the key. Resting on a single key, both key
    // pointers name it and both weights hold the time it rested at.
    struct SEvalResult {
        float time;
        float keyWeight;
        float nextKeyWeight;
        const SSplineKey* key;
        const SSplineKey* nextKey;
    };
    struct STimeEntry {
        float time;
        float fractionalKey;
    };

    static constexpr int kBasicKeySize = static_cast<int>(sizeof(SSplineKey));

    // A record size below the basic one is fatal.
    explicit CSplinePath(int keyRecordSize = kBasicKeySize);
    ~CSplinePath() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    int getMemorySizeInBytes() const override;
    bool writeText(CWriter& writer, String& error) override;
    bool readBlockText(const char* tag, CReader& reader, String& error) override;
    bool setup(String& error, CStrList& warnings) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    void basicDisplayListCallback(SDisplayListCallbackInfo* info, void* userData) override;

    // --- the path's own virtual operations, in slot order ---
    // The debug drawing: the path's line, and a cone at every key pointing
    // where the key faces. Nothing while the line colour has no alpha.
    virtual void renderEditor();
    virtual void initKey(void* record) const;
    virtual void killKey(void* record) const;
    virtual void setupPath();
    virtual bool readKeyProperty(int key, const char* tag, CReader& reader, String& error);
    virtual bool writeKey(int key, CWriter& writer, String& error);
    virtual bool shouldRender() const { return false; }
    // The colour of the key's marker in the debug drawing.
    virtual uint32_t getRenderKeyColor(int) const { return renderKeyColor; }

    static void initClass(CEntityClassTypeRegistry* registry);
    uint32_t getRenderLineColor() const { return renderLineColor; }

    int getKeyCount() const { return keyCount; }
    SSplineKey* getKey(int key);
    const SSplineKey* getKey(int key) const;
    const char* getKeyName(int key) const;
    // Grows with initKey, shrinks with killKey (last first); 0 also frees the
    // time table.
    void setKeyCount(int count);
    // Without regard to case; -1 when no key has the name (the script binding
    // raises its error then).
    int findKeyByName(const char* name) const;
    int findKeyByNameGraceful(const char* name) const { return findKeyByName(name); }
    float getKeyDuration(int key) const;
    // Takes effect at the next setupPath.
    void setKeyDuration(int key, float seconds);
    void setWKeyPos(int key, const CVector& worldPos);
    void setWKeyOrient(int key, const CEulerAngles& worldOrient);
    void getWKey(int key, SSplineKey& out) const;
    void keyB2W(SSplineKey& key) const;
    void warpKey(int key, CVector worldPos, CEulerAngles worldOrient);
    void warpKeyToActor(int key, CActor* actor);
    void updateBoundingBoxAndPosFromKeyData();
    // The segment that starts at the key; a bad index gives a segment at the origin.
    const C3DCubicSpline& getSplineFromKey(int key) const;
    // Body space; result may be null.
    void bEval(float time, SSplineKey* out, SEvalResult* result) const;
    bool readKey(int key, CReader& reader, String& error);
    float getKeyForTime(float time) const;
    float getTimeForKey(float fractionalKey) const;
    // World-space velocity by a difference over 0.05 s.
    CVector getVelocity(float time, bool forward) const;
    // The path time closest to a world point; with both outputs given, a
    // non-negative *key and *param start the search there.
    float findClosestTimeToPoint(const CVector& worldPoint, int* key, float* param) const;
    float getTotalTime() const;
    // The index of the key in force at path time t; -1 without keys.
    int getKeyInForce(float t) const;
    int getTimeTableCount() const { return timeTable.count; }
    const STimeEntry& getTimeEntry(int i) const { return timeTable[i]; }
    int getKeyRecordSize() const { return keyRecordSize; }

    static CEntityClassType registryEntry;
    static int fileVersion;

    uint32_t renderKeyColor = 0x6437FFFFu;  // ARGB of the key markers
    uint32_t renderLineColor = 0xC037FFFFu; // ARGB of the path's debug line
    float keyMarkerSize = 0.3f;             // length of a key's cone; none at 0 or below
    int32_t loopType = 0;                   // 0 hold the ends, 1 loop, 2 ping-pong
    int32_t orientInterpolation = 1;        // 0 linear, 1 spline, 2 slerp, 3 squad

protected:
    // A key as a record of the concrete class (no bounds check).
    SSplineKey& at(int key) { return *reinterpret_cast<SSplineKey*>(keyBlock + key * keyRecordSize); }
    const SSplineKey& at(int key) const {
        return *reinterpret_cast<const SSplineKey*>(keyBlock + key * keyRecordSize);
    }
    void copyKey(SSplineKey& out, int key) const;

private:
    void buildTimeTable();
    int samplesForKey(int key) const;

    int32_t keyCount = 0;
    uint8_t* keyBlock = nullptr;
    int32_t keyRecordSize;
    Array<STimeEntry> timeTable;
};

// A camera path's key: a spline key with the camera's focal length.
struct CameraPathSKey : CSplinePath::SSplineKey {
    float focalLength = 28.0f;
    float logFocalLength = 0.0f; // computed
};

class CCameraPathActor : public CSplinePath {
public:
    static constexpr int kMaxFollowers = 8;
    static constexpr int kFollowerPriority = 41;

    struct SFollower {
        float time;
        float speed;
        int32_t savedPriority;
    };

    CCameraPathActor();
    ~CCameraPathActor() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CCameraPathActor; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    int getDefaultProcessPriority() const override { return 40; }
    void attachActor(CActor* child) override;
    void detachNotify(CActor* child) override;
    void positionAttachedActors() override;
    void initKey(void* record) const override;
    void setupPath() override;
    bool readKeyProperty(int key, const char* tag, CReader& reader, String& error) override;
    bool writeKey(int key, CWriter& writer, String& error) override;
    bool shouldRender() const override { return false; }

    CameraPathSKey* getCameraKey(int key) { return static_cast<CameraPathSKey*>(getKey(key)); }
    using CSplinePath::bEval;
    void bEval(float t, CameraPathSKey* out) const;
    void wEval(float t, CameraPathSKey* out) const;
    // The camera the path holds at time t; any of the pointers may be null.
    void evalCamera(float t, CVector* pos, CEulerAngles* orient, float* focalLength) const;

    bool hasFollower(CActor* actor) const;
    void addFollower(CActor* actor);
    void removeFollower(CActor* actor);
    void setFollowerTime(CActor* actor, float time);
    float getFollowerTime(CActor* actor) const;
    void setFollowerSpeed(CActor* actor, float speed);
    float getFollowerSpeed(CActor* actor) const;
    void moveFollowerToStart(CActor* actor);
    void moveFollowerToEnd(CActor* actor);
    void moveFollowerToKey(CActor* actor, float key);
    void moveFollowerToPrevKey(CActor* actor);
    void moveFollowerToNextKey(CActor* actor);
    float getFollowerKey(CActor* actor) const;
    int getFollowerCount() const { return followerCount; }

    static CEntityClassType registryEntry;
    static int fileVersion;

    SFollower followers[kMaxFollowers] = {};
    int32_t followerCount = 0;
    CEventCommand onReachedStart{
        "void <actor>_onFollowerReachedStart(@CCameraPathActor thisPtr, @CActor followerPtr)", 8};
    CEventCommand onReachedEnd{
        "void <actor>_onFollowerReachedEnd(@CCameraPathActor thisPtr, @CActor followerPtr)", 8};

private:
    // The follower's table slot, or -1.
    int followerIndex(const CActor* actor) const;
    void callFollowerEvent(const CEventCommand& event, CActor* follower);
};
