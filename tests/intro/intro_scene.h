// A boot intro with every piece in place, built in the engine the way a boot scene lays it out: the
// intro's canvas with its backdrop, the stage anchored at StageAnchorY with the blade, sparks, logo
// halves with three trails each, seams, logo, ring, flash, letters, name sweep, shine and star, and
// the exit group with its cut, flash, two halves, their stage places, covers, lights and edges. The
// pictures are simple shapes drawn here (a glow, a bar, a ring, the two halves of a round logo), so a
// frame drawn to a picture shows what moves where. Every array is filled: sparks with a spread, a
// negative side and a size other than 1, a non-empty shake table.
//
// Header-only: the intro tests, the intro benchmark and the contact-sheet tool share it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "examples/tools/letter_strokes.h"
#include "intro/boot_intro.h"
#include "intro/boot_intro_testing.h"
#include "platform/engine/engine.h"
#include "platform/engine/materials.h"
#include "platform/engine/texture.h"
#include "platform/engine/ui.h"

namespace Quillfen::Boot::Testing {

struct IntroSceneOptions {
    // The largest side of a picture in texture pixels: small for tests, larger for a sheet a person
    // looks at.
    int detail = 24;
    int cutSparks = 4;
    int hitSparks = 5;
    int halves = 4;  // the half and three trails per side
    int letters = 5;
};

namespace IntroArt {

using Platform::Pixel;

inline std::uint8_t Byte(float v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// A picture of `w` × `h` texture pixels whose pixel is `shade`(u, v) for u, v in -1..1 across it.
inline Platform::Texture& Paint(Platform::Engine& engine, int w, int h,
                                const std::function<Platform::Color(float, float)>& shade) {
    std::vector<Pixel> pixels;
    pixels.reserve(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Platform::Color c = shade((x + 0.5f) / w * 2 - 1, (y + 0.5f) / h * 2 - 1);
            pixels.push_back({Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)});
        }
    return engine.AddAsset<Platform::Texture>(w, h, std::move(pixels));
}

// The name's letters as strokes, so that a drawn frame shows letters whatever fonts the machine has.
using Examples::DistanceToStrokes;
using Examples::LetterStrokes;
using Examples::Stroke;

// The texture size for a piece of `width` × `height` units at the given detail.
inline std::pair<int, int> Size(float width, float height, int detail) {
    const float k = detail / std::max(width, height);
    return {std::max(2, int(std::lround(width * k))), std::max(2, int(std::lround(height * k)))};
}

}  // namespace IntroArt

class IntroScene {
public:
    // The name the letters spell, from its first letter (again from the start past its end).
    static constexpr std::string_view Name = "QUILLFEN";

    using Access = BootIntroAccess;
    template <class T>
    using Handle = Platform::Handle<T>;

    // The scene is laid out for the engine's screen size as it is now.
    IntroScene(Platform::Engine& engine, IntroSceneOptions options = {})
        : engine_(engine), options_(options) {
        Build();
    }

    Platform::Engine& Engine() const { return engine_; }
    BootIntro& Intro() const { return *intro_; }
    Platform::SceneObject& CanvasObject() const { return *canvasObject_; }
    Platform::Material& Cover() const { return *cover_; }
    Platform::Material& Light() const { return *light_; }

    // A field of the intro, through the access struct: scene.Field(Access::cutLine).
    template <class M>
    auto& Field(M member) const {
        return intro_->*member;
    }

private:
    using RawImage = Platform::RawImage;
    using Color = Platform::Color;

    Platform::SceneObject& Element(const std::string& name, Platform::SceneObject* parent, float width,
                                   float height) {
        Platform::SceneObject& object = engine_.CreateObject(name, Platform::TransformKind::Rectangle);
        object.SetParent(parent);
        auto& rectangle = static_cast<Platform::RectangleTransform&>(object.GetTransform());
        // Centred on its parent: a new object keeps the local values it had at the scene root.
        rectangle.SetAnchoredPosition({0, 0});
        rectangle.SetSizeDelta({width, height});
        return object;
    }

    RawImage& Picture(const std::string& name, Platform::SceneObject* parent, float width, float height,
                      Platform::Material* material, const std::function<Color(float, float)>& shade,
                      Color tint = {}) {
        Platform::SceneObject& object = Element(name, parent, width, height);
        RawImage& image = object.AddComponent<RawImage>();
        auto [w, h] = IntroArt::Size(width, height, options_.detail);
        Platform::Texture& texture = IntroArt::Paint(engine_, w, h, shade);
        texture.SetName(name);
        image.SetTexture(Handle<Platform::Texture>(texture));
        image.SetColor(tint);
        image.SetTapTarget(false);
        if (material) image.SetMaterial(Handle<Platform::Material>(*material));
        return image;
    }

