#pragma once
// The sample disc's sets, built from their sources as the disc tool builds
// them, for tests that load them as a level does.

#include <string>

namespace testsupport {

// The set file made from `<samples>/sets/<name>.txt`; empty, with the test
// failed and the reason given, when the source does not build.
std::string sampleSetFile(const std::string& samples, const std::string& name);

} // namespace testsupport
