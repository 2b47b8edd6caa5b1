// Screen picture benchmark: what a picture of the screen costs the frame loop, and what the whole
// picture costs against Cairo drawing the same scene itself.
//
//   quillfen-screen-picture-bench [--samples N] [--size WxH] [--objects 100,1000,10000]
//
// The scene, for each object count N: a canvas on the whole screen with a stretched backdrop
// picture and N - 1 elements at places and sizes drawn from a fixed seed: two in five images cut
// from four textures (some faded), two in five plain rectangles, one in five texts (a status line,
// wrapped to its rectangle, at one of four sizes). For each N it reports, as medians over the samples:
//   - the main thread's part of a picture: the runner's ScreenPictures::Take (the snapshot, queued
//     for its writer thread), next to the user-interface layer's walk of the drawing order alone
//     (UserInterface::DrawOrder), which any picture of the screen has to make; and, for the
//     record, a picture drawn whole on the main thread with a fresh painter;
//   - the whole picture: the snapshot, the drawing by a painter that has drawn this screen before,
//     and the PNG encoding, against the same scene drawn straight with Cairo (its texture surfaces
//     made beforehand, the texts laid out with Pango alike) and written with Cairo's PNG writer.
// The two sides of each comparison run in alternating pairs and the ratio is the median of the
// pairs' ratios, so that the shared machine's load falls on both alike. It never fails on a target.
#include <cairo.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/engine/engine.h"
#include "platform/engine/screen_picture.h"
#include "platform/engine/texture.h"
#include "platform/engine/ui.h"
#include "tools/runner/screen_pictures.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace Quillfen::Boot;
using namespace Quillfen::Boot::Bench;
using Platform::Pixel;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One element of the scene as both sides draw it: its rectangle in screen pixels (lower left
// origin), and what it shows.
struct Piece {
    enum class Kind { Texture, Fill, Text } kind;
    float x, y, width, height;
    Platform::Color color;
    int texture = 0;  // Kind::Texture: which of the textures
    std::string text;
    float fontSize = 0;
};

std::vector<Pixel> PaintTexture(int size, int seed) {
    std::vector<Pixel> pixels;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int d = (x - size / 2) * (x - size / 2) + (y - size / 2) * (y - size / 2);
            const auto a = static_cast<std::uint8_t>(d < size * size / 4 ? 255 : 0);
            pixels.push_back({static_cast<std::uint8_t>(x * 255 / size), static_cast<std::uint8_t>(seed * 60),
                              static_cast<std::uint8_t>(y * 255 / size), a});
        }
    return pixels;
}

class Scene {
public:
    static constexpr int Textures = 4;
    static constexpr int TextureSize = 96;

    Scene(int width, int height, int objects) : width_(width), height_(height) {
        engine_.SetScreenSize(width, height);
        canvas_ = &engine_.CreateObject("Canvas", Platform::TransformKind::Rectangle);
        canvas_->AddComponent<Platform::Canvas>();
        for (int i = 0; i < Textures; ++i)
            textures_.push_back(
                &engine_.AddAsset<Platform::Texture>(TextureSize, TextureSize, PaintTexture(TextureSize, i)));
        backdrop_ = &engine_.AddAsset<Platform::Texture>(128, 128, PaintTexture(128, 1));
        Add({Piece::Kind::Texture, 0, 0, float(width), float(height), {1, 1, 1, 1}, -1, "", 0});

        std::mt19937 random(27);
        auto between = [&random](float low, float high) {
            return std::uniform_real_distribution<float>(low, high)(random);
        };
        const char* texts[] = {
            "Baixando atualização... 0,3 / 1,7 MB", "Versão 2", "Tentar novamente",
            "Não conseguimos consultar a atualização. Confira sua conexão e tente novamente."};
        for (int i = 1; i < objects; ++i) {
            Piece piece{};
            const int kind = i % 5;
            piece.width = between(40, 320);
            piece.height = between(30, 200);
            piece.x = between(0, float(width) - piece.width);
            piece.y = between(0, float(height) - piece.height);
            piece.color = {between(0.3f, 1), between(0.3f, 1), between(0.3f, 1), i % 7 == 0 ? 0.5f : 1.0f};
            if (kind < 2) {
                piece.kind = Piece::Kind::Texture;
                piece.texture = i % Textures;
                piece.color.r = piece.color.g = piece.color.b = 1;
            } else if (kind < 4) {
                piece.kind = Piece::Kind::Fill;
            } else {
                piece.kind = Piece::Kind::Text;
                piece.text = texts[i % 4];
                piece.fontSize = float(24 + 4 * (i % 4));  // a few sizes, as a screen has
            }
            Add(piece);
        }
    }

