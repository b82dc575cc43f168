// The loaded world: the set of a level. Rooms joined by doorways, static
// lights and lighting probes, the BSP over the rooms through which every world
// collision query goes, and the global lighting, fog and water settings, all
// read from one set file. One static set lives for the whole run and is
// refilled for every level.
#pragma once

#include <cstdint>

#include "core/box3d.h"
#include "core/qearray.h"
#include "render/light_info.h"
#include "render/mesh.h"
#include "world/portbrek.h"
#include "world/portbvt.h"

class CActor;
class CCollisionInfo;
class CFieldReader;
class CModelChunk;
class CLightingProbe;
struct SGen2SimpleLightContext;
class CInStream;
class CMaterial;
class COutStream;
class CPortalVisibility;
class CStrList;
class String;
struct SDamageInfo;
class CDisplayList;
struct SDisplayListCallbackInfo;

// An adjacency list heading rooms and doorways: room indices, or doorway
// indices with the top bit set.
struct SSceneGraphNode {
    static constexpr int kMaxEntries = 30;
    static constexpr uint32_t kDoorwayBit = 0x80000000u;

    // Appends unless already present; false when the list is full.
    bool addAdjNode(int entry);
    void clear() { count = 0; }

    int32_t count = 0;
    int32_t entries[kMaxEntries] = {};
};

// A texture whose data streams with a room: the texture handle (its file name
// the text at bytes 8 to 71) and its hardware format words.
struct SStreamingTexture {
    static constexpr int kHandleBytes = 72;
    static constexpr int kNameOffset = 8;
    static constexpr int kFormatWords = 7;
    static constexpr int kFileBytes = kHandleBytes + 4 * kFormatWords;

    const char* name() const { return reinterpret_cast<const char*>(handle + kNameOffset); }
    bool isPresent() const { return name()[0] != 0; }
    void clear();

    uint8_t handle[kHandleBytes] = {};
    uint32_t format[kFormatWords] = {};
};

struct SLightingProbePosAndIndex {
    CVector position;
    int32_t index;
};

// A drawn piece of a room: its mesh (or a shared brush mesh) and switches.
class CRenderPart {
public:
    static constexpr uint32_t kSwitchedOff = 0x1000;
    static constexpr uint32_t kBrushInstance = 0x20000;
    static constexpr uint32_t kSwitchable = 0x100000;
    static constexpr int kSkyLighting = 5;

    CMesh mesh; // header only; its data streams with the room
    uint32_t flags = 0;
    int32_t lightingKind = 0;
    int16_t materialIndex = 0;
    int16_t drawingRoom = -1;
    uint32_t nameHash = 0;
    CBoundingBox3D worldBox{{0, 0, 0}, {0, 0, 0}};
    int32_t brushInstance = -1;
    // Drawn under this transform when set: a breaker's piece lying as debris.
    const CXForm* instanceTransform = nullptr;
    // The next part of its render list in a lit pass.
    CRenderPart* next = nullptr;
    void* streamedData = nullptr; // the mesh data in the streaming heap, null when not there
    CLightingProbe* lightingProbe = nullptr;
    SGen2SimpleLightContext* lightContext = nullptr; // null until the part is first lit
};

// A named surface of a room: what its triangles are made of and whether
// queries see them.
class CCollisionPart {
public:
    // Flags bits.
    static constexpr uint32_t kSwitchedOff = 0x1000;
    static constexpr uint32_t kSwitchable = 0x100000;

    int32_t groundType = 0;
    uint32_t flags = 0;
    int32_t breaker = -1; // index of the breakable the part belongs to, -1 for none
    uint32_t nameHash = 0;
    CBoundingBox3D box{{0, 0, 0}, {0, 0, 0}};
};

// One room of the world.
struct CRoom {
    static constexpr int kNameSize = 64;
    static constexpr int kMaxProbeIndices = 64;
    static constexpr int kMaxAdjDoorways = 24;
    static constexpr int kMaxAdjRooms = 32;
    static constexpr int kMaxPVS = 200;
    static constexpr int kMaxLights = 128;

