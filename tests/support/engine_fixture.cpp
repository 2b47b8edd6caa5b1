/*
 * Runs routines against a real HTTP client by stepping the engine by hand. RunToEnd starts a
 * routine and hands its handle to StepUntil, which alternates frames and short sleeps until the
 * condition holds or the time runs out.
 */
#include "tests/support/engine_fixture.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/frame_pump.h"

namespace Quillfen::Boot::Testing {

EngineFixture::EngineFixture() : EngineFixture(Platform::HttpClientSettings{}) {}

// The scope and the engine are built after the client, because the scope refers to it.
EngineFixture::EngineFixture(Platform::HttpClientSettings settings)
    : client_(std::make_unique<Platform::HttpClient>(std::move(settings))),
      scope_(std::make_unique<Platform::ScopedHttpClient>(*client_)),
      engine_(std::make_unique<Platform::Engine>()) {}

// The engine goes first: its routines release their requests while the client still runs.
EngineFixture::~EngineFixture() {
    engine_.reset();
    scope_.reset();
    client_.reset();
}

Platform::RoutineHandle EngineFixture::Start(Platform::Routine routine) {
    return engine_->StartRoutine(std::move(routine));
}

bool EngineFixture::RunToEnd(Platform::Routine routine, std::chrono::milliseconds limit) {
    Platform::RoutineHandle handle = Start(std::move(routine));
    return StepUntil([&handle] { return !handle.IsRunning(); }, limit);
}

// `done` can be called twice per frame, so it should have no side effects. It is tested before the
// deadline, so a condition that already holds succeeds even with a zero limit.
bool EngineFixture::StepUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "the condition did not hold within " << limit.count() << " ms";
            return false;
        }
        engine_->StepFrame(FrameDelta);
        if (!done()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void EngineFixture::StepFrames(int count) {
    // The qualifier is needed: inside the class, the plain name would find this member instead of
    // the free function.
    Testing::StepFrames(*engine_, count);
}

}  // namespace Quillfen::Boot::Testing