    const Platform::Engine& Engine() const { return engine_; }
    const std::vector<Piece>& Pieces() const { return pieces_; }
    const Platform::Texture& TextureOf(const Piece& piece) const {
        return piece.texture < 0 ? *backdrop_ : *textures_[static_cast<std::size_t>(piece.texture)];
    }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    void Add(const Piece& piece) {
        Platform::SceneObject& object = engine_.CreateObject("Piece", Platform::TransformKind::Rectangle);
        object.SetParent(canvas_);
        auto& rectangle = static_cast<Platform::RectangleTransform&>(object.GetTransform());
        rectangle.SetAnchorMin({0, 0});
        rectangle.SetAnchorMax({0, 0});
        rectangle.SetAnchoredPosition({piece.x + piece.width / 2, piece.y + piece.height / 2});
        rectangle.SetSizeDelta({piece.width, piece.height});
        if (piece.kind == Piece::Kind::Texture) {
            Platform::Texture& texture =
                piece.texture < 0 ? *backdrop_ : *textures_[static_cast<std::size_t>(piece.texture)];
            object.AddComponent<Platform::Image>().SetSprite(Platform::Sprite::Whole(texture));
            object.FindComponent<Platform::Image>()->SetColor(piece.color);
        } else if (piece.kind == Piece::Kind::Fill) {
            object.AddComponent<Platform::Image>().SetColor(piece.color);
        } else {
            auto& text = object.AddComponent<Platform::TextElement>();
            text.SetText(piece.text);
            text.SetFontSize(piece.fontSize);
            text.SetColor(piece.color);
        }
        pieces_.push_back(piece);
    }

    int width_, height_;
    Platform::Engine engine_;
    Platform::SceneObject* canvas_ = nullptr;
    std::vector<Platform::Texture*> textures_;
    Platform::Texture* backdrop_ = nullptr;
    std::vector<Piece> pieces_;
};

cairo_status_t AppendBytes(void* target, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(target)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The same scene drawn straight with Cairo, as a program that knows its scene would: texture
// surfaces made once, every piece at its place in device pixels.
class CairoOwnDrawing {
public:
    explicit CairoOwnDrawing(const Scene& scene) : scene_(scene) {
        for (const Piece& piece : scene.Pieces())
            if (piece.kind == Piece::Kind::Texture) Surface(scene.TextureOf(piece));
        context_ = pango_font_map_create_context(fontMap_);
        font_ = pango_font_description_from_string("Sans");
    }
    ~CairoOwnDrawing() {
        for (auto& [texture, surface] : surfaces_) cairo_surface_destroy(surface);
        pango_font_description_free(font_);
        g_object_unref(context_);
        g_object_unref(fontMap_);
    }

    std::string DrawAndEncode() {
        const int height = scene_.Height();
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, scene_.Width(), height);
        cairo_t* c = cairo_create(target);
        cairo_set_source_rgb(c, 0, 0, 0);
        cairo_paint(c);
        for (const Piece& piece : scene_.Pieces()) {
            const double top = height - piece.y - piece.height;
            cairo_save(c);
            cairo_rectangle(c, piece.x, top, piece.width, piece.height);
            if (piece.kind == Piece::Kind::Fill) {
                cairo_set_source_rgba(c, piece.color.r, piece.color.g, piece.color.b, piece.color.a);
                cairo_fill(c);
            } else if (piece.kind == Piece::Kind::Texture) {
                const Platform::Texture& texture = scene_.TextureOf(piece);
                cairo_clip(c);
                cairo_translate(c, piece.x, top);
                cairo_scale(c, piece.width / texture.Width(), piece.height / texture.Height());
                cairo_set_source_surface(c, Surface(texture), 0, 0);
                cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_PAD);
                cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_BILINEAR);
                cairo_paint_with_alpha(c, piece.color.a);
            } else {
                cairo_clip(c);
                pango_cairo_update_context(c, context_);
                PangoLayout* layout = pango_layout_new(context_);
                pango_font_description_set_absolute_size(font_, piece.fontSize * PANGO_SCALE);
                pango_layout_set_font_description(layout, font_);
                pango_layout_set_width(layout, static_cast<int>(piece.width * PANGO_SCALE));
                pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
                pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
                pango_layout_set_text(layout, piece.text.c_str(), -1);
                int w = 0, h = 0;
                pango_layout_get_size(layout, &w, &h);
                cairo_move_to(c, piece.x, top + (piece.height - double(h) / PANGO_SCALE) / 2);
                cairo_set_source_rgba(c, piece.color.r, piece.color.g, piece.color.b, piece.color.a);
                pango_cairo_show_layout(c, layout);
                g_object_unref(layout);
            }
            cairo_restore(c);
        }
        cairo_destroy(c);
        cairo_surface_flush(target);
        std::string png;
        if (cairo_surface_write_to_png_stream(target, &AppendBytes, &png) != CAIRO_STATUS_SUCCESS)
            Fail("Cairo could not write its PNG");
        cairo_surface_destroy(target);
        return png;
    }