    CRoom() = default;
    ~CRoom() { freeMemory(); }
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Empty room: counts 0, no stream, every flag clear.
    void reset();
    void allocGeometryMemory(int renderParts, int collisionParts);
    void freeGeometryMemory();
    void freeMemory();
    // The part boxes in the world and the room's corner points.
    void computeBoundingBox();
    // Appends a doorway not yet listed; false when the list is full.
    bool addAdjDoorway(int doorway);
    void resetState();
    // Registers the light map's and the streamed textures' formats; their data
    // streams. False, with the messages in errors, when one fails.
    bool cache(CStrList& errors, CStrList& warnings);
    // Switches the switchable parts of that name on (flag 1) or off (0);
    // returns how many parts have the name.
    int enableParts(const char* partName, int flag);
    // Detaches the streamed data, takes its textures out of the graphics
    // memory and frees the heap block; busy, loaded and pinned are cleared.
    void freeStreamingGeometry();
    // True when the room streams nothing or its stream is in memory.
    bool isStreamingGeometryLoaded() const {
        return static_cast<int32_t>(streamSize) < 1 || streamedGeometryLoaded;
    }
    // The room's memory figures for the set's report.
    struct SStats {
        int renderPolys = 0;
        int renderBytes = 0; // streamed render-part data
        int staticBytes = 0;
        int collisionBytes = 0;
        int lightMapBytes = 0;
        int envMapBytes = 0;
        int streamedTextureBytes = 0;
        int streamedTotal() const { return renderBytes + lightMapBytes + envMapBytes + streamedTextureBytes; }
    };
    void getMemoryUsage(SStats* stats, int platform) const;
    int index() const;
    // The script class "CRoom" and its methods.
    static void initClass();
    static void initClass_IMPL();

    SSceneGraphNode node;
    int32_t numPoints = 0;
    CVector points[8];
    int32_t numCollisionParts = 0;
    CCollisionPart* collisionParts = nullptr;
    char name[kNameSize] = {};
    SStreamingTexture lightMap;
    int32_t numStreamedTextures = 0;
    SStreamingTexture* streamedTextures = nullptr;
    int32_t numProbeIndices = 0;
    int32_t probeIndices[kMaxProbeIndices] = {};
    SLightingProbePosAndIndex* probePositions = nullptr; // one per probe index, or null
    bool outdoor = false;
    bool noPortalCulling = false;
    bool queued = false;
    int32_t reverbType = 0; // the sound engine's master reverb while the room holds the camera
    uint32_t reserved = 0;
    int32_t skySetting = 0;
    int32_t numRenderParts = 0;
    CRenderPart* renderParts = nullptr;
    // The room's collision triangles. Its nodes name the room once it joins the
    // set tree, so the room table is not resized while a set tree stands.
    CBoundingVolumeTree bvt;
    CBoundingBox3D bounds; // the room's extent in world space
    float simulationDistance = 0;
    CVector simulationPoint{0, 0, 0};
    int32_t numAdjDoorways = 0;
    int32_t adjDoorways[kMaxAdjDoorways] = {};
    int32_t numAdjRooms = 0;
    int32_t adjRooms[kMaxAdjRooms] = {};
    int32_t numPVS = 0;
    int32_t pvs[kMaxPVS] = {};
    int32_t numLights = 0;
    int32_t lights[kMaxLights] = {};
    uint32_t streamOffset = 0xFFFFFFFFu; // negative as a signed word: nothing streams
    uint32_t streamSize = 0;             // padded to 32 bytes
    uint32_t streamBlock = 0;            // heap address of the stream; 0 while none
    int32_t busyFrames = 0;
    bool streamedGeometryLoaded = false;
    bool pinned = false;
    bool showsSky = false;
    // Set and cleared by a playing cinematic's room masks.
    uint8_t cinematicVisible = 0;
};

// A convex polygon joining two rooms.
struct SDoorway {
    static constexpr int kMaxPoints = 11;
    static constexpr int kFileBytes = 280;

    // The axis-aligned box of the points.
    void getBoundingBox(CBoundingBox3D* box) const;
    // Debug: a small cluster of pixels in the colour at every point that
    // projects onto the screen.
    void renderDebug(unsigned int colour) const;
    // Not degenerate when exactly one axis is thinner than half a foot.
    static bool isDegenerate(const CBoundingBox3D& box);
    bool isClosed() const { return closeA == closeB && closeA > 0; }

