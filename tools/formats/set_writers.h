// Writer of world set files (".bst"): every block in file order from a
// description. Rooms are triangle soups with collision parts, whose trees go
// through the collision-tree writer; the BSP over the rooms can be given node
// by node or built from the room boxes. No test framework here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/formats/bvt_writers.h"
#include "tools/formats/model_writers.h"
#include "tools/formats/navmesh_writers.h"

namespace testsupport {

using SetVec = std::array<float, 3>;

struct SetBox {
    SetVec min{0, 0, 0};
    SetVec max{0, 0, 0};
};

struct SetCollisionPart {
    std::string name = "ground";
    int32_t groundType = 0;
    uint32_t flags = 0;
    SetBox box; // taken from the part's triangles when left empty (min == max)
};

struct SetRenderPart {
    int16_t materialIndex = -1;
    std::string name;
    uint32_t flags = 0x20000; // a brush instance: no mesh header of its own
    int32_t lightingKind = 0;
    int32_t brushInstance = 0;
    // Without the brush bit: the mesh header, and the mesh data in the room's stream.
    MeshDesc mesh;
};

// A texture whose data streams with its room: hardware format type 3 (32 bits
// a texel) of width x height texels without mip levels, every byte `fill`.
struct SetTexture {
    SetTexture() = default;
    SetTexture(const char* n, int32_t w = 4, int32_t h = 4, uint8_t f = 0)
        : name(n), width(w), height(h), fill(f) {}