private:
    cairo_surface_t* Surface(const Platform::Texture& texture) {
        for (auto& [known, surface] : surfaces_)
            if (known == &texture) return surface;
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, texture.Width(), texture.Height());
        cairo_surface_flush(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int row = 0; row < texture.Height(); ++row)
            for (int x = 0; x < texture.Width(); ++x) {
                const Pixel p = texture.At(x, texture.Height() - 1 - row);
                auto pre = [&p](std::uint8_t v) { return std::uint32_t(v) * p.a / 255; };
                reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(row) * stride)[x] =
                    (std::uint32_t(p.a) << 24) | (pre(p.r) << 16) | (pre(p.g) << 8) | pre(p.b);
            }
        cairo_surface_mark_dirty(surface);
        surfaces_.emplace_back(&texture, surface);
        return surface;
    }

    const Scene& scene_;
    std::vector<std::pair<const Platform::Texture*, cairo_surface_t*>> surfaces_;
    PangoFontMap* fontMap_ = pango_cairo_font_map_new();
    PangoContext* context_ = nullptr;
    PangoFontDescription* font_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    int samples = 15;
    int width = 1080, height = 1920;
    std::vector<int> counts{100, 1000, 10000};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--samples" && i + 1 < argc) {
            samples = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 1 || height < 1)
                Fail("--size takes WxH");
        } else if (arg == "--objects" && i + 1 < argc) {
            counts.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');)
                counts.push_back(std::max(2, std::atoi(item.c_str())));
        } else {
            Fail(
                "usage: quillfen-screen-picture-bench [--samples N] [--size WxH] [--objects 100,1000,10000]");
        }
    }
    const std::string folder = NewWorkFolder("quillfen-screen-picture-bench");

    std::printf("Screen pictures of %dx%d, medians of %d samples (milliseconds)\n", width, height, samples);
    for (const int objects : counts) {
        const Scene scene(width, height, objects);
        const Platform::Engine& engine = scene.Engine();

        // The main thread's part, against the walk of the drawing order alone, in alternating pairs.
        std::vector<double> walk, take, takeRatio, wholeOnMain;
        {
            Tools::ScreenPictures pictures(folder + "/" + std::to_string(objects), true);
            for (int sample = 0; sample < samples; ++sample) {
                auto start = Clock::now();
                const auto placed = Platform::UserInterface::DrawOrder(engine);
                walk.push_back(MillisecondsSince(start));
                if (placed.size() != scene.Pieces().size())
                    Fail("the scene draws another number of elements");
                start = Clock::now();
                pictures.Take(engine, "sample " + std::to_string(sample));
                take.push_back(MillisecondsSince(start));
                takeRatio.push_back(take.back() / walk.back());
            }
            if (auto failure = pictures.Finish()) Fail(*failure);
        }
        for (int sample = 0; sample < std::min(samples, 3); ++sample) {
            const auto start = Clock::now();
            Platform::ScreenPicture::Capture(engine);
            wholeOnMain.push_back(MillisecondsSince(start));
        }

        // The whole picture against Cairo's own drawing and PNG writer, in alternating pairs.
        Platform::ScreenPainter painter;
        painter.Draw(Platform::ScreenSnapshot::Take(engine));  // this screen drawn once before
        CairoOwnDrawing cairo(scene);
        cairo.DrawAndEncode();
        std::vector<double> encoding;
        for (int sample = 0; sample < samples; ++sample) {
            const Platform::ScreenPicture picture = painter.Draw(Platform::ScreenSnapshot::Take(engine));
            const auto start = Clock::now();
            picture.EncodePng();
            encoding.push_back(MillisecondsSince(start));
        }
        std::vector<double> ours, theirs, wholeRatio;
        std::size_t ourBytes = 0, theirBytes = 0;
        for (int sample = 0; sample < samples; ++sample) {
            auto start = Clock::now();
            ourBytes = painter.Draw(Platform::ScreenSnapshot::Take(engine)).EncodePng().size();
            ours.push_back(MillisecondsSince(start));
            start = Clock::now();
            theirBytes = cairo.DrawAndEncode().size();
            theirs.push_back(MillisecondsSince(start));
            wholeRatio.push_back(ours.back() / theirs.back());
        }

        std::printf("\n%d objects:\n", objects);
        std::printf("  main thread per picture (ScreenPictures::Take)  %8.3f\n", Median(take));
        std::printf("  the drawing order's walk alone                   %8.3f   ratio %.2fx\n", Median(walk),
                    Median(takeRatio));
        std::printf("  a whole picture on the main thread (Capture)     %8.3f\n", Median(wholeOnMain));
        std::printf("  whole picture: snapshot, drawing, PNG            %8.3f   (%zu bytes)\n", Median(ours),
                    ourBytes);
        std::printf("    of which the PNG encoding                      %8.3f\n", Median(encoding));
        std::printf("  Cairo's own drawing and PNG writer               %8.3f   (%zu bytes)   ratio %.2fx\n",
                    Median(theirs), theirBytes, Median(wholeRatio));
        std::fflush(stdout);
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("\nload average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}