    SSceneGraphNode node;
    int32_t numPoints = 0;
    CVector points[kMaxPoints];
    uint32_t reserved = 0;
    int32_t roomA = -1, roomB = -1;
    int32_t closeA = 0, closeB = 0;
};

// A static light of the set: the renderer's light description and the rooms
// it reaches.
class CPortalLight {
public:
    static constexpr int kMaxRooms = 64;
    static constexpr int kTextureNameSize = 64;

    CPortalLight() { setDefaults(); }
    void setDefaults();
    // Each component clamped to [0, 1] and truncated to 0..255.
    void setColor(float r, float g, float b);
    CVector getColor() const;
    void setIntensity(float value);
    // The script class "CPortalLight" and its methods.
    static void initClass();
    static void initClass_IMPL();

    CBasicLightInfo info;
    uint32_t extraWord = 0; // read with the description; nothing uses it
    CVector extent{0, 0, 0};
    char thirdTexture[kTextureNameSize] = {}; // empty for none
    int32_t numRooms = 0;
    int32_t rooms[kMaxRooms] = {};
    bool enabled = true;
};

// A point that samples the set's light for dynamic objects.
class CLightingProbe {
public:
    static constexpr int kFileBytes = 236;
    static constexpr int kCubeFaceTexels = 16;

    CLightingProbe() { reset(); }
    void reset();
    bool hasTextures() const { return ambientCube.isPresent() && secondTexture.isPresent(); }
    // Registers the ambient cube's format; its data streams with a room.
    bool cache(CStrList& errors, CStrList& warnings);
    // The ambient cube's texel toward the direction; 0 when its data is not loaded.
    uint32_t sampleAmbient(CVector direction) const;

    CVector position{0, 0, 0};
    CEulerAngles orientation{0, 0, 0};
    CVector direction{0, -1, 0};
    SStreamingTexture ambientCube;
    SStreamingTexture secondTexture;
    const uint32_t* ambientData = nullptr; // six faces of 4 x 4 texels, when streamed in
};

// A placement of a shared brush mesh.
struct SHardwareBrushInstance {
    CVector position{0, 0, 0};
    CMatrix rotation; // applied row by row
    int32_t meshIndex = 0;
};

// A plane of the room BSP, or a leaf naming its room.
struct SBspNode {
    static constexpr int kFileBytes = 48;

    bool isLeaf() const { return front < 0; }

    CVector normal{0, 0, 0};
    float distance = 0;
    int16_t room = -1;
    int16_t front = -1;
    int16_t back = -1;
    CBoundingBox3D box{{0, 0, 0}, {0, 0, 0}};
    CActor* actors = nullptr; // first actor linked here; an actor unlinks itself as it is deleted
};

class CPortalSet {
public:
    static constexpr int kMaxRooms = 512;
    static constexpr int kMaxMaterials = 512;
    static constexpr int kNameSize = 64;
    static constexpr int kMaxActorRooms = 8;
    static constexpr uint32_t kFileVersion = 127;
    static constexpr uint32_t kNavVersion = 62;
    // Purposes of world queries that skip actors / may end early.
    static constexpr int kPurposeSight = 1;
    static constexpr int kPurposeNoActors = 3;
    static constexpr int kPurposeGround = 8;

    CPortalSet();

    // Start-up does nothing; shutdown unloads.
    void init() {}
    void kill() { unload(); }

