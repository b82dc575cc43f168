// The network's background job queue. With no transport there are no jobs:
// every operation does nothing.
#pragma once

class CJobQueue {
public:
    static void init();
    static void kill();
};

// Something that waits for the queue's jobs.
class CJobListener {
public:
    CJobListener();
    ~CJobListener();
};
