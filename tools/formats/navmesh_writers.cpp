// Writer of the navigation block from polygon lists.

#include "tools/formats/navmesh_writers.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "core/strutil.h"
#include "tools/formats/format_writers.h"

namespace testsupport {

namespace {

// Twice the ring's signed area seen from above, positive when the ring runs
// the way the mesh wants it (inside on the negative side of each edge).
float ringArea(const std::vector<NavVec>& ring) {
    float area = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const NavVec& a = ring[i];
        const NavVec& b = ring[(i + 1) % ring.size()];
        // For a unit square through (0,0), (0,1), (1,1), (1,0) in x and z only the third edge
        // counts, (1 - 0) * (1 + 1) = 2, twice its area. Height plays no part, and an empty ring
        // gives 0.
        area += (a[2] - b[2]) * (a[0] + b[0]);
    }
    return area;
}

// Connected areas over the neighbour links.
std::vector<uint32_t> connectedAreas(const NavBlock& b) {
    // 0xFFFFFFFF marks a polygon not yet reached. Areas are numbered in the order of their first
    // polygon.
    std::vector<uint32_t> area(b.polygons.size(), 0xFFFFFFFFu);
    uint32_t next = 0;
    for (size_t seed = 0; seed < b.polygons.size(); ++seed) {
        if (area[seed] != 0xFFFFFFFFu) continue;
        std::vector<size_t> stack{seed};
        area[seed] = next;
        while (!stack.empty()) {
            const size_t p = stack.back();
            stack.pop_back();
            for (uint32_t n : b.polygons[p].neighbors)
                if (n != 0xFFFFFFFFu && area[n] == 0xFFFFFFFFu) {
                    // Numbered when pushed, not when popped, so a polygon enters the stack only
                    // once.
                    area[n] = next;
                    stack.push_back(n);
                }
        }
        ++next;
    }
    return area;
}

} // namespace

NavBlock buildNavBlock(const NavMeshDesc& desc) {
    NavBlock b;
    // Polygons are linked through shared vertex numbers, so corners meant to meet must be given
    // with equal coordinates, height included; no tolerance is applied here.
    std::map<NavVec, uint32_t> weld;
    const auto vertexIndex = [&](const NavVec& v) {
        // The size before the push is the new vertex's index; for a known point emplace changes
        // nothing and returns the index it got first.
        const auto [it, added] = weld.emplace(v, static_cast<uint32_t>(b.vertices.size()));
        if (added) b.vertices.push_back(v);
        return it->second;
    };
    for (const NavPolyDesc& d : desc.polygons) {
        std::vector<NavVec> ring = d.points;
        // All rings must run the same way round, because the neighbour search below expects a
        // shared edge to be reversed in the other polygon.
        if (ringArea(ring) < 0) std::reverse(ring.begin(), ring.end());
        NavPolyRecord p;
        float lo = ring.empty() ? 0 : ring[0][1], hi = lo;
        for (const NavVec& v : ring) {
            p.verts.push_back(vertexIndex(v));
            for (int c = 0; c < 3; ++c) p.center[c] += v[c] / static_cast<float>(ring.size());
            lo = std::min(lo, v[1]);
            hi = std::max(hi, v[1]);
        }
        // Equal heights count as not given, and the lowest and highest corners are used instead; a
        // bottom and top of 2 and 2 are therefore ignored.
        p.bottom = d.bottom == d.top ? lo : d.bottom;
        p.top = d.bottom == d.top ? hi : d.top;
        p.neighbors.assign(ring.size(), 0xFFFFFFFFu);
        p.edges.assign(ring.size(), 0xFFFFFFFFu);
        p.part = static_cast<uint32_t>(d.part);
        b.polygons.push_back(p);
    }
    // Edge k of a polygon runs from vertex k to k + 1; its neighbour holds the
    // same two vertices the other way round.
    std::map<std::pair<uint32_t, uint32_t>, std::pair<size_t, size_t>> directed;
    for (size_t i = 0; i < b.polygons.size(); ++i) {
        const std::vector<uint32_t>& v = b.polygons[i].verts;
        // If two polygons hold an edge in the same direction, the later one replaces the earlier
        // in the map.
        for (size_t k = 0; k < v.size(); ++k) directed[{v[k], v[(k + 1) % v.size()]}] = {i, k};
    }
    for (size_t i = 0; i < b.polygons.size(); ++i) {
        NavPolyRecord& p = b.polygons[i];
        for (size_t k = 0; k < p.verts.size(); ++k) {
            const uint32_t from = p.verts[k], to = p.verts[(k + 1) % p.verts.size()];
            // Unit squares at x 0 and x 1 get the vertices 0 1 2 3 and 3 2 4 5. Edge 2 of the
            // first runs 2 to 3, and looking up 3 to 2 finds edge 0 of the second.
            const auto other = directed.find({to, from});
            if (other == directed.end() || other->second.first == i) continue;
            p.neighbors[k] = static_cast<uint32_t>(other->second.first);
            // A neighbour with a lower number has been through this loop already, so its edge
            // number is reused and both sides share one clearance record. This relies on the
            // polygons being visited in rising order.
            if (other->second.first < i) {
                p.edges[k] = b.polygons[other->second.first].edges[other->second.second];
                continue;
            }
            const NavVec& a = b.vertices[from];
            const NavVec& c = b.vertices[to];
            // Half the edge's length seen from above. It serves when the description's clearance
            // is negative: an edge 1 long then gets 0.5 in all seven values.
            const float half =
                0.5f * std::sqrt((a[0] - c[0]) * (a[0] - c[0]) + (a[2] - c[2]) * (a[2] - c[2]));
            std::array<float, 7> clearance;
            clearance.fill(desc.clearance < 0 ? half : desc.clearance);
            p.edges[k] = static_cast<uint32_t>(b.edges.size());
            b.edges.push_back(clearance);
        }
    }
    // Must come after the loop above, which fills the neighbour links it follows.
    const std::vector<uint32_t> area = connectedAreas(b);
    for (size_t i = 0; i < b.polygons.size(); ++i) {
        const int32_t given = desc.polygons[i].region;
        b.polygons[i].region = given >= 0 ? static_cast<uint32_t>(given) : area[i];
        // The count is the highest region plus one, so a single polygon given region 5 makes it 6
        // even if lower numbers are unused.
        b.regionCount = std::max(b.regionCount, b.polygons[i].region + 1);
    }
    for (const NavPartDesc& d : desc.parts) {
        NavPartRecord r;
        r.nameHash = computeStringHashIgnoreCase(d.name.c_str(), 0);
        r.terrainBits = d.terrainBits;
        r.value = d.value;
        r.spawnRules = d.spawnRules;
        b.parts.push_back(r);
    }
    return b;
}

