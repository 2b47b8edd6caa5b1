#include "platform/engine/screen_picture.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

#include "platform/core/failure.h"
#include "platform/engine/cairo_handles.h"
#include "platform/system/files.h"

namespace Quillfen::Boot::Platform {

struct ScreenPicture::Surface {
    CairoHandles::Surface surface;  // RGB24, top row first
};

namespace {

using CairoHandles::Context;

std::uint32_t Channel(float value) {
    return static_cast<std::uint32_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// The tint's colour as one number, for the painter's table of converted textures.
std::uint32_t TintKey(Color tint) {
    return (Channel(tint.r) << 16) | (Channel(tint.g) << 8) | Channel(tint.b);
}

// A texture's pixels as a Cairo surface (premultiplied, top row first), multiplied by the tint.
CairoHandles::Surface TintedSurface(const std::vector<Pixel>& pixels, int width, int height,
                                    std::uint32_t tint) {
    CairoHandles::Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw InvalidOperationFailure("A texture is too large to draw.");
    cairo_surface_flush(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const std::uint32_t tr = (tint >> 16) & 0xff, tg = (tint >> 8) & 0xff, tb = tint & 0xff;
    for (int row = 0; row < height; ++row) {
        auto* target = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(row) * stride);
        const Pixel* source = &pixels[static_cast<std::size_t>(height - 1 - row) * width];
        for (int x = 0; x < width; ++x) {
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

template <class T>
struct GObjectDeleter {
    void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObject = std::unique_ptr<T, GObjectDeleter<T>>;

struct FontDeleter {
    void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};

void AppendNumber(std::string& out, std::uint32_t value) {
    const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

void AppendChunk(std::string& png, const char (&type)[5], std::string_view data) {
    AppendNumber(png, static_cast<std::uint32_t>(data.size()));
    png.append(type, 4);
    png.append(data);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
    AppendNumber(png, static_cast<std::uint32_t>(crc));
}

// The picture as an 8-bit RGB PNG. Written here rather than by Cairo's writer, which leaves its
// compressor at the default level and tries every row filter: for a screen of flat areas and soft
// gradients, the "up" filter and the fastest level make a file not much larger in a fraction of
// the time, and a run's pictures are encoded one after another on one thread.
std::string EncodeRgbPng(cairo_surface_t* surface) {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const std::size_t rowBytes = 1 + 3 * static_cast<std::size_t>(width);

    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK)
        throw InvalidOperationFailure("Cannot encode the picture as PNG.");
    std::string compressed(deflateBound(&stream, static_cast<uLong>(rowBytes * height)), '\0');
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    std::vector<unsigned char> above(rowBytes, 0), row(rowBytes), filtered(rowBytes);
    int status = Z_OK;
    for (int y = 0; y < height && status == Z_OK; ++y) {
        const auto* source =
            reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            unsigned char* rgb = &row[1 + 3 * static_cast<std::size_t>(x)];
            rgb[0] = static_cast<unsigned char>(source[x] >> 16);
            rgb[1] = static_cast<unsigned char>(source[x] >> 8);
            rgb[2] = static_cast<unsigned char>(source[x]);
        }
        filtered[0] = 2;  // up: each byte less the one above it
        for (std::size_t i = 1; i < rowBytes; ++i)
            filtered[i] = static_cast<unsigned char>(row[i] - above[i]);
        std::swap(row, above);
        stream.next_in = filtered.data();
        stream.avail_in = static_cast<uInt>(rowBytes);
        status = deflate(&stream, y + 1 == height ? Z_FINISH : Z_NO_FLUSH);
    }
    const bool finished = status == Z_STREAM_END;
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    if (!finished) throw InvalidOperationFailure("Cannot encode the picture as PNG.");

    std::string header;
    AppendNumber(header, static_cast<std::uint32_t>(width));
    AppendNumber(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter set, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", compressed);
    AppendChunk(png, "IEND", "");
    return png;
}

}  // namespace

ScreenSnapshot ScreenSnapshot::Take(const Engine& engine) {
    ScreenSnapshot snapshot;
    snapshot.width_ = engine.ScreenWidth();
    snapshot.height_ = engine.ScreenHeight();
    const std::vector<UserInterface::PlacedGraphic> placed = UserInterface::DrawOrder(engine);
    snapshot.commands_.reserve(placed.size());
    for (const UserInterface::PlacedGraphic& element : placed) {
        const float alpha = std::clamp(element.alpha, 0.0f, 1.0f);
        const Rect& r = element.rect;
        // Written so that a value that is not a number draws nothing too.
        if (!(alpha > 0) || !(r.width > 0) || !(r.height > 0)) continue;
        // The element's own space to the picture's pixels, whose y runs down from the top edge.
        const Matrix4& m = element.toScreen;
        const double xx = m.m[0][0], yx = -m.m[1][0], xy = m.m[0][1], yy = -m.m[1][1];
        // Flattened to nothing, or not a place at all (a matrix Cairo cannot take would stop it
        // drawing anything more in this picture).
        const double determinant = xx * yy - xy * yx;
        if (determinant == 0 || !std::isfinite(determinant) || !std::isfinite(m.t.x) ||
            !std::isfinite(m.t.y) || !std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
            !std::isfinite(r.height))
            continue;

        const Graphic& graphic = *element.graphic;
        DrawCommand command;
        if (const auto* text = dynamic_cast<const TextElement*>(&graphic)) {
            if (text->Text().empty() || !(text->FontSize() > 0)) continue;
            command.kind = DrawCommand::Kind::Text;
            command.text = text->Text();
            command.fontSize = text->FontSize();
            command.alignment = text->Alignment();
        } else if (const auto* image = dynamic_cast<const Image*>(&graphic);
                   image && !image->GetSprite().IsEmpty()) {
            const Sprite& sprite = image->GetSprite();
            const Texture* texture = sprite.texture.Get();
            if (!texture || sprite.rect.width == 0 || sprite.rect.height == 0) continue;
            command.kind = DrawCommand::Kind::Texture;
            command.pixels = texture->SharedPixels();
            command.textureWidth = texture->Width();
            command.textureHeight = texture->Height();
            command.part = sprite.rect;
        } else if (const auto* raw = dynamic_cast<const RawImage*>(&graphic);
                   raw && !raw->GetTexture().IsNone()) {
            const Texture* texture = raw->GetTexture().Get();
            const Rect uv = raw->UvRect();
            if (!texture || uv.width == 0 || uv.height == 0) continue;
            const float w = float(texture->Width()), h = float(texture->Height());
            command.kind = DrawCommand::Kind::Texture;
            command.pixels = texture->SharedPixels();
            command.textureWidth = texture->Width();
            command.textureHeight = texture->Height();
            command.part = {uv.x * w, uv.y * h, uv.width * w, uv.height * h};
            command.repeat = true;
        }
        if (command.kind == DrawCommand::Kind::Texture &&
            !(std::isfinite(command.part.x) && std::isfinite(command.part.y) &&
              std::isfinite(command.part.width) && std::isfinite(command.part.height)))
            continue;
        command.xx = xx;
        command.yx = yx;
        command.xy = xy;
        command.yy = yy;
        command.x0 = m.t.x;
        command.y0 = snapshot.height_ - m.t.y;
        command.rect = r;
        command.color = graphic.GetColor();
        command.alpha = alpha;
        snapshot.commands_.push_back(std::move(command));
    }
    return snapshot;
}

struct ScreenPainter::State {
    // A texture converted for Cairo with one tint. The weak pointer tells a live texture's entry
    // from a stale one whose pixels were freed and whose address came back for other pixels.
    struct Converted {
        std::weak_ptr<const std::vector<Pixel>> pixels;
        CairoHandles::Surface surface;
        bool used = false;
    };
    std::map<std::pair<const std::vector<Pixel>*, std::uint32_t>, Converted> converted;

    // Made with the first text drawn: a picture without text never starts the font library.
    GObject<PangoFontMap> fontMap;
    GObject<PangoContext> text;
    std::unique_ptr<PangoFontDescription, FontDeleter> font;

    PangoContext& Text() {
        if (text) return *text;
        fontMap.reset(pango_cairo_font_map_new());
        text.reset(pango_font_map_create_context(fontMap.get()));
        font.reset(pango_font_description_from_string("Sans"));
        // Metrics independent of the element's transform: a turned or scaled element wraps its
        // text at the same places as an upright one.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(text.get(), options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(text.get(), FALSE);
        return *text;
    }

    cairo_surface_t* Texture(const DrawCommand& command) {
        const auto key = std::make_pair(command.pixels.get(), TintKey(command.color));
        Converted& entry = converted[key];
        if (entry.pixels.lock() != command.pixels) {
            entry.surface =
                TintedSurface(*command.pixels, command.textureWidth, command.textureHeight, key.second);
            entry.pixels = command.pixels;
        }
        entry.used = true;
        return entry.surface.get();
    }

    // Keeps the textures this picture used, for the next one.
    void ForgetUnused() {
        for (auto it = converted.begin(); it != converted.end();) {
            if (!it->second.used || it->second.pixels.expired()) {
                it = converted.erase(it);
            } else {
                it->second.used = false;
                ++it;
            }
        }
    }

    void Draw(cairo_t* c, const DrawCommand& command) {
        cairo_save(c);
        cairo_matrix_t map;
        cairo_matrix_init(&map, command.xx, command.yx, command.xy, command.yy, command.x0, command.y0);
        cairo_set_matrix(c, &map);
        const Rect& r = command.rect;
        cairo_rectangle(c, r.x, r.y, r.width, r.height);
        switch (command.kind) {
            case DrawCommand::Kind::Fill:
                cairo_set_source_rgba(c, command.color.r, command.color.g, command.color.b, command.alpha);
                cairo_fill(c);
                break;
            case DrawCommand::Kind::Texture:
                cairo_clip(c);
                DrawTexture(c, command);
                break;
            case DrawCommand::Kind::Text:
                cairo_clip(c);
                DrawText(c, command);
                break;
        }
        cairo_restore(c);
    }

    // Maps the command's part of its texture (pixels, lower left origin) onto its rectangle.
    void DrawTexture(cairo_t* c, const DrawCommand& command) {
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(Texture(command));
        // From the element's space to the surface's pixels, whose rows run down from the top.
        const Rect& part = command.part;
        const Rect& r = command.rect;
        const double sx = part.width / r.width;
        const double sy = part.height / r.height;
        cairo_matrix_t toTexture;
        cairo_matrix_init(&toTexture, sx, 0, 0, -sy, part.x - r.x * sx,
                          command.textureHeight - part.y + r.y * sy);
        cairo_pattern_set_matrix(pattern, &toTexture);
        cairo_pattern_set_extend(pattern, command.repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
        cairo_set_source(c, pattern);
        cairo_paint_with_alpha(c, command.alpha);
        cairo_pattern_destroy(pattern);
    }

    void DrawText(cairo_t* c, const DrawCommand& command) {
        const Rect& r = command.rect;
        // Glyphs are laid out with y running down; the element's space has it running up.
        cairo_scale(c, 1, -1);
        PangoContext& context = Text();
        pango_cairo_update_context(c, &context);
        GObject<PangoLayout> layout(pango_layout_new(&context));
        // Pango keeps sizes as whole numbers of its units: a size from the scene is held to what
        // those can count (far beyond any screen).
        constexpr double Largest = 1 << 20;
        pango_font_description_set_absolute_size(font.get(),
                                                 std::min<double>(command.fontSize, Largest) * PANGO_SCALE);
        pango_layout_set_font_description(layout.get(), font.get());
        pango_layout_set_width(
            layout.get(), std::max(1, static_cast<int>(std::min<double>(r.width, Largest) * PANGO_SCALE)));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(layout.get(), command.alignment == TextAlignment::Left ? PANGO_ALIGN_LEFT
                                                 : command.alignment == TextAlignment::Right
                                                     ? PANGO_ALIGN_RIGHT
                                                     : PANGO_ALIGN_CENTER);
        // Text from content is not trusted to be UTF-8: a bad byte shows as a replacement mark.
        gchar* valid = g_utf8_make_valid(command.text.data(), static_cast<gssize>(command.text.size()));
        pango_layout_set_text(layout.get(), valid, -1);
        g_free(valid);
        int width = 0, height = 0;
        pango_layout_get_size(layout.get(), &width, &height);
        const double top = -(r.y + r.height) + (r.height - double(height) / PANGO_SCALE) / 2;
        cairo_move_to(c, r.x, top);
        cairo_set_source_rgba(c, command.color.r, command.color.g, command.color.b, command.alpha);
        pango_cairo_show_layout(c, layout.get());
    }
};

ScreenPainter::ScreenPainter() : state_(std::make_unique<State>()) {}
ScreenPainter::~ScreenPainter() = default;

ScreenPicture ScreenPainter::Draw(const ScreenSnapshot& snapshot) {
    auto picture = std::make_shared<ScreenPicture::Surface>();
    picture->surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(0, snapshot.Width()),
                                                      std::max(0, snapshot.Height())));
    if (cairo_surface_status(picture->surface.get()) != CAIRO_STATUS_SUCCESS || snapshot.Width() < 1 ||
        snapshot.Height() < 1)
        throw InvalidOperationFailure("Cannot make a picture of a screen of that size.");
    {
        Context context(cairo_create(picture->surface.get()));
        cairo_t* c = context.get();
        cairo_set_source_rgb(c, 0, 0, 0);
        cairo_paint(c);
        for (const DrawCommand& command : snapshot.Commands()) state_->Draw(c, command);
        state_->ForgetUnused();
    }
    cairo_surface_flush(picture->surface.get());
    return ScreenPicture(std::move(picture));
}

ScreenPicture ScreenPicture::Capture(const Engine& engine) {
    ScreenPainter painter;
    return painter.Draw(ScreenSnapshot::Take(engine));
}

int ScreenPicture::Width() const {
    return cairo_image_surface_get_width(surface_->surface.get());
}

int ScreenPicture::Height() const {
    return cairo_image_surface_get_height(surface_->surface.get());
}

Pixel ScreenPicture::At(int x, int y) const {
    cairo_surface_t* surface = surface_->surface.get();
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        throw InvalidArgumentFailure("A point outside the screen was asked for.");
    const unsigned char* row =
        cairo_image_surface_get_data(surface) +
        static_cast<std::size_t>(Height() - 1 - y) * cairo_image_surface_get_stride(surface);
    std::uint32_t rgb;
    std::memcpy(&rgb, row + static_cast<std::size_t>(x) * 4, sizeof rgb);
    // The screen is opaque: no alpha to take back out of the colours.
    return {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255};
}

std::string ScreenPicture::EncodePng() const {
    return EncodeRgbPng(surface_->surface.get());
}

void ScreenPicture::SavePng(const std::string& path) const {
    WriteFileAtomically(Files(), path, EncodePng());
}

}  // namespace Quillfen::Boot::Platform
