// Reading a program's event log in the tests of the program: lines that must
// follow one another, and the seconds stamp a line begins with.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>

namespace testsupport {

// Whether every text stands in the log in the given order, each found at or
// after where the one before it was; `at` holds where to start and ends where
// the last one stands. A missing text fails, naming it.
::testing::AssertionResult findInOrder(const std::string& log, std::span<const char* const> texts,
                                       size_t& at);

// The seconds stamp that begins the log line holding the first such text.
double secondsAtLine(const std::string& log, const char* text);

} // namespace testsupport
