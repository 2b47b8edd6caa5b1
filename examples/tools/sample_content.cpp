// quillfen-sample-content: makes the sample game's content at build time, so that no picture,
// bundle or manifest is a hand-made binary in the repository. examples/CMakeLists.txt runs it; every
// command writes its output whole or fails with a message and exit code 1 (2 for a bad command line).
//
//   boot-scene CONTENT            the boot scene CONTENT/scenes/BootScene.json with its pictures and
//                                 materials under CONTENT/scenes/
//   loading-scene DIR             the entry scene's files (DIR/LoadingScene.json, DIR/art/...), packed
//                                 into its bundle by the next command
//   banner OUT VERSION            the loading banner of one game version (a PNG)
//   bundle OUT [--asset NAME TYPE ENTRY FILE]... [--file ENTRY FILE]...
//                                 a content bundle: a zip with the index "bundle.json" listing the assets
//   metadata OUT MODULE TEXT      a supplementary metadata file for the ahead-of-time module MODULE
//   catalog OUT [--bundle KEY ID FILE]... [--asset KEY NAME TYPE BUNDLE_KEY]...
//                                 a content catalog; each bundle location carries the CRC-32 of FILE
//   base-manifest OUT --root DIR --version-code N --channel C [--hot-assembly P]... [--aot-metadata P]...
//                                 the base manifest, every listed file with its size and SHA-256
//
// The pictures are drawn pixel by pixel from simple shapes (glows, bars, rings, the logo's two halves,
// letters from strokes) and written with Cairo's PNG writer; bundles are written with libzip with a
// fixed time stamp, so that the same inputs give the same bytes.
#include <cairo.h>
#include <openssl/evp.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "examples/tools/letter_strokes.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

struct Failed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct Usage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failed("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteWhole(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) throw Failed("cannot write " + path.string());
    }
    fs::rename(temporary, path);
}

void WriteJson(const fs::path& path, const Json& json) {
    WriteWhole(path, json.dump(2) + "\n");
}

// --- Pictures ---

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

float Clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// A picture of w × h pixels whose colour at (u, v) is `shade`: u runs -1..1 from left to right and
// v -1..1 from bottom to top, the way the user-interface layer places points.
void Paint(const fs::path& path, int w, int h, const std::function<Rgba(float u, float v)>& shade) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const Rgba c = shade((x + 0.5f) / w * 2 - 1, 1 - (y + 0.5f) / h * 2);
            // Cairo keeps premultiplied alpha in native-endian ARGB words.
            const float a = Clamp01(c.a);
            auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(Clamp01(v) * 255.0f)); };
            row[x] = byte(a) << 24 | byte(c.r * a) << 16 | byte(c.g * a) << 8 | byte(c.b * a);
        }
    }
    cairo_surface_mark_dirty(surface);
    fs::create_directories(path.parent_path());
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw Failed("cannot write " + path.string() + ": " + cairo_status_to_string(status));
}

Rgba With(Rgba colour, float alpha) {
    colour.a = alpha;
    return colour;
}

// A soft round glow, brightest in the middle.
std::function<Rgba(float, float)> Glow(Rgba c) {
    return [c](float u, float v) { return With(c, std::pow(Clamp01(1 - std::sqrt(u * u + v * v)), 2.0f)); };
}
// A horizontal bar that fades towards its long edges (lines, shine bands, rays).
std::function<Rgba(float, float)> Bar(Rgba c) {
    return [c](float, float v) { return With(c, Clamp01(1 - std::fabs(v))); };
}
// A spark: a streak that is bright at its head (right) and fades to its tail.
std::function<Rgba(float, float)> Streak(Rgba c) {
    return [c](float u, float v) { return With(c, Clamp01(1 - std::fabs(v)) * Clamp01((u + 1) / 2)); };
}
std::function<Rgba(float, float)> Ring(Rgba c) {
    return [c](float u, float v) {
        return With(c, Clamp01(1 - std::fabs(std::sqrt(u * u + v * v) - 0.8f) * 8));
    };
}
// A rounded panel: `c` inside, a lighter rim.
std::function<Rgba(float, float)> Panel(Rgba c, float radius) {
    return [c, radius](float u, float v) {
        const float dx = std::max(0.0f, std::fabs(u) - (1 - radius)),
                    dy = std::max(0.0f, std::fabs(v) - (1 - radius));
        const float d = std::sqrt(dx * dx + dy * dy) / radius;
        if (d > 1) return Rgba{};
        const float rim = d > 0.75f ? 0.25f : 0.0f;
        return Rgba{c.r + rim, c.g + rim, c.b + rim, c.a};
    };
}

// The logo in stage units (674 × 926), the whole or one half of it: side +1 is the half towards the
// cut's normal (lower right), -1 the other.
constexpr float LogoWidth = 674, LogoHeight = 926;
constexpr float SinPhi = 0.88294756f, CosPhi = 0.4694716f;  // the cut at -118 degrees

