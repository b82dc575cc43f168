// The placed-actor tests' fixture: the prop classes registered and the test
// lake loaded for each case (tools/formats/prop_lake.h), and the actors a case
// made deleted before the lake goes.
#pragma once

#include <cstring>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "core/dirmat.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/actor.h"
#include "tools/formats/prop_lake.h"

namespace testsupport {

// A test of placed actors on the test lake: the prop classes registered, the
// lake loaded before each case, and the actors it made deleted before the lake
// goes.
class PropLakeTest : public testing::Test {
protected:
    void SetUp() override {
        registerPropClasses();
        lake.emplace();
        ASSERT_TRUE(lake->loaded()) << lake->error();
    }
    void TearDown() override {
        for (CActor* a : made) delete a;
        made.clear();
        lake.reset();
    }
    // A new actor of the class, named and placed, deleted with the case.
    template <typename T>
    T* make(const char* name, const CVector& at) {
        T* a = new T;
        made.push_back(a);
        std::strcpy(a->name, name);
        a->setPos(&at, nullptr);
        return a;
    }
    // The actor's set-up, its error text in error.
    bool setup(CActor* a) {
        error = "";
        return a->setup(error, warnings);
    }
    std::optional<CPropLake> lake;
    std::vector<CActor*> made;
    DynamicString error;
    CStrList warnings;
};

} // namespace testsupport
