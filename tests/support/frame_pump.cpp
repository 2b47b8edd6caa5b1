/*
 * Runs an engine frame by frame for tests and feeds it a clock that moves only by hand.
 */
#include "tests/support/frame_pump.h"

#include <gtest/gtest.h>

namespace Quillfen::Boot::Testing {

void StepFrames(Platform::Engine& engine, int count, float delta) {
    for (int i = 0; i < count; ++i) engine.StepFrame(delta);
}

bool StepUntil(Platform::Engine& engine, const std::function<bool()>& done, int maxFrames, float delta) {
    for (int i = 0; i < maxFrames; ++i) {
        if (done()) return true;
        engine.StepFrame(delta);
    }
    // Asked once more for the last frame's effect: with maxFrames 2, `done` is called up to three
    // times around two frames.
    if (done()) return true;
    ADD_FAILURE() << "the condition did not hold within " << maxFrames << " frames";
    return false;
}

ManualRealTime::ManualRealTime(Platform::Engine& engine, double start)
    : now_(std::make_shared<double>(start)) {
    engine.SetRealTimeSource([now = now_] { return *now; });
}

}  // namespace Quillfen::Boot::Testing