float AlongNormal(float u, float v) {
    const float x = u * LogoWidth / 2, y = v * LogoHeight / 2;
    return x * SinPhi - y * CosPhi;
}

std::function<Rgba(float, float)> Logo(int side) {
    return [side](float u, float v) {
        const float x = u * LogoWidth / 2, y = v * LogoHeight / 2;
        if (side != 0 && AlongNormal(u, v) * static_cast<float>(side) < 0) return Rgba{};
        // A tall emblem: an ellipse with a darker band and a quill stroke across it.
        const float e = std::sqrt(x * x / (320.0f * 320.0f) + y * y / (440.0f * 440.0f));
        if (e > 1) return Rgba{};
        const float band = std::fabs(e - 0.78f) < 0.06f ? 0.35f : 0.0f;
        const float quill = std::fabs(x * 0.8f + y * 0.6f) < 26 && e < 0.7f ? 0.4f : 0.0f;
        return Rgba{1.0f - band, 0.78f - band + quill * 0.5f, 0.25f + quill, 1};
    };
}
std::function<Rgba(float, float)> Seam(int side) {
    return [side](float u, float v) {
        const float along = AlongNormal(u, v) * static_cast<float>(side);
        const float x = u * LogoWidth / 2, y = v * LogoHeight / 2;
        const float e = std::sqrt(x * x / (320.0f * 320.0f) + y * y / (440.0f * 440.0f));
        const float a = along >= 0 && along < 16 && e <= 1 ? 1.0f - along / 16 : 0.0f;
        return Rgba{1, 0.95f, 0.8f, a};
    };
}

using Quillfen::Boot::Examples::DistanceToStrokes;
using Quillfen::Boot::Examples::Stroke;

// The strokes of one of the name's letters; the generator stops on any other.
std::vector<Stroke> Glyph(char letter) {
    std::vector<Stroke> strokes = Quillfen::Boot::Examples::LetterStrokes(letter);
    if (strokes.empty()) throw Failed(std::string("no glyph for ") + letter);
    return strokes;
}

// A letter (the glyph inset in its picture) and its soft glow.
std::function<Rgba(float, float)> Letter(char letter, bool glow) {
    const std::vector<Stroke> strokes = Glyph(letter);
    return [strokes, glow](float u, float v) {
        const float px = (u + 1) / 2 * 1.4f - 0.2f, py = (v + 1) / 2 * 1.4f - 0.2f;
        const float d = DistanceToStrokes(strokes, px, py);
        if (glow) return Rgba{1, 0.85f, 0.5f, std::pow(Clamp01(1 - d / 0.3f), 2.0f)};
        return Rgba{1, 0.97f, 0.9f, Clamp01((0.07f - d) / 0.02f)};
    };
}

// --- Scenes ---

Json V2(float x, float y) {
    return Json::array({x, y});
}
Json Colour(float r, float g, float b, float a = 1) {
    return Json::array({r, g, b, a});
}
Json ComponentRef(const std::string& object, const std::string& type = "") {
    Json ref = {{"$ref", "component"}, {"object", object}};
    if (!type.empty()) ref["type"] = type;
    return ref;
}
Json ObjectRef(const std::string& object) {
    return {{"$ref", "object"}, {"object", object}};
}
Json TextureRef(const std::string& path) {
    return {{"$ref", "texture"}, {"path", path}};
}

// A rectangle transform: anchored at `anchor` (both corners), placed at `position`, of `size`.
Json At(Json anchor, Json position, Json size) {
    return {{"kind", "rectangle"},
            {"anchorMin", anchor},
            {"anchorMax", anchor},
            {"anchoredPosition", position},
            {"sizeDelta", size}};
}
// A rectangle transform stretched across its parent between the x anchors `left` and `right` (fractions
// of the parent's width), at the y anchor `y`; `size` adds to that span (a negative width leaves a
// margin on each side).
Json Across(float left, float right, float y, Json position, Json size) {
    return {{"kind", "rectangle"},
            {"anchorMin", V2(left, y)},
            {"anchorMax", V2(right, y)},
            {"anchoredPosition", position},
            {"sizeDelta", size}};
}
// A rectangle transform that covers its parent.
Json Stretch() {
    return {{"kind", "rectangle"}, {"anchorMin", V2(0, 0)}, {"anchorMax", V2(1, 1)}, {"sizeDelta", V2(0, 0)}};
}

class SceneFile {
public:
    Json& Add(const std::string& id, const std::string& parent, Json transform,
              Json components = Json::array()) {
        Json object = {{"id", id}};
        if (!parent.empty()) object["parent"] = parent;
        object["transform"] = std::move(transform);
        object["components"] = std::move(components);
        objects_.push_back(std::move(object));
        return objects_.back();
    }
    Json& Find(const std::string& id) {
        for (Json& object : objects_)
            if (object["id"] == id) return object;
        throw Failed("the scene has no object " + id);
    }
    Json Text() const { return {{"format", 1}, {"objects", objects_}}; }

private:
    Json objects_ = Json::array();
};

