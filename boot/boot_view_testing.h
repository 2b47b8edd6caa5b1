// FOR TESTS ONLY. Reads the status view's run-time state. The boot layer never includes this header.
#pragma once

#include "boot/boot_view.h"

namespace Quillfen::Boot::Testing {

struct BootViewAccess {
    BootViewAccess() = delete;

    static bool RetryRequested(const BootView& view) { return view.retryRequested_; }
    static float RetryShownAt(const BootView& view) { return view.retryShownAt_; }
    static const std::string& PercentageFormat(const BootView& view) { return view.percentageFormat_; }
};

}  // namespace Quillfen::Boot::Testing