    std::string name; // empty: none
    int32_t width = 4, height = 4;
    uint8_t fill = 0;
    uint32_t bytes() const { return static_cast<uint32_t>(width * height * 4); }
};

struct SetRoom {
    std::string name;
    bool outdoor = false;
    bool noPortalCulling = false;
    bool showsSky = false;
    int32_t reverbType = 0;
    int32_t skySetting = 0;
    SetTexture lightMap;
    std::vector<SetTexture> streamedTextures;
    std::vector<int32_t> probeIndices;
    std::vector<SetRenderPart> renderParts;
    std::vector<SetCollisionPart> collisionParts;
    std::vector<BvtTriangle> triangles; // each names its collision part
    // PVS entries are rooms, or doorways as the doorway index | 0x80000000.
    std::vector<int32_t> pvs, lights, adjacentRooms;
    // Set by the writer when the set streams (SetDesc::streams) and the room
    // has something to stream, else as given.
    uint32_t streamOffset = 0xFFFFFFFFu, streamSize = 0;
    int32_t streamSizeAdjust = 0; // added to the stated stream size of a streamed room
    SetBox box;                   // the room's bounds
    bool boxFromTriangles = true; // replace box by the triangles' bounds (when there are any)
};

struct SetLight {
    std::string name = "light";
    SetVec position{0, 0, 0};
    SetVec orientation{0, 0, 0};
    int32_t type = 1;
    uint32_t color = 0x00FFFFFF;
    float intensity = 1.0f;
    SetVec extent{32, 32, 32};
    std::vector<int32_t> rooms;
    std::string falloffTexture, goboTexture, thirdTexture;
};

struct SetProbe {
    SetVec position{0, 0, 0};
    SetTexture ambientCube, secondTexture;
};

struct SetDoorway {
    std::vector<SetVec> points;
    int32_t roomA = 0, roomB = 0;
    int32_t closeA = 0, closeB = 0;
};

// A breaker's logical piece: its kind (1 whole, 2 at a damage level, 3
// destroyed, 4 knocked off, 5 flies on breaking, 6 always) and its box.
struct SetBreakerPart {
    int32_t kind = 4;
    int32_t damageLevel = -1;
    SetVec orientation{0, 0, 0};
    SetVec position{0, 0, 0};
    SetVec size{1, 1, 1};
};

// A room part a logical piece drives; collisionPart sets bit 15 of the part index.
struct SetBreakerRef {
    int16_t logicalPart = 0;
    int16_t room = 0;
    int16_t part = 0;
    bool collisionPart = false;
};

// A breaker record (version 11) with its properties (version 3) and two event
// records. A name of 32 characters or more fills its field without a terminator.
struct SetBreaker {
    uint32_t version = 11;
    std::string name = "crate";
    uint32_t propertiesVersion = 3;
    float maxHitPoints = 100, damageThreshold = 0, weightInLbs = 50;
    uint32_t eventVersion = 1;
    std::string onGetHurt, onBroken; // function names, empty for none
    std::string breakSound, breakEffect, chunkSound;
    uint32_t spare = 0;
    SetVec orientation{0, 0, 0};
    int32_t reserved = -1;
    SetBox box{{-1, 0, -1}, {1, 2, 1}};
    std::vector<SetBreakerPart> parts;
    std::vector<SetBreakerRef> refs;
    int32_t partCountAdjust = 0; // added to the written logical-part count
};

// One breaker record as the set file holds it.
std::string buildBreakerRecord(const SetBreaker& b);

// A render part of its own mesh (streamed with its room) whose mesh box is box:
// a breaker's piece as the drawing and the debris see it.
SetRenderPart makePiecePart(const std::string& name, const SetBox& box);

struct SetBspNode {
    SetVec normal{1, 0, 0};
    float distance = 0;
    int16_t room = -1, front = -1, back = -1;
    SetBox box;
};

// One sky layer: its type (1 dome, 2 billboard, 3 cloud, 4 star field, 5
// model; others have no record) and the fields of every block, of which the
// type's blocks are written.
struct SetSkyLayer {
    int32_t type = 4;
    std::string textureName, materialName;
    float baseOpacity = 1.0f, fogAmount = 0.0f;
    SetVec position{0, 100, 0};
    std::string modelName = "sky\\dome";
    SetVec spinInitial{0, 0, 0}, spinRate{0, 0, 0};
    SetVec start{0, 100, 0}, velocity{0.1f, 0, 0};
    float radius = 1000.0f;
    SetVec rotationInitial{0, 0, 0}, rotationRate{0, 0, 0};
    float distance = 100.0f;
    float fadeDistance = 1000.0f;
    float halfWidth = 10.0f, halfHeight = 10.0f;
    uint32_t starCount = 200;
};

// A placement of a shared brush mesh: the mesh's index, a position and a
// rotation matrix, row by row.
struct SetBrushInstance {
    int32_t meshIndex = 0;
    SetVec position{0, 0, 0};
    std::array<float, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
};

struct SetDesc {
    std::array<uint32_t, 9> versions{127, 7, 25, 2, 9, 11, 3, 1, 40};
    uint32_t heapBytes = 0; // a set that streams: 0 gives its largest room-and-PVS need
    uint32_t usesStreaming = 0;
    SetVec ambient{0.25f, 0.25f, 0.25f};
    SetVec moonAmbient{0.1f, 0.1f, 0.2f};
    uint32_t moonBaked = 1;
    std::vector<SetSkyLayer> skyLayers;
    SetVec moonDir{0, -1, 0};
    std::array<int32_t, 3> moonColor{0, 0, 0};
    std::vector<int32_t> skySettings; // the 50 slots' sky settings; empty gives slot % 3
    uint32_t moonLightsObjects = 0;
    uint32_t fogEnabled = 1;
    std::array<int32_t, 3> fogColor{80, 90, 100};
    float fogBegin = 50, fogEnd = 400, fogMax = 0.8f;
    uint32_t waterEnabled = 0;
    float waterHeight = 0;
    std::array<int32_t, 3> waterColor{2, 136, 130};
    float waterOpacity = 0.75f;
    uint32_t waterMaterialFlag = 0;
    std::string waterMaterialName;
    uint32_t largeAllOutdoorSet = 0;
    std::vector<MtbMaterial> materials; // embedded in the set
    // Per material, the texture slots that arrive with the room streams (bit
    // per slot); a material beyond the list has none.
    std::vector<uint16_t> streamedStageMasks;
    std::vector<SetRoom> rooms;
    std::vector<SetLight> lights;
    std::vector<SetProbe> probes;
    std::vector<SetDoorway> doorways;
    std::vector<SetBreaker> breakers;
    int32_t breakerCountAdjust = 0;    // added to the written breaker count
    std::vector<MeshDesc> brushMeshes; // headers only
    std::vector<SetBrushInstance> brushInstances;
    std::vector<uint8_t> globalWaterVis; // one per room; empty gives 1 for every room
    bool buildBsp = true;                // build the BSP from the room boxes
    std::vector<SetBspNode> bsp;         // used when buildBsp is false
    int32_t bspRoot = 0;
    int32_t bspCountAdjust = 0; // added to the written node count
    uint32_t navVersion = 62;
    NavBlock navMesh; // empty: no mesh
    // The rooms' streams follow the navigation block, one room after another:
    // the data of each render part with a mesh, then the light map, the
    // streamed textures and the probes' textures, each at the next multiple of
    // 64 bytes from the stream's start, the stream padded to 32 bytes.
    bool streams = false;
};

// A render part with a mesh of its own whose data, a packet block of `bytes`
// bytes (a multiple of 32), streams with its room.
SetRenderPart makeStreamedPart(const std::string& name, int bytes = 64);

// A room's stream laid out as the file holds it (the probes are the set's).
std::string buildRoomStream(const SetRoom& room, const std::vector<SetProbe>& probes);

// An axis-aligned BSP over the rooms' boxes (rooms should not overlap): at
// each node the most balanced split of the rooms by their centres that a plane
// separates, the plane half-way between the two groups. Root at index 0.
std::vector<SetBspNode> buildRoomBsp(const std::vector<SetRoom>& rooms);

// A room whose floor is a grid of n x n cells of the given size at height y,
// starting at (x0, z0), with one collision part.
SetRoom makeFloorRoom(const std::string& name, float x0, float z0, int n, float cell, float y);

// A wall (a vertical quad of two triangles) from (x0, y0, z0) to (x1, y1, z1),
// its corners on the x-z line between them, facing +x-z normal of the winding.
void addWall(SetRoom& room, const SetVec& a, const SetVec& b, float height, uint32_t part = 0);

// A part with a mesh of its own in the box, whose packet draws six vertices
// of vertex format 7, every vertex byte `fill`.
SetRenderPart makeDrawnPart(int16_t materialIndex, int32_t lightingKind, const SetBox& box, uint8_t fill = 1);

// The room boxes from their triangles, then the file.
std::string buildSetFile(const SetDesc& desc);
// The sky box's block of the set file alone: the layers, the moon, the sky settings.
std::string buildSkyBlock(const SetDesc& desc);

} // namespace testsupport

