// The animation tests pose through the scratch stack, which the game base
// sets up at start-up; here it is set up once per test process.

#include <gtest/gtest.h>

#include "core/scratch.h"

namespace animation_environment {
namespace {

class ScratchEnvironment : public testing::Environment {
public:
    void SetUp() override {
        if (!gScratchMemory) initScratchMemory();
    }
};

const testing::Environment* const kScratch = testing::AddGlobalTestEnvironment(new ScratchEnvironment);

} // namespace
} // namespace animation_environment
