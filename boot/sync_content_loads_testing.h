// FOR TESTS ONLY. Closes every synchronous-load scope, as at process start. The boot layer never
// includes this header.
#pragma once

#include "boot/sync_content_loads.h"

namespace Quillfen::Boot::Testing {

struct SyncContentLoadsAccess {
    SyncContentLoadsAccess() = delete;
    static void Reset() { SyncContentLoads::depth_ = 0; }
    static int Depth() { return SyncContentLoads::depth_; }
};

}  // namespace Quillfen::Boot::Testing