    // --- loading ------------------------------------------------------------------------
    bool load(const char* name, String& error, CStrList& warnings);
    // Reads "sets\<name's base>.bst"; a reason of the file's reading names the
    // file, also where it stops the program.
    bool loadBst(const char* name, String& error);
    // The reading of an open set file. Returns false with the message; fatal is
    // set when the message is one that stops the program (a corrupt BSP or tree,
    // a bad navigation version, a room with too many doorways).
    bool loadBstFromStream(CInStream& in, String& error, bool& fatal);
    static bool loadVersionHeaderBinary(CInStream& in, String& error, int platform);
    static bool loadInitializationData(const char* name, int* heapBytes, bool* usesStreaming, String& error);
    // Joins the loaded rooms into the set tree and the broadphase; false, with
    // the reason, when the rooms cannot form a tree.
    bool finishedLoading(String& error);
    void unload();
    void resetState();
    // Every breaker back to intact, then every debris chunk stopped.
    void resetBreakers();
    bool cache(CStrList& errors, CStrList& warnings);
    // Caches the set's materials' textures: on a platform that streams room
    // textures, a stage in the material's streamed stage mask by its header
    // alone and the others whole (a failure is fatal); elsewhere each whole
    // material, its failure added to the errors.
    bool cacheMaterials(CStrList& errors);
    bool setupEvents(CStrList& warnings);
    // Prepares a loaded set for play: light queue, volumetric fog, counts,
    // water height, physics, sky rooms, sky box and every part's probe.
    bool initScene(String& error);
    // Ends the scene: fog, streaming and its heap, physics, debris, light queue.
    void killScene();
    int findRoomByName(const char* roomName) const;
    int findBreakerByName(const char* breakerName) const;
    bool getWaterEnable() const;
    bool shouldRenderGlobalWater() const;
    void getGlobalWaterColor(int* r, int* g, int* b) const;
    static bool platformStreamsRoomTextures(int platform);
    const char* getSetName() const { return setName; }
    const char* getSetIdentity() const { return setIdentity; }

    // --- room geometry streaming -------------------------------------------------------------
    // The largest room-plus-PVS stream need of any room.
    int calculateStreamingHeapSize() const;
    // Room r's stream size plus those of the rooms in its PVS.
    int getStreamedPVSSizeFromRoom(int r) const;
    // Creates the heap once, bytes plus 128 KB; true when done or nothing to do.
    bool initStreamingHeap(int bytes, String& error);
    // After a load: whether this set streams, the heap checked against its need.
    void checkStreamingHeap();
    void killStreamingHeap();
    // Frees every room's stream and restarts streaming, enabled or not.
    void resetStreamingGeometry(bool enable);
    // The per-frame pass: priorities, needed rooms, active lights, one read.
    void processStreamingGeometry();
    // Simulation distances through the room graph from the heroes' points.
    void resetSimDistances();
    void updateSimDistancesFromPoint(const CVector& point);

    // --- breakers and debris ------------------------------------------------------------
    static constexpr int kMaxChunks = 512;
    // The breaker block of the set file; every part reference checked against the rooms.
    bool readBreakers(CFieldReader& r, bool& fatal);
    // Each collision part learns the breaker that names it (-1 for none).
    void pointCollisionPartsToBreakers();
    bool cacheBreakers(CStrList& errors, CStrList& warnings);
    void createChunkFromBreaker(CBreaker* breaker, int part, SDamageInfo& info);
    void createChunkFromModel(CModelChunk* chunk, const CVector& position, const CEulerAngles& orientation,
                              const CVector& velocity, const CVector& size);
    // The next chunk of the pool, round robin; a piece still flying in it disappears.
    CChunkable* getNextChunk();
    void setupChunk(CChunkable* chunk, const CVector& size, const CVector& position,
                    const CEulerAngles& orientation, const CVector& velocity);
    void processChunks(float dt);
    // Stops every chunk and restarts the pool; before the breakers the chunks point at go.
    void resetChunks();

    // --- rooms and doorways ----------------------------------------------------------------
    void computeSceneGraph();
    void findRoomAdjacentDoorways();
    bool areRoomsAdjacent(int a, int b) const;
    // The set's memory: a line a room when perRoom, then the summary lines.
    void getMemoryUsageReport(COutStream& out, bool perRoom) const;
    // True when the rooms are the same or the second is in the first's PVS.
    bool canPossiblySeeRoomFromOtherRoom(int from, int to) const;