// The boot scene and its files (pictures and materials). Paths inside the content: the scene names
// its files by them.
void BootScene(const fs::path& content) {
    const std::string art = "scenes/art/";
    auto picture = [&](const std::string& name, int w, int h,
                       const std::function<Rgba(float, float)>& shade) {
        Paint(content / (art + name + ".png"), w, h, shade);
        return TextureRef(art + name + ".png");
    };
    const Rgba white{1, 1, 1, 1}, gold{1, 0.8f, 0.35f, 1}, cyan{0.6f, 0.9f, 1, 1},
        ink{0.05f, 0.04f, 0.08f, 1};

    // Status view art.
    const Json loading = picture("loading", 135, 240, [](float u, float v) {
        const float glow = Clamp01(1 - std::sqrt(u * u + (v - 0.2f) * (v - 0.2f)));
        return Rgba{0.08f + 0.25f * glow, 0.07f + 0.18f * glow, 0.14f + 0.1f * glow, 1};
    });
    const Json panel = picture("panel", 96, 96, Panel({0.16f, 0.14f, 0.22f, 0.96f}, 0.25f));
    const Json button = picture("button", 96, 48, Panel({0.85f, 0.62f, 0.2f, 1}, 0.4f));
    // The Christmas picture sits in the left half of a small atlas, so its sprite has a rectangle.
    Paint(content / (art + "season.png"), 256, 128, [](float u, float v) {
        if (u > 0) return Rgba{0.9f, 0.95f, 1, Clamp01(1 - std::sqrt((u - 0.5f) * (u - 0.5f) * 4 + v * v))};
        const float x = (u + 0.5f) * 2, r = std::sqrt(x * x + v * v);
        const float wreath = std::fabs(r - 0.6f) < 0.18f ? 1.0f : 0.0f;
        const float berry =
            std::fabs(r - 0.6f) < 0.06f && std::fmod(std::atan2(v, x) + 7, 0.9f) < 0.2f ? 1.0f : 0.0f;
        return Rgba{0.1f + 0.8f * berry, 0.45f - 0.3f * berry, 0.2f, std::max(wreath, 0.0f) * 0.95f + 0.05f};
    });
    const Json christmas = {
        {"$ref", "sprite"}, {"path", art + "season.png"}, {"rect", Json::array({0, 0, 128, 128})}};

    // Intro art.
    const Json line = picture("line", 256, 8, Bar(white));
    const Json slit = picture("slit", 256, 8, Bar(cyan));
    const Json head = picture("head", 48, 48, Glow(white));
    const Json spark = picture("spark", 64, 8, Streak(gold));
    const Json aura = picture("aura", 128, 128, Glow(gold));
    const Json ring = picture("ring", 128, 128, Ring(white));
    const Json flash = picture("flash", 128, 128, Glow({1, 0.95f, 0.85f, 1}));
    const Json logo = picture("logo", 135, 185, Logo(0));
    const Json halfA = picture("logo_half_a", 135, 185, Logo(1));
    const Json halfB = picture("logo_half_b", 135, 185, Logo(-1));
    const Json seamA = picture("seam_a", 135, 185, Seam(1));
    const Json seamB = picture("seam_b", 135, 185, Seam(-1));
    const Json shine = picture("shine", 128, 32, Bar({1, 1, 0.9f, 1}));
    const Json ray = picture("ray", 128, 8, Bar(white));

    const std::string materials = "scenes/materials/";
    WriteJson(content / (materials + "intro_cover.json"),
              {{"name", "Intro Cover"}, {"shader", "boot/intro-cover"}, {"floats", {{"_Band", 0}}}});
    WriteJson(
        content / (materials + "intro_light.json"),
        {{"name", "Intro Light"}, {"shader", "boot/intro-light"}, {"keywords", Json::array({"ADDITIVE"})}});
    const Json cover = {{"$ref", "material"}, {"path", materials + "intro_cover.json"}};
    const Json light = {{"$ref", "material"}, {"path", materials + "intro_light.json"}};

    SceneFile scene;
    auto raw = [](const Json& texture, const Json& material, Json colour = Colour(1, 1, 1)) {
        Json fields = {{"texture", texture}, {"color", std::move(colour)}, {"tapTarget", false}};
        if (!material.is_null()) fields["material"] = material;
        return Json::array({{{"type", "RawImage"}, {"fields", fields}}});
    };
    auto text = [](const std::string& value, int size) {
        return Json::array(
            {{{"type", "TextElement"},
              {"fields",
               {{"text", value}, {"fontSize", size}, {"color", Colour(1, 1, 1)}, {"alignment", "center"}}}}});
    };

    // The status view: the loading art, the status line, the bar with its percentage, the retry panel.
    scene.Add("StatusCanvas", "", {{"kind", "rectangle"}},
              {{{"type", "Canvas"}, {"fields", {{"sortOrder", 0}}}}, {{"type", "Raycaster"}}});
    scene.Add("LoadingArt", "StatusCanvas", Stretch(),
              Json::array({{{"type", "RawImage"}, {"fields", {{"texture", loading}, {"tapTarget", false}}}},
                           {{"type", "BootSeasonArt"},
                            {"fields", {{"christmas", christmas}, {"christmasSize", V2(0, 0)}}}}}));
    scene.Add("Status", "StatusCanvas", At(V2(0.5f, 0.18f), V2(0, 40), V2(900, 60)), text("", 36));
    scene.Add("Bar", "StatusCanvas", At(V2(0.5f, 0.18f), V2(0, -20), V2(800, 24)),
              Json::array({{{"type", "Image"}, {"fields", {{"color", Colour(0.2f, 0.18f, 0.26f)}}}},
                           {{"type", "Slider"},
                            {"fields", {{"fill", ComponentRef("BarFill", "RectangleTransform")}}}}}));
    scene.Add(
        "BarFill", "Bar",
        {{"kind", "rectangle"}, {"anchorMin", V2(0, 0)}, {"anchorMax", V2(0, 1)}, {"sizeDelta", V2(0, 0)}},
        Json::array({{{"type", "Image"}, {"fields", {{"color", Colour(0.95f, 0.7f, 0.25f)}}}}}));
    scene.Add("Percentage", "StatusCanvas", At(V2(0.5f, 0.18f), V2(0, -70), V2(200, 40)), text("", 28));
    // The retry panel spans most of the screen's width, so that its texts fit a small phone too:
    // the title has room for two lines and the message for four, wrapped to the panel less its
    // margins.
    scene.Add("RetryPanel", "StatusCanvas", Across(0.08f, 0.92f, 0.5f, V2(0, 0), V2(0, 560)),
              Json::array({{{"type", "Image"},
                            {"fields", {{"sprite", {{"$ref", "sprite"}, {"path", art + "panel.png"}}}}}},
                           {{"type", "CanvasGroup"}}}));
    scene.Add("RetryTitle", "RetryPanel", Across(0, 1, 1, V2(0, -85), V2(-64, 110)), text("", 40));
    scene.Add("RetryMessage", "RetryPanel", Across(0, 1, 0.5f, V2(0, 10), V2(-64, 170)), text("", 30));
    scene.Add("RetryButton", "RetryPanel", At(V2(0.5f, 0), V2(0, 90), V2(440, 110)),
              Json::array({{{"type", "Image"},
                            {"fields", {{"sprite", {{"$ref", "sprite"}, {"path", art + "button.png"}}}}}},
                           {{"type", "Button"}}}));
    scene.Add("RetryLabel", "RetryButton", Stretch(), text("", 34));
    scene.Add("View", "StatusCanvas", At(V2(0, 0), V2(0, 0), V2(0, 0)),
              Json::array({{{"type", "BootView"},
                            {"fields",
                             {{"status", ComponentRef("Status")},
                              {"percentage", ComponentRef("Percentage")},
                              {"progress", ComponentRef("Bar", "Slider")},
                              {"percentageFormat", "{0}%"},
                              {"retryPanel", ObjectRef("RetryPanel")},
                              {"retryGroup", ComponentRef("RetryPanel", "CanvasGroup")},
                              {"retryTitle", ComponentRef("RetryTitle")},
                              {"retryMessage", ComponentRef("RetryMessage")},
                              {"retryButton", ComponentRef("RetryButton", "Button")},
                              {"retryLabel", ComponentRef("RetryLabel")}}}}}));

    // The intro: its own canvas above the status view, its backdrop and the stage.
    scene.Add("IntroCanvas", "", {{"kind", "rectangle"}},
              {{{"type", "Canvas"}, {"fields", {{"sortOrder", 10}}}}, {{"type", "Raycaster"}}});
    scene.Add("IntroBackground", "IntroCanvas", Stretch(),
              Json::array({{{"type", "Image"},
                            {"fields", {{"color", Colour(ink.r, ink.g, ink.b)}, {"tapTarget", true}}}}}));
    scene.Add("Stage", "IntroCanvas", At(V2(0.5f, 0.6f), V2(0, 0), V2(0, 0)));
    auto stagePiece = [&](const std::string& id, const Json& texture, const Json& material, float w,
                          float h) {
        scene.Add(id, "Stage", At(V2(0.5f, 0.5f), V2(0, 0), V2(w, h)), raw(texture, material));
        return ComponentRef(id, "RawImage");
    };
    Json intro;
    intro["canvas"] = ComponentRef("IntroCanvas", "Canvas");
    intro["raycaster"] = ComponentRef("IntroCanvas", "Raycaster");
    intro["background"] = ComponentRef("IntroBackground", "Image");
    intro["stage"] = ComponentRef("Stage", "RectangleTransform");
    // "Corte"
    intro["aura"] = stagePiece("Aura", aura, light, 1100, 1100);
    intro["slit"] = stagePiece("Slit", slit, light, 2048, 24);
    intro["cutLine"] = stagePiece("CutLine", line, light, 2048, 14);
    intro["cutHead"] = stagePiece("CutHead", head, light, 120, 120);
    const float cutSparks[][6] = {{0.05f, 1, 900, 0.1f, 0.45f, 1},    {0.2f, -1, 1100, 0.3f, 0.5f, 0.8f},
                                  {0.4f, 1, 1000, 0.2f, 0.55f, 1.2f}, {0.6f, -1, 1250, 0.4f, 0.4f, 0.9f},
                                  {0.8f, 1, 950, 0.15f, 0.5f, 1.1f},  {0.95f, -1, 1150, 0.35f, 0.45f, 1}};
    intro["cutSparkImages"] = Json::array();
    intro["cutSparks"] = Json::array();
    for (std::size_t i = 0; i < std::size(cutSparks); ++i) {
        const float* s = cutSparks[i];
        intro["cutSparkImages"].push_back(stagePiece("CutSpark" + std::to_string(i), spark, light, 192, 10));
        intro["cutSparks"].push_back(
            {{"s", s[0]}, {"side", s[1]}, {"speed", s[2]}, {"spread", s[3]}, {"life", s[4]}, {"size", s[5]}});
    }
    // "Logo": each half and three trails behind it.
    intro["halvesA"] = Json::array();
    intro["halvesB"] = Json::array();
    for (int i = 0; i < 4; ++i) {
        const std::string trail = i == 0 ? "" : "Trail" + std::to_string(i);
        intro["halvesA"].push_back(stagePiece("HalfA" + trail, halfA, cover, LogoWidth, LogoHeight));
        intro["halvesB"].push_back(stagePiece("HalfB" + trail, halfB, cover, LogoWidth, LogoHeight));
    }
    intro["seamA"] = stagePiece("SeamA", seamA, light, LogoWidth, LogoHeight);
    intro["seamB"] = stagePiece("SeamB", seamB, light, LogoWidth, LogoHeight);
    intro["logo"] = stagePiece("Logo", logo, cover, LogoWidth, LogoHeight);
    // "Impacto"
    intro["ring"] = stagePiece("Ring", ring, light, 1200, 1200);
    intro["impactGlow"] = stagePiece("ImpactGlow", flash, light, 1400, 1400);
    intro["hitSparkImages"] = Json::array();
    intro["hitSparks"] = Json::array();
    for (int i = 0; i < 8; ++i) {
        intro["hitSparkImages"].push_back(stagePiece("HitSpark" + std::to_string(i), spark, light, 192, 10));
        intro["hitSparks"].push_back({{"s", -300.0f + 85.0f * static_cast<float>(i)},
                                      {"side", i % 2 ? -1 : 1},
                                      {"speed", 700 + 60 * i},
                                      {"spread", 0.12f * static_cast<float>(i % 4)},
                                      {"life", 0.5f + 0.05f * static_cast<float>(i % 3)},
                                      {"size", 0.8f + 0.1f * static_cast<float>(i % 3)}});
    }
    intro["shake"] = Json::array();
    const float shake[][2] = {{0, 0}, {14, -9}, {-12, 7}, {9, 10}, {-7, -6},
                              {5, 4}, {-3, -2}, {1, 1},   {0, 0}};
    for (const auto& offset : shake) intro["shake"].push_back(V2(offset[0], offset[1]));
    // "Nome": the name's letters below the logo.
    const std::string name = "QUILLFEN";
    const float nameY = -640;
    intro["letters"] = Json::array();
    for (std::size_t i = 0; i < name.size(); ++i) {
        const std::string letter(1, name[i]);
        const Json glyph = picture("letter_" + letter, 48, 64, Letter(name[i], false));
        const Json glow = picture("letter_" + letter + "_glow", 48, 64, Letter(name[i], true));
        const std::string id = "Letter" + std::to_string(i);
        const float x = -455 + 130 * static_cast<float>(i);
        intro["letters"].push_back({{"glyph", stagePiece(id, glyph, cover, 120, 160)},
                                    {"glow", stagePiece(id + "Glow", glow, light, 120, 160)},
                                    {"position", V2(x, nameY)}});
    }
    intro["nameY"] = nameY;
    intro["nameStroke"] = stagePiece("NameStroke", line, light, 2048, 8);
    intro["nameHead"] = stagePiece("NameHead", head, light, 90, 90);
    // "Brilho"
    intro["reflex"] = stagePiece("Reflex", shine, light, LogoWidth, LogoHeight);
    intro["starLong"] = stagePiece("StarLong", ray, light, 420, 16);
    intro["starShort"] = stagePiece("StarShort", ray, light, 220, 12);
    intro["starDot"] = stagePiece("StarDot", head, light, 60, 60);
    intro["iTop"] = V2(150, 400);

    // "Saída": the exit cut on the canvas, and the split: two halves, each with its covers, its lights
    // and its bright edge, and the stage's place inside it.
    scene.Add("ExitCut", "IntroCanvas", At(V2(0.5f, 0.5f), V2(0, 0), V2(2048, 14)), raw(line, light));
    scene.Add("ExitCutHead", "IntroCanvas", At(V2(0.5f, 0.5f), V2(0, 0), V2(120, 120)), raw(head, light));
    scene.Add("Exit", "IntroCanvas", Stretch())["active"] = false;
    scene.Add("ExitGlow", "Exit", At(V2(0.5f, 0.5f), V2(0, 0), V2(1600, 1600)), raw(flash, light));
    for (const std::string side : {"A", "B"}) {
        const Json& halfTexture = side == "A" ? halfA : halfB;
        scene.Add("ExitHalf" + side, "Exit", Stretch());
        scene.Add("ExitCover" + side, "ExitHalf" + side, Stretch(),
                  Json::array({{{"type", "Image"},
                                {"fields", {{"color", Colour(ink.r, ink.g, ink.b)}, {"material", cover}}}}}));
        scene.Add("ExitStage" + side, "ExitHalf" + side, At(V2(0.5f, 0.6f), V2(0, 0), V2(0, 0)));
        scene.Add("ExitAura" + side, "ExitStage" + side, At(V2(0.5f, 0.5f), V2(0, 0), V2(1100, 1100)),
                  raw(aura, light));
        scene.Add("ExitLogo" + side, "ExitStage" + side,
                  At(V2(0.5f, 0.5f), V2(0, 0), V2(LogoWidth, LogoHeight)), raw(halfTexture, cover));
        scene.Add("ExitEdge" + side, "ExitHalf" + side, At(V2(0.5f, 0.5f), V2(0, 0), V2(2048, 10)),
                  raw(line, light));
        intro["exitHalf" + side] = ComponentRef("ExitHalf" + side, "RectangleTransform");
        intro["exitStage" + side] = ComponentRef("ExitStage" + side, "RectangleTransform");
        intro["exitCover" + side] = Json::array(
            {ComponentRef("ExitCover" + side, "Image"), ComponentRef("ExitLogo" + side, "RawImage")});
        intro["exitLight" + side] = Json::array({ComponentRef("ExitAura" + side, "RawImage")});
        intro["exitEdge" + side] = ComponentRef("ExitEdge" + side, "RawImage");
    }
    intro["exitCut"] = ComponentRef("ExitCut", "RawImage");
    intro["exitCutHead"] = ComponentRef("ExitCutHead", "RawImage");
    intro["exit"] = ObjectRef("Exit");
    intro["exitGlow"] = ComponentRef("ExitGlow", "RawImage");
    // "Materiais", "Medidas" (the defaults, written out for the scene's author) and "Som".
    intro["coverMaterial"] = cover;
    intro["lightMaterial"] = light;
    intro["logoSize"] = V2(LogoWidth, LogoHeight);
    intro["slideDistance"] = 926.4f;
    intro["cutHalfLength"] = 1914.56f;
    intro["halfSoftness"] = 1.6f;
    intro["reflexSigma"] = 32;
    intro["bladeScale"] = 1;
    intro["sparkScale"] = 1;
    intro["streakScale"] = 1;
    intro["ringScale"] = 1;
    // The opening sound's carrier is a child of the intro's canvas and holds the exit sound below it:
    // when the exit starts, the intro detaches the carrier and keeps it alive across the scene change,
    // so the exit sound plays out over the game's first scene.
    auto sound = [](const std::string& name, float length, float volume) {
        return Json::array({{{"type", "SoundSource"},
                             {"fields",
                              {{"clip", {{"$ref", "soundClip"}, {"name", name}, {"length", length}}},
                               {"volume", volume}}}}});
    };
    scene.Add("IntroSounds", "IntroCanvas", At(V2(0.5f, 0.5f), V2(0, 0), V2(0, 0)),
              sound("Intro Open", 1.4f, 1));
    scene.Add("IntroExitSound", "IntroSounds", At(V2(0.5f, 0.5f), V2(0, 0), V2(0, 0)),
              sound("Intro Exit", 0.6f, 0.8f));
    intro["openSource"] = ComponentRef("IntroSounds", "SoundSource");
    intro["exitSource"] = ComponentRef("IntroExitSound", "SoundSource");
    // The intro lives on its own canvas's object.
    scene.Find("IntroCanvas")["components"].push_back({{"type", "BootIntro"}, {"fields", intro}});

    // The boot driver, which starts the whole boot when the scene starts.
    scene.Add("Boot", "", {{"kind", "plain"}},
              Json::array({{{"type", "BootLoader"},
                            {"fields",
                             {{"view", ComponentRef("View", "BootView")},
                              {"intro", ComponentRef("IntroCanvas", "BootIntro")}}}}}));
    WriteJson(content / "scenes/BootScene.json", scene.Text());
}

