// The intro's contact sheet: poses the boot intro at a row of intro times, draws each pose with the
// screen picture, and lays the frames out on one PNG with the time under each, so that a person sees
// at a glance that the blade, the halves, the shine and the exit move as meant.
//
//   quillfen-intro-sheet --out sheet.png [--size 720x1544] [--scale 0.25] [--columns 6]
//                        [--times 0.1,0.25,...] [--scene <content folder> <scene path>]
//
// Without --scene the intro is the tool's own: every piece in place, with simple pictures drawn by
// the tool (a glow, a bar, a ring, the two halves of a round logo). With --scene the tool opens a boot
// scene of the scene format from a content folder and poses the first BootIntro in it.
//
// Materials are not drawn by the screen picture, so the shine band and the exit halves' cut show as
// the pictures the scene gives those pieces; the sheet shows places, sizes and alphas.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "boot/boot_scene_types.h"
#include "intro/boot_intro.h"
#include "platform/core/failure.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_format.h"
#include "platform/engine/screen_picture.h"
#include "tests/intro/intro_scene.h"
#include "tests/support/text_drawing.h"  // the font library keeps its configuration until exit

namespace {

using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Platform;

struct Options {
    std::string out;
    int width = 720;
    int height = 1544;
    double scale = 0.25;
    int columns = 6;
    std::vector<float> times{0.1f, 0.22f, 0.27f, 0.35f, 0.5f, 0.7f, 0.9f,  1.05f, 1.1f,  1.2f,  1.35f, 1.55f,
                             1.7f, 1.85f, 2.0f,  2.15f, 2.3f, 3.0f, 3.09f, 3.12f, 3.18f, 3.28f, 3.42f, 3.54f};
    std::optional<std::pair<std::string, std::string>> scene;
};

constexpr const char* UsageText =
    "usage: quillfen-intro-sheet --out sheet.png [--size WxH] [--scale K] [--columns N]\n"
    "                            [--times t1,t2,...] [--scene <content folder> <scene path>]\n";

[[noreturn]] void Usage(const std::string& problem) {
    std::fprintf(stderr, "%s\n%s", problem.c_str(), UsageText);
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) Usage("missing value after " + arg);
            return argv[++i];
        };
        if (arg == "--help") {
            std::fputs(UsageText, stdout);
            std::exit(0);
        } else if (arg == "--out") {
            options.out = next();
        } else if (arg == "--size") {
            if (std::sscanf(next().c_str(), "%dx%d", &options.width, &options.height) != 2 ||
                options.width < 1 || options.height < 1)
                Usage("--size takes WxH");
        } else if (arg == "--scale") {
            options.scale = std::atof(next().c_str());
            if (!(options.scale > 0 && options.scale <= 1)) Usage("--scale takes a number in (0, 1]");
        } else if (arg == "--columns") {
            options.columns = std::atoi(next().c_str());
            if (options.columns < 1) Usage("--columns takes a positive number");
        } else if (arg == "--times") {
            options.times.clear();
            std::stringstream list(next());
            for (std::string item; std::getline(list, item, ',');) {
                char* end = nullptr;
                const float time = std::strtof(item.c_str(), &end);
                if (item.empty() || *end != '\0' || !std::isfinite(time))
                    Usage("--times takes a list of intro times");
                options.times.push_back(time);
            }
            if (options.times.empty()) Usage("--times takes a list of intro times");
        } else if (arg == "--scene") {
            std::string folder = next();
            options.scene = {folder, next()};
        } else {
            Usage("unknown argument " + arg);
        }
    }
    if (options.out.empty()) Usage("--out is required");
    return options;
}

// Files of a content folder, read by their content paths, for the scene builder.
class FolderAssets : public InMemorySceneAssets {
public:
    FolderAssets(Engine& engine, std::string folder)
        : InMemorySceneAssets(engine), folder_(std::move(folder)) {}
    void Read(const std::string& path) {
        std::ifstream file(std::filesystem::path(folder_) / path, std::ios::binary);
        if (!file) throw InputOutputFailure("cannot read " + path + " in " + folder_);
        std::stringstream bytes;
        bytes << file.rdbuf();
        AddFile(path, bytes.str());
    }

private:
    std::string folder_;
};

BootIntro* FindIntro(const LoadedScene& scene) {
    for (const Handle<SceneObject>& root : scene.Roots()) {
        std::vector<SceneObject*> open{root.Get()};
        while (!open.empty()) {
            SceneObject* object = open.back();
            open.pop_back();
            if (!object) continue;
            if (auto* intro = object->FindComponent<BootIntro>()) return intro;
            open.insert(open.end(), object->Children().begin(), object->Children().end());
        }
    }
    return nullptr;
}