    static Color Glow(float u, float v, Color c) {
        const float r = std::sqrt(u * u + v * v);
        return {c.r, c.g, c.b, std::pow(std::max(0.0f, 1 - r), 2.0f)};
    }
    static Color Bar(float, float v, Color c) { return {c.r, c.g, c.b, std::max(0.0f, 1 - std::fabs(v))}; }
    static Color Ring(float u, float v, Color c) {
        const float r = std::sqrt(u * u + v * v);
        return {c.r, c.g, c.b, std::max(0.0f, 1 - std::fabs(r - 0.8f) * 8)};
    }
    // The round logo, or the half of it on one side of the cut (side +1: towards CutNormal).
    Color Logo(float u, float v, int side) const {
        const float x = u * 337, y = v * 463;  // logo units, from its centre
        const float r = std::sqrt(x * x + y * y);
        const float along = x * BootIntro::CutNormal.x + y * BootIntro::CutNormal.y;
        if (side != 0 && along * side < 0) return {0, 0, 0, 0};
        const float inner = r < 300 ? 1.0f : 0.0f;
        const float band = std::fabs(r - 230) < 30 ? 0.35f : 0.0f;
        return {1.0f - band, 0.78f - band, 0.25f, inner};
    }
    // The seam along the cut edge of one half.
    Color Seam(float u, float v, int side) const {
        const float x = u * 337, y = v * 463;
        const float along = x * BootIntro::CutNormal.x + y * BootIntro::CutNormal.y;
        const float r = std::sqrt(x * x + y * y);
        const float a = (along * side >= 0 && along * side < 14 && r < 300) ? 1.0f : 0.0f;
        return {1, 0.95f, 0.8f, a};
    }

