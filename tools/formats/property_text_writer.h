// The property-format writer as the format writers use it: a text built in
// memory, where any refusal of the writer is a fault of the fixture itself.
#pragma once

#include <cstdlib>
#include <string>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/reader_writer.h"

namespace testsupport {

class PropertyTextWriter {
public:
    PropertyTextWriter() : writer(out) {}

    // A property whose value is written as it stands (it may hold line breaks).
    void property(const std::string& tag, const std::string& value) {
        COutStream* v = writer.beginProperty(tag.c_str(), error);
        check(v != nullptr);
        v->write(value.data(), static_cast<int>(value.size()));
        check(writer.endProperty(error));
    }
    void begin(const std::string& name) { check(writer.beginBlock(name.c_str(), error)); }
    void end() { check(writer.endBlock(error)); }
    std::string text() const { return std::string(out.getBuffer(), static_cast<size_t>(out.getLength())); }

private:
    void check(bool ok) {
        if (!ok) std::abort();
    }

    COutStreamMemory out;
    CWriter writer;
    DynamicString error;
};

} // namespace testsupport