// The entry scene: the game's first screen, with the game's own component on it.
void LoadingScene(const fs::path& folder) {
    Paint(folder / "art/backdrop.png", 135, 240, [](float u, float v) {
        const float glow = Clamp01(1 - std::sqrt(u * u * 0.6f + (v + 0.3f) * (v + 0.3f)));
        return Rgba{0.1f + 0.3f * glow, 0.16f + 0.3f * glow, 0.12f + 0.15f * glow, 1};
    });
    SceneFile scene;
    scene.Add("Screen", "", {{"kind", "rectangle"}}, Json::array({{{"type", "Canvas"}}}));
    scene.Add("Backdrop", "Screen", Stretch(),
              Json::array({{{"type", "RawImage"}, {"fields", {{"texture", TextureRef("Backdrop")}}}}}));
    scene.Add("Banner", "Screen", At(V2(0.5f, 0.62f), V2(0, 0), V2(800, 400)),
              Json::array({{{"type", "RawImage"}}}));
    scene.Add(
        "Version", "Screen", At(V2(0.5f, 0.3f), V2(0, 0), V2(600, 60)),
        Json::array(
            {{{"type", "TextElement"},
              {"fields",
               {{"text", ""}, {"fontSize", 36}, {"color", Colour(1, 1, 1)}, {"alignment", "center"}}}}}));
    scene.Add("Game", "Screen", At(V2(0, 0), V2(0, 0), V2(0, 0)),
              Json::array({{{"type", "Sample.GameStart"},
                            {"fields",
                             {{"banner", ComponentRef("Banner", "RawImage")},
                              {"bannerKey", "Art/Banner"},
                              {"versionLabel", ComponentRef("Version", "TextElement")}}}}}));
    WriteJson(folder / "LoadingScene.json", scene.Text());
}

