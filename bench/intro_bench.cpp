// Intro benchmark: BootIntro::Evaluate once per frame at 60 fps over the whole time line (0 to past
// EndAt) with every piece of the intro in place (tests/intro/intro_scene.h: four halves a side, cut
// and hit sparks, five letters, the exit group), on the reference canvas 1440 × 3088.
//
//   quillfen-intro-bench [--runs N] [--size WxH]
//
// Each run plays the time line once; between frames the engine steps a frame (with the intro's own
// per-frame step switched off, so that only the timed call poses), so that material copies taken off
// go as they would in the app. Reports the median and the worst time per call over all runs, the
// 99th percentile, and the median of the slowest call of each run (the first run included: the
// copies are made on first use). It never fails on a target.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "intro/boot_intro.h"
#include "platform/engine/engine.h"
#include "tests/intro/intro_scene.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Bench;

}  // namespace

int main(int argc, char** argv) {
    int runs = 20;
    int width = 1440, height = 3088;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2) Fail("--size takes WxH");
        } else {
            Fail("usage: quillfen-intro-bench [--runs N] [--size WxH]");
        }
    }

    Platform::Engine engine;
    engine.SetScreenSize(width, height);
    Testing::IntroScene scene(engine);
    BootIntro& intro = scene.Intro();
    intro.SetEnabled(false);

    constexpr int Fps = 60;
    const int frames = int(std::ceil((BootIntro::EndAt + 0.05f) * Fps));
    std::vector<double> calls;
    std::vector<double> worstPerRun;
    calls.reserve(static_cast<std::size_t>(runs) * frames);
    for (int run = 0; run < runs; ++run) {
        double worst = 0;
        for (int frame = 0; frame <= frames; ++frame) {
            const float t = float(frame) / float(Fps);
            const auto start = Clock::now();
            intro.Evaluate(t);
            const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            calls.push_back(micros);
            worst = std::max(worst, micros);
            engine.StepFrame(1.0f / Fps);
        }
        worstPerRun.push_back(worst);
        std::printf("run %2d: %d calls, slowest %.1f us\n", run + 1, frames + 1, worst);
    }
    std::vector<double> sorted = calls;
    std::sort(sorted.begin(), sorted.end());
    const double p99 = sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(sorted.size() * 0.99))];
    std::printf("Evaluate per frame at %d fps on %dx%d, %zu calls over %d runs:\n", Fps, width, height,
                calls.size(), runs);
    std::printf(
        "  median %.2f us, 99th percentile %.2f us, worst %.2f us (median of the runs' slowest %.2f us)\n",
        Median(calls), p99, sorted.back(), Median(worstPerRun));
    return 0;
}
