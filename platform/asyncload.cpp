// The prioritised asynchronous file loader. So far it holds no requests.

#include "platform/asyncload.h"

namespace {
CAsyncLoadManager ourAsyncLoadManager;
} // namespace

CAsyncLoadManager* gAsyncLoadManager = &ourAsyncLoadManager;

void CAsyncLoadManager::process() {}
