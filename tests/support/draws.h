#pragma once
// Random draws for tests that make their cases from a seeded generator.

#include <array>

namespace testsupport {

// Three draws, one a statement, the last first. The order a call's arguments
// are evaluated in is the compiler's own, so draws made inside one argument
// list give each compiler other cases; the tests' cases were first drawn in
// the order GCC takes arguments, last first, and this keeps it everywhere.
template <class Draw>
auto drawLastFirst(Draw&& draw) {
    const auto z = draw();
    const auto y = draw();
    const auto x = draw();
    return std::array{x, y, z};
}

} // namespace testsupport
