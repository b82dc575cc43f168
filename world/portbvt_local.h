// The collision-triangle trees' query guard, shared with the tests that stop on
// a nested query.
#pragma once

// A tree query in progress. The queries keep their walk state in statics of
// the tree's file, so one may not start inside another: every query holds a
// guard while it runs, and a second guard is fatal.
struct SQueryGuard {
    SQueryGuard();
    ~SQueryGuard();
    SQueryGuard(const SQueryGuard&) = delete;
    SQueryGuard& operator=(const SQueryGuard&) = delete;
};
