// The prioritised asynchronous file loader.
#pragma once

class CAsyncLoadManager {
public:
    // One pump: starts, advances and finishes requests. Main thread only.
    void process();
};

extern CAsyncLoadManager* gAsyncLoadManager;