    void Build() {
        using A = Access;
        Platform::Engine& e = engine_;
        cover_ = &e.AddAsset<Platform::Material>("Intro Cover", "boot/intro");
        light_ = &e.AddAsset<Platform::Material>("Intro Light", "boot/intro");
        const float sw = float(e.ScreenWidth()), sh = float(e.ScreenHeight());

        canvasObject_ = &e.CreateObject("Intro", Platform::TransformKind::Rectangle);
        canvasObject_->SetActive(false);  // wired first, switched on last, as the scene format does
        Platform::Canvas& canvas = canvasObject_->AddComponent<Platform::Canvas>();
        Platform::Raycaster& raycaster = canvasObject_->AddComponent<Platform::Raycaster>();
        intro_ = &canvasObject_->AddComponent<BootIntro>();
        BootIntro& intro = *intro_;
        intro.*A::canvas = Handle<Platform::Canvas>(canvas);
        intro.*A::raycaster = Handle<Platform::Raycaster>(raycaster);

        Platform::SceneObject& backdrop = Element("Background", canvasObject_, 0, 0);
        auto& backdropRect = static_cast<Platform::RectangleTransform&>(backdrop.GetTransform());
        backdropRect.SetAnchorMin({0, 0});
        backdropRect.SetAnchorMax({1, 1});
        Platform::Image& backdropImage = backdrop.AddComponent<Platform::Image>();
        backdropImage.SetColor({0.05f, 0.04f, 0.08f, 1});
        intro.*A::background = Handle<Platform::Graphic>(backdropImage);

        Platform::SceneObject& stage = Element("Stage", canvasObject_, 0, 0);
        auto& stageRect = static_cast<Platform::RectangleTransform&>(stage.GetTransform());
        stageRect.SetAnchorMin({0.5f, BootIntro::StageAnchorY});
        stageRect.SetAnchorMax({0.5f, BootIntro::StageAnchorY});
        intro.*A::stage = Handle<Platform::RectangleTransform>(stageRect);

        Platform::Material* light = light_;
        Platform::Material* cover = cover_;
        const Color white{1, 1, 1, 1}, gold{1, 0.8f, 0.35f, 1}, cyan{0.6f, 0.9f, 1, 1};
        auto glow = [](Color c) { return [c](float u, float v) { return Glow(u, v, c); }; };
        auto bar = [](Color c) { return [c](float u, float v) { return Bar(u, v, c); }; };
        auto ref = [](RawImage& image) { return Handle<RawImage>(image); };

        // "Corte"
        intro.*A::aura = ref(Picture("Aura", &stage, 900, 900, light, glow(gold)));
        intro.*A::slit = ref(Picture("Slit", &stage, 2048, 20, light, bar(cyan)));
        intro.*A::cutLine = ref(Picture("CutLine", &stage, 2048, 12, light, bar(white)));
        intro.*A::cutHead = ref(Picture("CutHead", &stage, 96, 96, light, glow(white)));
        const float sides[] = {1, -1};
        for (int i = 0; i < options_.cutSparks; ++i) {
            (intro.*A::cutSparkImages)
                .push_back(ref(Picture("CutSpark" + std::to_string(i), &stage, 192, 8, light, bar(gold))));
            const float s = options_.cutSparks > 1 ? float(i) / float(options_.cutSparks - 1) : 0.5f;
            (intro.*A::cutSparks)
                .push_back({s, sides[i % 2], 900 + 150 * float(i), 0.35f * float(i % 3), 0.5f,
                            0.8f + 0.2f * float(i % 3)});
        }
        // "Logo"
        for (int i = 0; i < options_.halves; ++i) {
            const std::string trail = i == 0 ? "" : " trail " + std::to_string(i);
            (intro.*A::halvesA)
                .push_back(ref(Picture("HalfA" + trail, &stage, 674, 926, cover,
                                       [this](float u, float v) { return Logo(u, v, 1); })));
            (intro.*A::halvesB)
                .push_back(ref(Picture("HalfB" + trail, &stage, 674, 926, cover,
                                       [this](float u, float v) { return Logo(u, v, -1); })));
        }
        intro.*A::logo =
            ref(Picture("Logo", &stage, 674, 926, cover, [this](float u, float v) { return Logo(u, v, 0); }));
        intro.*A::seamA = ref(
            Picture("SeamA", &stage, 674, 926, light, [this](float u, float v) { return Seam(u, v, 1); }));
        intro.*A::seamB = ref(
            Picture("SeamB", &stage, 674, 926, light, [this](float u, float v) { return Seam(u, v, -1); }));
        // "Impacto"
        intro.*A::ring = ref(
            Picture("Ring", &stage, 400, 400, light, [cyan](float u, float v) { return Ring(u, v, cyan); }));
        intro.*A::impactGlow = ref(Picture("ImpactGlow", &stage, 300, 300, light, glow(white)));
        for (int i = 0; i < options_.hitSparks; ++i) {
            (intro.*A::hitSparkImages)
                .push_back(ref(Picture("HitSpark" + std::to_string(i), &stage, 192, 8, light, bar(white))));
            (intro.*A::hitSparks)
                .push_back({-120 + 60 * float(i), sides[(i + 1) % 2], 1200 + 100 * float(i),
                            -0.4f + 0.2f * float(i), 0.6f + 0.1f * float(i), 1.25f});
        }
        intro.*A::shake = {{1, -0.5f}, {-0.8f, 0.7f}, {0.4f, 1}, {-1, -0.3f}, {0.6f, -0.9f}};
        // "Nome"
        const float nameY = -640;
        intro.*A::nameY = nameY;
        for (int i = 0; i < options_.letters; ++i) {
            const float x = (float(i) - float(options_.letters - 1) * 0.5f) * 110;
            const float hue = float(i) / float(std::max(1, options_.letters));
            const Color ink{0.9f, 0.6f + 0.4f * hue, 1 - 0.5f * hue, 1};
            BootIntro::Letter letter;
            // The letters of the name in turn, their strokes inset in the picture.
            const std::vector<IntroArt::Stroke> strokes =
                IntroArt::LetterStrokes(Name[static_cast<std::size_t>(i) % Name.size()]);
            letter.glyph = ref(Picture(
                "Glyph" + std::to_string(i), &stage, 90, 120, cover, [ink, strokes](float u, float v) {
                    const float d = IntroArt::DistanceToStrokes(strokes, (u + 1) / 2 * 1.3f - 0.15f,
                                                                (v + 1) / 2 * 1.2f - 0.1f);
                    return Color{ink.r, ink.g, ink.b, std::clamp((0.09f - d) / 0.03f, 0.0f, 1.0f)};
                }));
            letter.glow = ref(Picture("GlyphGlow" + std::to_string(i), &stage, 160, 160, light, glow(ink)));
            letter.position = {x, nameY};
            (intro.*A::letters).push_back(letter);
        }
        intro.*A::nameStroke = ref(Picture("NameStroke", &stage, 2048, 30, light, bar(white)));
        intro.*A::nameHead = ref(Picture("NameHead", &stage, 100, 100, light, glow(white)));
        // "Brilho"
        intro.*A::reflex = ref(Picture("Reflex", &stage, 674, 926, light, [](float u, float v) {
            return Color{1, 1, 1, std::max(0.0f, 1 - std::fabs(u * 0.47f + v * 0.88f) * 6) * 0.8f};
        }));
        intro.*A::starLong = ref(Picture("StarLong", &stage, 2048, 24, light, bar(white)));
        intro.*A::starShort = ref(Picture("StarShort", &stage, 2048, 24, light, bar(white)));
        intro.*A::starDot = ref(Picture("StarDot", &stage, 96, 96, light, glow(white)));
        intro.*A::iTop = {240, 360};

        // "Saída": the exit cut and its head under the canvas, then the split group.
        intro.*A::exitCut = ref(Picture("ExitCut", canvasObject_, 2048, 12, light, bar(white)));
        intro.*A::exitCutHead = ref(Picture("ExitCutHead", canvasObject_, 96, 96, light, glow(white)));
        Platform::SceneObject& exit = Element("Exit", canvasObject_, sw, sh);
        exit.SetActive(false);
        intro.*A::exit = Handle<Platform::SceneObject>(exit);
        for (int side : {1, -1}) {
            const std::string name = side > 0 ? "A" : "B";
            Platform::SceneObject& half = Element("ExitHalf" + name, &exit, sw, sh);
            // The half-screen black on this half's side of the cut through the canvas centre.
            RawImage& black =
                Picture("ExitBlack" + name, &half, sw * 2, sh * 2, cover, [side, sw, sh](float u, float v) {
                    const float along = u * sw * BootIntro::CutNormal.x + v * sh * BootIntro::CutNormal.y;
                    return Color{0.05f, 0.04f, 0.08f, along * side >= 0 ? 1.0f : 0.0f};
                });
            Platform::SceneObject& place = Element("ExitStage" + name, &half, 0, 0);
            RawImage& logoHalf = Picture("ExitLogo" + name, &place, 674, 926, cover,
                                         [this, side](float u, float v) { return Logo(u, v, side); });
            RawImage& auraHalf = Picture("ExitAura" + name, &place, 900, 900, light, glow(gold));
            RawImage& edge = Picture("ExitEdge" + name, &exit, 2048, 16, light, bar(white));
            auto& halfRect = static_cast<Platform::RectangleTransform&>(half.GetTransform());
            auto& placeRect = static_cast<Platform::RectangleTransform&>(place.GetTransform());
            std::vector<Handle<Platform::Graphic>> covers{Handle<Platform::Graphic>(black),
                                                          Handle<Platform::Graphic>(logoHalf)};
            std::vector<Handle<Platform::Graphic>> lights{Handle<Platform::Graphic>(auraHalf)};
            if (side > 0) {
                intro.*A::exitHalfA = Handle<Platform::RectangleTransform>(halfRect);
                intro.*A::exitStageA = Handle<Platform::RectangleTransform>(placeRect);
                intro.*A::exitCoverA = covers;
                intro.*A::exitLightA = lights;
                intro.*A::exitEdgeA = ref(edge);
            } else {
                intro.*A::exitHalfB = Handle<Platform::RectangleTransform>(halfRect);
                intro.*A::exitStageB = Handle<Platform::RectangleTransform>(placeRect);
                intro.*A::exitCoverB = covers;
                intro.*A::exitLightB = lights;
                intro.*A::exitEdgeB = ref(edge);
            }
        }
        intro.*A::exitGlow = ref(Picture("ExitGlow", &exit, 300, 300, light, glow(white)));

        // "Materiais"
        intro.*A::coverMaterial = Handle<Platform::Material>(*cover_);
        intro.*A::lightMaterial = Handle<Platform::Material>(*light_);
        // A band on the seam's material, which the lit logo reads back.
        light_->SetVector("_Band", {0, 0.25f, 0, 1});

        canvasObject_->SetActive(true);
    }

    Platform::Engine& engine_;
    IntroSceneOptions options_;
    Platform::SceneObject* canvasObject_ = nullptr;
    BootIntro* intro_ = nullptr;
    Platform::Material* cover_ = nullptr;
    Platform::Material* light_ = nullptr;
};

}  // namespace Quillfen::Boot::Testing