    // --- BSP and world queries ---------------------------------------------------------------
    void resetBsp();
    int findRoomForPoint(const CVector& point) const;
    int findRoomsForBoundingBox(const CBoundingBox3D& box, int* roomList, int max) const;
    bool collisionDetection(CCollisionInfo& query);
    void putActorIntoBsp(CActor* actor);
    int findActorsInVicinity(const CVector& p, float radius, CActor** out, int max,
                             const char* classExpression, unsigned int flagMask);
    int findActorsInVicinity(const CVector& p, float radius, CActor** out, int max, unsigned int flagMask,
                             bool (*accept)(CActor*));
    void notifyActorsGeometryChanged(const CVector& p, float radius);
    float findGroundHeight(float x, float y, float z);
    // True when an oriented box cannot be seen through the portals of the
    // visibility: off the screen, or only in rooms whose visible rectangles
    // its own rectangle misses. Without a BSP nothing is culled.
    bool cullOrientedBoxWithPortalVisibility(const CVector& centre, const CMatrix& orientation,
                                             const CVector& halfExtents, float margin,
                                             const CPortalVisibility* visibility) const;
    int getBspNodeCount() const { return bspNodes.count; }
    const SBspNode& getBspNode(int i) const { return bspNodes[i]; }
    int getBspRoot() const { return bspRoot; }

    // The frame's step: fog and ambient ramps, volumetric fog, water, the
    // global wind, the debris chunks, the sky box.
    void process(float dt);

    // --- render state: fog, ambient light, the moon, probes ----------------------------------
    // Negative colours and distances, and a negative maximum, keep their
    // targets; the maximum is at most 1. With no ramp time the values apply at once.
    void setFog(int r, int g, int b, float begin, float end, float max, float rampTime);
    void getFog(int* r, int* g, int* b, float* begin, float* end, float* max) const;
    void setAmbientLight(float r, float g, float b, float rampTime);
    // The moon's ambient for an outdoor room, the indoor ambient otherwise
    // (also for a room outside the table).
    void getAmbientForRoom(int room, float* r, float* g, float* b) const;
    void setMoonAmbient(float r, float g, float b);
    // Stored normalised; a zero vector keeps the previous direction.
    void setMoonDir(const CVector& dir);
    void setMoonColor(int r, int g, int b);
    void getMoonColor(int* r, int* g, int* b) const;
    bool isMoonActive() const { return moonColor[0] != 0 || moonColor[1] != 0 || moonColor[2] != 0; }
    // The moon as the renderer's directional light, far off along its
    // direction and as wide as the world.
    void getMoon(CBasicLightInfo& light) const;
    // Hands the current fog to the renderer, or fog so far away it never
    // shows when either switch is off.
    void applyFog() const;
    // The nearest usable probe of the room, else of its neighbours; null for
    // none or a room outside the table (-1 looks the room up).
    CLightingProbe* findLightingProbeForPoint(const CVector& point, int room);
    // Volumetric fog: at most 4000 points at random in the set's box, drifting
    // with the fog's velocity and wrapped into the box. Nothing draws them.
    static constexpr int kMaxVolFogPoints = 4000;
    void initVolFog();
    void processVolFog(float dt);
    void killVolFog();
    // Keeps the finished frame for the water's drawing; nothing without water.
    void saveBackBufferForWaterRender();
    // Refresh the camera room and the visible rooms for a point (null: the
    // renderer's view position) with the camera the renderer holds. The
    // integer is not used.
    CPortalVisibility* computeVis(const CVector* point);
    CPortalVisibility* computeVisibleRoomList(const CVector* point, int /*unused*/) {
        return computeVis(point);
    }

    // --- drawing (world/portal_display_list.cpp) ---------------------------------------------
    // The set's nodes and the actors of the rooms that can be seen, once per
    // view and frame after the visibility pass.
    void addToDisplayList(CDisplayList& list);
    static void opaqueDisplayListCallback(SDisplayListCallbackInfo* info);
    static void transparentDisplayListCallback(SDisplayListCallbackInfo* info);
    // The opaque parts inside a world box, of rooms the lit pass drew this frame.
    void renderSetWithinBox(CBoundingBox3D box, bool useMaterials);
    // The set inside a texture projector's frustum.
    void renderProjTex(CVector& position, CMatrix& orientation, float ratio, float nearDistance,
                       float farDistance);
    // Clears the frame for the lit scene and draws the sky box behind the set.
    void clearDisplayList(SDisplayListCallbackInfo* info, bool drawSky);
    // The next free light context; the 1025th is fatal.
    SGen2SimpleLightContext* addGen2LightContext();
    void addDoorwaysToDisplayList(CDisplayList& list);

