// The network's background job queue: no jobs on this console.

#include "platform/job_queue.h"

void CJobQueue::init() {}

void CJobQueue::kill() {}

CJobListener::CJobListener() {}

CJobListener::~CJobListener() {}