// The loading banner of one game version: a ribbon with one pip per version, so a glance at the
// screen tells which content booted.
void Banner(const fs::path& out, int version) {
    const Rgba colour = version == 1 ? Rgba{0.3f, 0.6f, 0.95f, 1} : Rgba{0.95f, 0.45f, 0.3f, 1};
    Paint(out, 160, 80, [colour, version](float u, float v) {
        const float edge = Clamp01((0.8f - std::fabs(v)) * 10) * Clamp01((0.95f - std::fabs(u)) * 10);
        for (int i = 0; i < version; ++i) {
            const float cx = -0.6f + 0.3f * static_cast<float>(i);
            if (std::hypot((u - cx) * 2, v) < 0.3f) return Rgba{1, 1, 1, edge};
        }
        return With(colour, edge);
    });
}

// --- Bundles, catalogs, metadata, manifests ---

std::uint32_t Crc32(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

std::string Sha256Hex(const std::string& bytes) {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != 32)
        throw Failed("SHA-256 failed");
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : digest) text += {hex[b >> 4], hex[b & 15]};
    return text;
}

// Arguments after the command: "--flag" groups of a fixed number of values.
struct Options {
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;

    static Options Parse(const std::vector<std::string>& args, std::size_t from,
                         const std::vector<std::pair<std::string, std::size_t>>& arity) {
        Options options;
        for (std::size_t i = from; i < args.size();) {
            auto found =
                std::find_if(arity.begin(), arity.end(), [&](const auto& a) { return a.first == args[i]; });
            if (found == arity.end()) throw Usage("unknown option " + args[i]);
            if (i + found->second >= args.size())
                throw Usage(args[i] + " takes " + std::to_string(found->second) + " values");
            options.groups.emplace_back(
                found->first,
                std::vector<std::string>(args.begin() + static_cast<long>(i) + 1,
                                         args.begin() + static_cast<long>(i + 1 + found->second)));
            i += 1 + found->second;
        }
        return options;
    }
    std::vector<std::vector<std::string>> All(const std::string& flag) const {
        std::vector<std::vector<std::string>> values;
        for (const auto& [name, group] : groups)
            if (name == flag) values.push_back(group);
        return values;
    }
    std::string One(const std::string& flag) const {
        auto values = All(flag);
        if (values.size() != 1) throw Usage(flag + " is needed once");
        return values.front().front();
    }
};