std::string encodeNavBlock(const NavBlock& b) {
    std::string out;
    const uint64_t sizes[5] = {b.vertices.size(), b.polygons.size(), b.regionCount, b.parts.size(),
                               b.edges.size()};
    // An override of 0 or more replaces only the stated count; the lists below are written in
    // full, so the block can be made to disagree with itself.
    for (int i = 0; i < 5; ++i)
        appendLittle32(out, static_cast<uint32_t>(b.countOverride[i] >= 0
                                                      ? static_cast<uint64_t>(b.countOverride[i])
                                                      : sizes[i]));
    const auto vec = [&](const NavVec& v) {
        for (float f : v) appendLittleFloat(out, f);
    };
    for (const NavVec& v : b.vertices) vec(v);
    for (const NavPolyRecord& p : b.polygons) {
        appendLittle32(out, p.region);
        vec(p.center);
        appendLittleFloat(out, p.bottom);
        appendLittleFloat(out, p.top);
        vec(p.bottomNormal);
        vec(p.topNormal);
        // One count serves all three lists, so neighbours and edges must be as long as the
        // vertices, as buildNavBlock makes them.
        appendLittle32(out, static_cast<uint32_t>(p.verts.size()));
        for (const std::vector<uint32_t>* list : {&p.verts, &p.neighbors, &p.edges})
            for (uint32_t w : *list) appendLittle32(out, w);
        appendLittle32(out, p.part);
    }
    for (const NavPartRecord& r : b.parts) {
        appendLittle32(out, r.nameHash);
        appendLittle32(out, r.terrainBits);
        appendLittleFloat(out, r.value);
        appendLittle32(out, static_cast<uint32_t>(r.spawnRules.size()));
        for (const auto& rule : r.spawnRules)
            for (uint32_t w : rule) appendLittle32(out, w);
    }
    for (const auto& e : b.edges)
        for (float f : e) appendLittleFloat(out, f);
    return out;
}

void addNavSquare(NavMeshDesc& desc, float x, float z, float size, float y, int32_t part) {
    NavPolyDesc p;
    // This order has a positive ringArea, so buildNavBlock keeps it and edge 0 stays the one at
    // the low x side.
    p.points = {{x, y, z}, {x, y, z + size}, {x + size, y, z + size}, {x + size, y, z}};
    p.part = part;
    desc.polygons.push_back(p);
}

NavMeshDesc makeNavGrid(int n, float cell, float x0, float z0, float y, const std::string& partName) {
    NavMeshDesc d;
    d.parts.push_back({partName, 1, 1.0f, {}});
    // Square i * n + j lies i cells along x and j along z. Neighbours link only where one square's
    // far side and the next one's near side come out as the same float, as with an origin of 0 and
    // a cell of 1 or 0.5.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            addNavSquare(d, x0 + static_cast<float>(i) * cell, z0 + static_cast<float>(j) * cell, cell, y);
    return d;
}

// The result says whether the word was known, `ok` whether its values could be read; for an
// unknown word `ok` is left as it was.
bool parseNavStatement(const std::string& word, std::istream& in, NavMeshDesc& desc, bool& ok) {
    if (word == "navpart") {
        NavPartDesc part;
        ok = static_cast<bool>(in >> part.name >> part.terrainBits);
        if (ok) desc.parts.push_back(part);
        return true;
    }
    if (word != "navgrid") return false;
    float x0, z0, cell, y;
    int cells;
    // A grid joins the part named last, so a navpart must come first. The limit of 64 keeps one
    // statement to 4096 polygons.
    ok = !desc.parts.empty() && static_cast<bool>(in >> x0 >> z0 >> cells >> cell >> y) && cells >= 1 &&
         cells <= 64;
    if (!ok) return true;
    float bottom = 0, top = 0;
    // The two heights are optional, but a bottom needs a top. Without them both stay 0, which
    // buildNavBlock takes as not given. Trying to read them leaves `in` failed at its end, so it
    // should hold one statement.
    if (in >> bottom) ok = static_cast<bool>(in >> top);
    const int32_t part = static_cast<int32_t>(desc.parts.size()) - 1;
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            addNavSquare(desc, x0 + static_cast<float>(i) * cell, z0 + static_cast<float>(j) * cell, cell, y,
                         part);
            // addNavSquare takes no heights, so they are set on the polygon it has just added.
            desc.polygons.back().bottom = bottom;
            desc.polygons.back().top = top;
        }
    return true;
}

} // namespace testsupport