// One frame of the screen picture, premultiplied for Cairo.
cairo_surface_t* FrameSurface(const ScreenPicture& picture) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.Width(), picture.Height());
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < picture.Height(); ++y) {
        // The picture's rows run bottom first; Cairo's run top first.
        auto* row = reinterpret_cast<std::uint32_t*>(
            data + static_cast<std::size_t>(picture.Height() - 1 - y) * stride);
        for (int x = 0; x < picture.Width(); ++x) {
            const Pixel p = picture.At(x, y);
            auto pre = [&p](std::uint8_t c) { return static_cast<std::uint32_t>((c * p.a + 127) / 255); };
            row[x] = (std::uint32_t(p.a) << 24) | (pre(p.r) << 16) | (pre(p.g) << 8) | pre(p.b);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

int Run(const Options& options) {
    Engine engine;
    engine.SetScreenSize(options.width, options.height);
    std::unique_ptr<Testing::IntroScene> own;
    std::optional<LoadedScene> loaded;
    std::unique_ptr<FolderAssets> assets;
    BootIntro* intro = nullptr;
    if (options.scene) {
        // A boot scene names the boot layer's other types beside the intro (its driver, the status
        // view, the seasonal art, sounds). They are built with it; no frame runs, so the driver never
        // starts a boot.
        SceneTypes types;
        RegisterBootSceneTypes(types);
        std::ifstream file(std::filesystem::path(options.scene->first) / options.scene->second,
                           std::ios::binary);
        if (!file) throw InputOutputFailure("cannot read the scene " + options.scene->second);
        std::stringstream text;
        text << file.rdbuf();
        std::shared_ptr<const SceneDocument> document = SceneDocument::Parse(text.str());
        assets = std::make_unique<FolderAssets>(engine, options.scene->first);
        for (const std::string& path : SceneFilesNeeded(*document, types)) assets->Read(path);
        loaded = BuildScene(engine, *document, *assets, types);
        intro = FindIntro(*loaded);
        if (!intro) throw InvalidArgumentFailure("the scene has no BootIntro");
    } else {
        Testing::IntroSceneOptions sceneOptions;
        sceneOptions.detail = 128;
        own = std::make_unique<Testing::IntroScene>(engine, sceneOptions);
        intro = &own->Intro();
    }

    const int cellW = std::max(1, int(std::lround(options.width * options.scale)));
    const int cellH = std::max(1, int(std::lround(options.height * options.scale)));
    const int label = 28, gap = 8;
    const int count = int(options.times.size());
    const int columns = std::min(options.columns, count);
    const int rows = (count + columns - 1) / columns;
    cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, gap + columns * (cellW + gap),
                                                        gap + rows * (cellH + label + gap));
    cairo_t* cr = cairo_create(sheet);
    cairo_set_source_rgb(cr, 0.18, 0.18, 0.2);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 16);

    for (int i = 0; i < count; ++i) {
        const float t = options.times[static_cast<std::size_t>(i)];
        // Posed directly, without stepping frames: the sheet shows Evaluate's picture for each time,
        // whatever the intro's own phases would do in a frame.
        intro->Evaluate(t);
        cairo_surface_t* frame = FrameSurface(ScreenPicture::Capture(engine));
        const double x = gap + (i % columns) * (cellW + gap);
        const double y = gap + (i / columns) * (cellH + label + gap);
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, double(cellW) / options.width, double(cellH) / options.height);
        cairo_set_source_surface(cr, frame, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(frame);

        char text[32];
        std::snprintf(text, sizeof text, "t = %.3f s", double(t));
        cairo_text_extents_t extents;
        cairo_text_extents(cr, text, &extents);
        cairo_set_source_rgb(cr, 0.92, 0.92, 0.92);
        cairo_move_to(cr, x + (cellW - extents.width) / 2 - extents.x_bearing, y + cellH + label - 8);
        cairo_show_text(cr, text);
    }
    cairo_destroy(cr);
    const cairo_status_t status = cairo_surface_write_to_png(sheet, options.out.c_str());
    cairo_surface_destroy(sheet);
    if (status != CAIRO_STATUS_SUCCESS) throw InputOutputFailure("cannot write " + options.out);
    std::printf("%s: %d frames of %dx%d\n", options.out.c_str(), count, options.width, options.height);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    try {
        return Run(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quillfen-intro-sheet: %s\n", error.what());
        return 1;
    }
}