void Bundle(const fs::path& out, const Options& options) {
    Json index = {{"format", 1}, {"assets", Json::array()}};
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& asset : options.All("--asset")) {
        index["assets"].push_back({{"name", asset[0]}, {"type", asset[1]}, {"entry", asset[2]}});
        entries.emplace_back(asset[2], ReadWhole(asset[3]));
    }
    for (const auto& file : options.All("--file")) entries.emplace_back(file[0], ReadWhole(file[1]));
    entries.emplace(entries.begin(), "bundle.json", index.dump(2) + "\n");

    fs::create_directories(out.parent_path());
    const std::string temporary = out.string() + ".tmp";
    int error = 0;
    zip_t* zip = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) throw Failed("cannot create " + temporary);
    for (const auto& [name, bytes] : entries) {
        zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        const zip_int64_t at = source ? zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (at < 0) {
            if (source) zip_source_free(source);
            zip_discard(zip);
            throw Failed("cannot add " + name + " to " + out.string());
        }
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, 0);
        zip_file_set_mtime(zip, static_cast<zip_uint64_t>(at), 1704067200, 0);  // 2024-01-01, fixed
    }
    if (zip_close(zip) != 0) {
        const std::string why = zip_strerror(zip);
        zip_discard(zip);
        throw Failed("cannot write " + out.string() + ": " + why);
    }
    fs::rename(temporary, out);
}

