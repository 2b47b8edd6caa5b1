// Frame stepping for tests: frames with a fixed unscaled delta, stepping until a condition holds
// (bounded, failing the test when the bound runs out), and a real-time clock moved by hand.
#pragma once

#include <functional>
#include <memory>

#include "platform/engine/engine.h"

namespace Quillfen::Boot::Testing {

// About one frame at 60 frames per second.
inline constexpr float FrameDelta = 1.0f / 60.0f;

void StepFrames(Platform::Engine& engine, int count, float delta = FrameDelta);

// Steps frames until `done` holds, checking it before each frame; true when it held within
// `maxFrames` frames, else the test fails and the answer is false.
bool StepUntil(Platform::Engine& engine, const std::function<bool()>& done, int maxFrames,
               float delta = FrameDelta);

// Takes over the engine's real time since start-up: it stands at `start` and moves only when the
// test advances it. The source stays valid after this object is gone (it keeps its last value).
class ManualRealTime {
public:
    explicit ManualRealTime(Platform::Engine& engine, double start = 0);
    void Advance(double seconds) { *now_ += seconds; }
    void Set(double seconds) { *now_ = seconds; }
    double Now() const { return *now_; }

private:
    std::shared_ptr<double> now_;
};

}  // namespace Quillfen::Boot::Testing
