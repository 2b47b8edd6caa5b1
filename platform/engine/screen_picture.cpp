#include "platform/engine/screen_picture.h"

#include <cairo.h>

#include <algorithm>
#include <map>
#include <memory>

#include "platform/core/failure.h"
#include "platform/engine/cairo_handles.h"
#include "platform/engine/ui.h"
#include "platform/system/files.h"

namespace Quillfen::Boot::Platform {

namespace {

using CairoHandles::Context;
using CairoHandles::Surface;

std::uint32_t Channel(float value) {
    return static_cast<std::uint32_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// A texture as a Cairo surface (premultiplied, top row first), its colours multiplied by the tint.
Surface TintedSurface(const Texture& texture, Color tint) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, texture.Width(), texture.Height()));
    cairo_surface_flush(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const std::uint32_t tr = Channel(tint.r), tg = Channel(tint.g), tb = Channel(tint.b);
    for (int row = 0; row < texture.Height(); ++row) {
        auto* target = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(row) * stride);
        const Pixel* source =
            &texture.Pixels()[static_cast<std::size_t>(texture.Height() - 1 - row) * texture.Width()];
        for (int x = 0; x < texture.Width(); ++x) {
            const Pixel p = source[x];
            auto channel = [&](std::uint8_t c, std::uint32_t t) {
                return (std::uint32_t(c) * t / 255) * p.a / 255;
            };
            target[x] = (std::uint32_t(p.a) << 24) | (channel(p.r, tr) << 16) | (channel(p.g, tg) << 8) |
                        channel(p.b, tb);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

class Painter {
public:
    Painter(int width, int height)
        : height_(height),
          surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
          context_(cairo_create(surface_.get())) {
        cairo_set_source_rgb(context_.get(), 0, 0, 0);
        cairo_paint(context_.get());
    }

    void Draw(const UserInterface::PlacedGraphic& placed) {
        const float alpha = std::clamp(placed.alpha, 0.0f, 1.0f);
        if (alpha <= 0 || placed.rect.width <= 0 || placed.rect.height <= 0) return;
        // The element's own space to Cairo's device space, whose y runs down from the top edge.
        const Matrix4& m = placed.toScreen;
        cairo_matrix_t map;
        cairo_matrix_init(&map, m.m[0][0], -m.m[1][0], m.m[0][1], -m.m[1][1], m.t.x, height_ - m.t.y);
        if (map.xx * map.yy - map.xy * map.yx == 0) return;  // flattened to nothing
        cairo_t* c = context_.get();
        cairo_save(c);
        cairo_set_matrix(c, &map);
        const Rect& r = placed.rect;
        const Graphic& graphic = *placed.graphic;
        const Color color = graphic.GetColor();

        if (const auto* text = dynamic_cast<const TextElement*>(&graphic)) {
            DrawText(*text, r, color, alpha);
        } else if (const auto* image = dynamic_cast<const Image*>(&graphic)) {
            const Sprite& sprite = image->GetSprite();
            if (sprite.IsEmpty())
                Fill(r, color, alpha);
            else if (const Texture* texture = sprite.texture.Get())
                DrawTexture(*texture, sprite.rect, r, color, alpha, CAIRO_EXTEND_PAD);
        } else if (const auto* raw = dynamic_cast<const RawImage*>(&graphic)) {
            if (raw->GetTexture().IsNone()) {
                Fill(r, color, alpha);
            } else if (const Texture* texture = raw->GetTexture().Get()) {
                const Rect uv = raw->UvRect();
                const float w = float(texture->Width()), h = float(texture->Height());
                DrawTexture(*texture, {uv.x * w, uv.y * h, uv.width * w, uv.height * h}, r, color, alpha,
                            CAIRO_EXTEND_REPEAT);
            }
        } else {
            Fill(r, color, alpha);
        }
        cairo_restore(c);
    }

    std::vector<Pixel> Pixels() {
        cairo_surface_flush(surface_.get());
        const int width = cairo_image_surface_get_width(surface_.get());
        const int stride = cairo_image_surface_get_stride(surface_.get());
        const unsigned char* data = cairo_image_surface_get_data(surface_.get());
        std::vector<Pixel> pixels(static_cast<std::size_t>(width) * height_);
        for (int row = 0; row < height_; ++row) {
            const auto* source =
                reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(row) * stride);
            Pixel* target = &pixels[static_cast<std::size_t>(height_ - 1 - row) * width];
            // The screen is opaque: no alpha to take back out of the colours.
            for (int x = 0; x < width; ++x)
                target[x] = {std::uint8_t(source[x] >> 16), std::uint8_t(source[x] >> 8),
                             std::uint8_t(source[x]), 255};
        }
        return pixels;
    }

private:
    void Fill(const Rect& r, Color color, float alpha) {
        cairo_t* c = context_.get();
        cairo_rectangle(c, r.x, r.y, r.width, r.height);
        cairo_set_source_rgba(c, color.r, color.g, color.b, alpha);
        cairo_fill(c);
    }

    // Maps `part` (pixels of the texture, lower left origin) onto the element's rectangle `r`.
    void DrawTexture(const Texture& texture, const Rect& part, const Rect& r, Color tint, float alpha,
                     cairo_extend_t extend) {
        if (part.width == 0 || part.height == 0) return;
        cairo_t* c = context_.get();
        Surface surface = TintedSurface(texture, tint);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface.get());
        // From the element's space to the surface's pixels, whose rows run down from the top.
        const double sx = part.width / r.width;
        const double sy = part.height / r.height;
        cairo_matrix_t toTexture;
        cairo_matrix_init(&toTexture, sx, 0, 0, -sy, part.x - r.x * sx, texture.Height() - part.y + r.y * sy);
        cairo_pattern_set_matrix(pattern, &toTexture);
        cairo_pattern_set_extend(pattern, extend);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
        cairo_rectangle(c, r.x, r.y, r.width, r.height);
        cairo_clip(c);
        cairo_set_source(c, pattern);
        cairo_paint_with_alpha(c, alpha);
        cairo_pattern_destroy(pattern);
    }

    void DrawText(const TextElement& text, const Rect& r, Color color, float alpha) {
        if (text.Text().empty() || text.FontSize() <= 0) return;
        cairo_t* c = context_.get();
        // Glyphs are drawn with y running down; the element's space has it running up.
        cairo_scale(c, 1, -1);
        cairo_select_font_face(c, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(c, text.FontSize());
        cairo_font_extents_t font;
        cairo_font_extents(c, &font);
        cairo_text_extents_t extents;
        cairo_text_extents(c, text.Text().c_str(), &extents);
        double x = r.x;
        if (text.Alignment() == TextAlignment::Center) x = r.x + (r.width - extents.x_advance) / 2;
        if (text.Alignment() == TextAlignment::Right) x = r.x + r.width - extents.x_advance;
        const double middle = -(r.y + r.height / 2);
        cairo_move_to(c, x, middle + (font.ascent - font.descent) / 2);
        cairo_set_source_rgba(c, color.r, color.g, color.b, alpha);
        cairo_show_text(c, text.Text().c_str());
    }

    int height_;
    Surface surface_;
    Context context_;
};

}  // namespace

ScreenPicture ScreenPicture::Capture(const Engine& engine) {
    Painter painter(engine.ScreenWidth(), engine.ScreenHeight());
    for (const UserInterface::PlacedGraphic& placed : UserInterface::DrawOrder(engine)) painter.Draw(placed);
    return ScreenPicture(engine.ScreenWidth(), engine.ScreenHeight(), painter.Pixels());
}

Pixel ScreenPicture::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        throw InvalidArgumentFailure("A point outside the screen was asked for.");
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

std::string ScreenPicture::EncodePng() const {
    return Platform::EncodePng(width_, height_, pixels_);
}

void ScreenPicture::SavePng(const std::string& path) const {
    WriteFileAtomically(Files(), path, EncodePng());
}

}  // namespace Quillfen::Boot::Platform