    // --- fields -----------------------------------------------------------------------------
    char setName[kNameSize] = {};
    char setIdentity[kNameSize] = {};
    bool heapLocked = false;
    Array<CRoom> rooms; // numbered from 0 in list order; at most 512
    Array<SDoorway> doorways;
    Array<CPortalLight> lights;
    int32_t numMaterials = 0;
    CMaterial* materials[kMaxMaterials] = {};
    uint16_t streamedStageMasks[kMaxMaterials] = {};
    // Opaque parts queued by the lit passes, counted up.
    int32_t numQueuedRenderParts = 0;
    Array<CBreaker> breakers;
    Array<CLightingProbe> probes;
    int32_t numLightContexts = 0;
    bool sceneInitialized = false; // from initScene to killScene
    Array<CMesh> brushMeshes;
    Array<SHardwareBrushInstance> brushInstances;
    // Union of the room boxes; ±8191.75 on every axis while the set has no rooms.
    CBoundingBox3D bounds;
    uint32_t headerReserved = 1;
    uint8_t cinematic = 0; // set while a cinematic drives the camera
    int32_t cameraRoom = -1;
    int32_t numVisibleRooms = 0;
    int32_t visibleRooms[kMaxRooms] = {};
    // The next streaming pass waits until every visible room is in memory.
    bool forceStreaming = true;
    int32_t numNeededRooms = 0; // rooms streaming needs this frame
    int32_t neededRooms[kMaxRooms] = {};
    int32_t numActiveLights = 0; // lights of the needed rooms
    int32_t activeLights[kMaxRooms] = {};
    uint32_t streamingHeapBytes = 0;
    bool usesStreaming = false;
    // Lighting and fog.
    // The ambient light, the moon's ambient and the fog (with their ramps) are
    // set by the constructor through their setters.
    float ambient[3];
    float ambientTarget[3];
    float ambientRampTime; // seconds left of the ambient ramp
    float moonAmbient[3];
    CVector moonDir;
    int32_t moonColor[3] = {0, 0, 0};
    uint32_t moonLightsObjects = 0;
    bool moonBaked = true;
    uint32_t fogEnabled = 1;
    uint32_t fogSwitch = 1; // a second switch fog needs; nothing clears it
    int32_t fogColor[3];
    float fogBegin, fogEnd, fogMax;
    int32_t fogTargetColor[3];
    float fogTargetBegin, fogTargetEnd, fogTargetMax;
    float fogRampTime; // seconds left of the fog ramp
    uint32_t volFogEnabled = 0, volFogCount = 1000;
    float volFogValueA = 40, volFogValueB = 32;
    CVector volFogVelocity{0, 0, 0};
    CVector* volFogPoints = nullptr; // volFogPointCount of them while the scene is set up
    int32_t volFogPointCount = 0;
    // Water.
    uint32_t waterEnabled = 0;
    float waterHeight = 0;
    int32_t globalWaterColor[3] = {2, 136, 130};
    float waterOpacity = 0.75f;
    Array<uint8_t> globalWaterVis; // one byte per room
    uint32_t waterMaterialFlag = 0;
    char waterMaterialName[kNameSize] = {};
    float waterReservedFloats[2] = {0, 0};
    uint32_t waterReservedWords[3] = {0, 0, 0};
    uint32_t largeAllOutdoorSet = 0;
    uint32_t trailingReserved = 0;

    // The debris pool: taken round robin from nextChunk; the active ones listed.
    CChunkable chunkList[kMaxChunks];
    int32_t nextChunk = 0;
    CChunkable* activeChunkList[kMaxChunks] = {};
    int32_t activeChunkCount = 0;

    // Actors filed while no BSP stands (rooms made in code without a set file):
    // one implicit leaf over the room boxes.
    CActor* leafActors = nullptr; // an actor unlinks itself as it is deleted

private:
    bool loadBody(CInStream& in, String& error, bool& fatal);
    void freeRoomMemory();

    Array<SBspNode> bspNodes;
    int32_t bspRoot = -1;
    bool bspLoaded = false;
    friend class CSetLoader;
    friend struct SBspWalk;
};

extern CPortalSet thePortalSet;
extern CPortalSet* gPortalSet;

// The world's script functions: rooms, breakers and lights looked up by name,
// the fog, the sky box's angles and the global wind.
class PortalGlobals {
public:
    static void initClass();
    static void initClass_IMPL();
};