void Catalog(const fs::path& out, const Options& options) {
    Json locations = Json::array();
    for (const auto& bundle : options.All("--bundle"))
        locations.push_back({{"key", bundle[0]},
                             {"internalId", bundle[1]},
                             {"provider", "BundleProvider"},
                             {"bundle", {{"crc", Crc32(ReadWhole(bundle[2]))}}}});
    for (const auto& asset : options.All("--asset"))
        locations.push_back({{"key", asset[0]},
                             {"internalId", asset[1]},
                             {"provider", "BundleAssetProvider"},
                             {"type", asset[2]},
                             {"dependencies", Json::array({asset[3]})}});
    WriteJson(out, {{"format", 1}, {"locations", locations}});
}

void Metadata(const fs::path& out, const std::string& module, const std::string& body) {
    if (module.empty() || module.size() > 1024) throw Usage("the module name has 1 to 1024 bytes");
    std::string bytes = "QFMD";
    auto le = [&bytes](std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    le(1, 2);
    le(module.size(), 2);
    bytes += module;
    le(body.size(), 4);
    bytes += body;
    WriteWhole(out, bytes);
}

void BaseManifest(const fs::path& out, const Options& options) {
    const fs::path root = options.One("--root");
    Json hot = Json::array(), aot = Json::array(), files = Json::array();
    auto add = [&](Json& list, const std::string& path) {
        list.push_back(path);
        const std::string bytes = ReadWhole(root / path);
        files.push_back({{"path", path}, {"sha256", Sha256Hex(bytes)}, {"size", bytes.size()}});
    };
    for (const auto& path : options.All("--hot-assembly")) add(hot, path[0]);
    for (const auto& path : options.All("--aot-metadata")) add(aot, path[0]);
    char created[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(created, sizeof created, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    const std::string code = options.One("--version-code");
    std::size_t used = 0;
    const long long versionCode = std::stoll(code, &used);
    if (used != code.size()) throw Usage("--version-code takes a whole number");
    WriteJson(out, {{"schemaVersion", 1},
                    {"channel", options.One("--channel")},
                    {"baseVersionCode", versionCode},
                    {"patchId", 0},
                    {"createdAtUtc", created},
                    {"hotAssemblies", hot},
                    {"aotMetadata", aot},
                    {"catalog", ""},
                    {"files", files}});
}

int Run(const std::vector<std::string>& args) {
    if (args.size() < 2) throw Usage("a command and its output are needed");
    const std::string& command = args[0];
    const fs::path out = args[1];
    if (command == "boot-scene") {
        BootScene(out);
    } else if (command == "loading-scene") {
        LoadingScene(out);
    } else if (command == "banner") {
        if (args.size() != 3) throw Usage("banner OUT VERSION");
        Banner(out, std::stoi(args[2]));
    } else if (command == "bundle") {
        Bundle(out, Options::Parse(args, 2, {{"--asset", 4}, {"--file", 2}}));
    } else if (command == "catalog") {
        Catalog(out, Options::Parse(args, 2, {{"--bundle", 3}, {"--asset", 4}}));
    } else if (command == "metadata") {
        if (args.size() != 4) throw Usage("metadata OUT MODULE TEXT");
        Metadata(out, args[2], args[3]);
    } else if (command == "base-manifest") {
        BaseManifest(out, Options::Parse(args, 2,
                                         {{"--root", 1},
                                          {"--version-code", 1},
                                          {"--channel", 1},
                                          {"--hot-assembly", 1},
                                          {"--aot-metadata", 1}}));
    } else {
        throw Usage("unknown command " + command);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Usage& usage) {
        std::cerr << "quillfen-sample-content: " << usage.what()
                  << "\n(see examples/tools/sample_content.cpp for the commands)\n";
        return 2;
    } catch (const std::exception& failure) {
        std::cerr << "quillfen-sample-content: " << failure.what() << "\n";
        return 1;
    }
}