namespace testsupport {

// Reads a set description from its text source, one statement a line ('#'
// starts a comment):
//   room <name> <x0> <z0> <cells> <cell size> <floor height> [outdoor]
//   wall <x0> <y0> <z0> <x1> <y1> <z1> <height>     (in the last room)
//   pvs <room>... | adjacent <room>...             (of the last room)
//   doorway <room a> <room b> <x y z>...
//   light <name> <x> <y> <z> <0xRRGGBB> <intensity> <room>...
//   part <name> <bytes>                            (of the last room: a mesh whose data
//                                                   of <bytes>, 64 or more in 32s, streams)
//   water <height>                                 (the set has water at that level)
//   breaker <name> <room> [<chunk sound> [<break sound>]]   (a breakable of that room)
//   piece <kind> <x> <y> <z> <sx> <sy> <sz>        (a piece of the last breaker: its
//                                                  kind, centre and size)
//   floorpiece <kind> <x0> <z0> <x1> <z1> <y>      (a piece of the last breaker whose
//                                                  collision part is a level floor)
//   navpart <name> <terrain bits>                  (the navigation mesh's parts and
//   navgrid <x0> <z0> <cells> <cell size> <y> [<bottom> <top>]   squares, see navmesh_writers.h)
//   material <transparency mode> [<texture> [streamed]]   (0 opaque, 1 alpha-tested, 8
//                                                  blended; the texture it draws, one
//                                                  that comes with the room streams
//                                                  when "streamed")
//   texture <name> <width> <height> <fill byte>    (of the last room: a texture of its
//                                                  stream, see SetTexture)
//   drawnpart <material> <lighting kind> <x> <y> <z> <half size> <fill byte>
//                                                  (of the last room: see makeDrawnPart)
//   floorpart <name> <flags> <x0> <z0> <x1> <z1> <y>   (of the last room: a level floor
//                                                  in a collision part of its own whose
//                                                  flags, 0x1000 for one, are given)
//   inroom <room>                                  (the statements "of the last room"
//                                                  go to that room from here on)
//   include <source>                               (that source's statements, read
//                                                  through the reader, as if here)
// False with a message naming the line on anything it cannot read.
using SetSourceReader = std::function<bool(const std::string& name, std::string& text)>;
bool parseSetSource(const std::string& text, SetDesc& desc, std::string& error,
                    const SetSourceReader& reader = {});

// The texture files (".tex" of hardware type 3 below "art/", by path) of the
// textures the set's materials name: the size and texels of the room-stream
// texture of that name, else 4 x 4 white.
std::vector<std::pair<std::string, std::string>> setTextureFiles(const SetDesc& desc);

// A reader of the sources in the folder of the source at `path`.
SetSourceReader setSourcesBeside(const std::string& path);

// The set file of the set source at `path` (the sample disc's sets, for one);
// empty with a message naming the file when it cannot be read or parsed.
std::string buildSetFileFromSource(const std::string& path, std::string& error);

} // namespace testsupport
