// FOR TESTS ONLY. Sets the boot driver's scene fields from code, for tests whose intro is built in
// code rather than read from a scene file. The boot layer never includes this header.
#pragma once

#include "boot/boot_loader.h"
#include "intro/boot_intro.h"

namespace Quillfen::Boot::Testing {

struct BootLoaderAccess {
    BootLoaderAccess() = delete;

    static void SetIntro(BootLoader& loader, BootIntro& intro) {
        loader.intro_ = Platform::Handle<BootIntro>(intro);
    }
};

}  // namespace Quillfen::Boot::Testing
