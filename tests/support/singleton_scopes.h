// Scopes that take back what a test adds to the engine's process-wide state,
// so that a test binary gives the same answer run whole as case by case.
#pragma once

namespace testsupport {

// Every class registered with the actor class registry while the scope lives is
// unregistered when it ends: a test that registers a class for its own cases
// leaves the registry as the next test found it.
class ClassRegistryScope {
public:
    ClassRegistryScope();
    ~ClassRegistryScope();
    ClassRegistryScope(const ClassRegistryScope&) = delete;
    ClassRegistryScope& operator=(const ClassRegistryScope&) = delete;

private:
    int mCount; // the registry's count when the scope began
};

// The game's file system on the current disc (initFileSystem), for the scope's
// life: its lookups, the disc's archives and its switches go again at the end,
// so that mounting once per test neither piles lookups up nor leaves the next
// test reading through the archives.
class FileSystemScope {
public:
    FileSystemScope();
    ~FileSystemScope();
    FileSystemScope(const FileSystemScope&) = delete;
    FileSystemScope& operator=(const FileSystemScope&) = delete;

private:
    bool mUsePods, mUseStagingArea, mForceSkipFirstMIP; // the switches as the scope found them
};

} // namespace testsupport
