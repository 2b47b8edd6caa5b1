// The intro in time: the phase machine, its sounds and the boot driver's waits.
#include "intro/boot_intro.h"

namespace Quillfen::Boot {

void BootIntro::Release() {
    released = true;
}

Platform::Routine BootIntro::WaitForStill() {
    return WaitForStillOf(Ref<BootIntro>(*this));
}

Platform::Routine BootIntro::WaitUntilFinished() {
    return WaitUntilFinishedOf(Ref<BootIntro>(*this));
}

Platform::Routine BootIntro::WaitForStillOf(Ref<BootIntro> intro) {
    (void)intro;
    co_return;
}

Platform::Routine BootIntro::WaitUntilFinishedOf(Ref<BootIntro> intro) {
    (void)intro;
    co_return;
}

}  // namespace Quillfen::Boot
