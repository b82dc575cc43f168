// The stored description of one physics geom.

#include "tools/formats/geominfo_writer.h"

#include "tools/formats/format_writers.h"

namespace testsupport {

// Writes the fields in the order of the struct, four little-endian bytes each and no padding: 1 +
// 3 + 3 + 9 + 1 + 1 = 18 values, 72 bytes.
std::string buildGeomInfoRecord(const GeomInfoRecord& r) {
    std::string out;
    appendLittle32(out, static_cast<uint32_t>(r.kind));
    for (float v : r.centre) appendLittleFloat(out, v);
    for (float v : r.size) appendLittleFloat(out, v);
    for (float v : r.rotation) appendLittleFloat(out, v);
    appendLittle32(out, static_cast<uint32_t>(r.groundType));
    appendLittle32(out, static_cast<uint32_t>(r.material));
    return out;
}

} // namespace testsupport
