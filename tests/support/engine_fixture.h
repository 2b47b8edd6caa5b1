// An engine for routine tests that wait for the HTTP client: it owns a client (installed as the
// process's client while the fixture lives, so the engine polls it each frame), and steps frames
// until a routine ends or a condition holds, bounded by wall-clock time.
//
// The client's transfers run on its own thread, so the frames are spaced by a short pause while the
// awaited thing is not there yet; the bound only ends a test that would otherwise hang.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/engine/engine.h"
#include "platform/engine/routine.h"
#include "platform/system/http.h"

namespace Quillfen::Boot::Testing {

class EngineFixture {
public:
    // A client with default settings (enough for "file://" reads), or with the given settings (a
    // test authority's CA file and the loopback server's connect-to entries).
    EngineFixture();
    explicit EngineFixture(Platform::HttpClientSettings settings);
    ~EngineFixture();
    EngineFixture(const EngineFixture&) = delete;
    EngineFixture& operator=(const EngineFixture&) = delete;

    Platform::Engine& Engine() { return *engine_; }
    Platform::HttpClient& Client() { return *client_; }

    // Starts the routine on the engine (its first step runs now).
    Platform::RoutineHandle Start(Platform::Routine routine);
    // Starts the routine and steps frames until it has ended; false (and a test failure) when it
    // has not ended within `limit`.
    bool RunToEnd(Platform::Routine routine, std::chrono::milliseconds limit = DefaultLimit);
    // Steps frames until `done` holds, checked before each frame; false (and a test failure) when it
    // did not hold within `limit`.
    bool StepUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = DefaultLimit);
    // Steps `count` frames without pauses.
    void StepFrames(int count);

    static constexpr std::chrono::milliseconds DefaultLimit{30000};

private:
    std::unique_ptr<Platform::HttpClient> client_;
    std::unique_ptr<Platform::ScopedHttpClient> scope_;
    std::unique_ptr<Platform::Engine> engine_;
};

}  // namespace Quillfen::Boot::Testing
