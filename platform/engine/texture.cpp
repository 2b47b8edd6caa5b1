/*
 * Carries pictures between PNG bytes and straight-alpha pixel vectors, with a Cairo image surface
 * as the middle step both ways. Cairo pulls and pushes the PNG bytes through two small callbacks,
 * and its surfaces hold premultiplied 32-bit words, so decoding divides colours by alpha and
 * encoding multiplies them again. Decoding leaves the engine alone until the pixels are complete;
 * a texture then takes them over by move and shares them as constant data.
 */
#include "platform/engine/texture.h"

#include <cairo.h>

#include <cstring>
#include <memory>

#include "platform/core/failure.h"
#include "platform/engine/cairo_handles.h"

namespace Quillfen::Boot::Platform {

namespace {

using CairoHandles::Surface;

struct ByteReader {
    std::string_view bytes;
    std::size_t at = 0;
};

// Cairo asks for an exact count, so a shorter remainder is an error: a PNG cut short fails instead
// of leaving part of the buffer unfilled.
cairo_status_t ReadBytes(void* closure, unsigned char* data, unsigned int length) {
    auto& reader = *static_cast<ByteReader*>(closure);
    if (reader.bytes.size() - reader.at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader.bytes.data() + reader.at, length);
    reader.at += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t WriteBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Division rounded to nearest: channel 64 at alpha 128 gives (16320 + 64) / 128 = 128. A
// premultiplied channel is at most its alpha, which keeps the result within 255. Alpha 0 has no
// colour to recover and would divide by zero.
std::uint8_t Unpremultiply(std::uint32_t channel, std::uint32_t alpha) {
    return alpha == 0 ? 0 : static_cast<std::uint8_t>((channel * 255 + alpha / 2) / alpha);
}

}  // namespace

Texture::Texture(int width, int height, std::vector<Pixel> pixels) : width_(width), height_(height) {
    if (width < 1 || height < 1) throw InvalidArgumentFailure("A texture needs a size of at least 1 × 1.");
    // Both sizes are positive here, so the casts cannot wrap a negative number into a huge count.
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        throw InvalidArgumentFailure("A texture's pixel count must be its width times its height.");
    pixels_ = std::make_shared<const std::vector<Pixel>>(std::move(pixels));
}

Pixel Texture::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        throw InvalidArgumentFailure("A pixel outside the texture was asked for.");
    return (*pixels_)[static_cast<std::size_t>(y) * width_ + x];
}

Picture DecodePngPicture(std::string_view bytes, const std::string& name) {
    ByteReader reader{bytes};
    // A failed read comes back as a surface in an error state, not as null, so its status must be
    // checked before the pixels are used.
    Surface surface(cairo_image_surface_create_from_png_stream(&ReadBytes, &reader));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw InvalidArgumentFailure("Not a PNG picture: " + name + " (" +
                                     cairo_status_to_string(cairo_surface_status(surface.get())) + ")");
    cairo_surface_flush(surface.get());
    const int width = cairo_image_surface_get_width(surface.get());
    const int height = cairo_image_surface_get_height(surface.get());
    // Counted in bytes and possibly more than the pixels of a row take, so rows are found by
    // stride and not by width.
    const int stride = cairo_image_surface_get_stride(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const cairo_format_t format = cairo_image_surface_get_format(surface.get());
    if (width < 1 || height < 1 || !data) throw InvalidArgumentFailure("An empty PNG picture: " + name);

    std::vector<Pixel> pixels(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        // Cairo's rows run top-down, ours bottom-up.
        const auto* source =
            reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(row) * stride);
        Pixel* target = &pixels[static_cast<std::size_t>(height - 1 - row) * width];
        for (int x = 0; x < width; ++x) {
            const std::uint32_t argb = source[x];
            // An RGB24 surface leaves the top byte undefined, so a picture without an alpha
            // channel is taken as opaque.
            const std::uint32_t a = format == CAIRO_FORMAT_ARGB32 ? argb >> 24 : 255;
            target[x] = {Unpremultiply((argb >> 16) & 0xff, a), Unpremultiply((argb >> 8) & 0xff, a),
                         Unpremultiply(argb & 0xff, a), static_cast<std::uint8_t>(a)};
        }
    }
    return Picture{width, height, std::move(pixels)};
}

Texture& Texture::DecodePng(Engine& engine, std::string_view bytes, std::string name) {
    // Decoding comes first because it can throw, and it needs the name for its message before the
    // name is moved away.
    Picture picture = DecodePngPicture(bytes, name);
    Texture& texture = engine.AddAsset<Texture>(picture.width, picture.height, std::move(picture.pixels));
    texture.SetName(std::move(name));
    return texture;
}

std::string EncodePng(int width, int height, const std::vector<Pixel>& pixels) {
    if (width < 1 || height < 1 || pixels.size() != static_cast<std::size_t>(width) * height)
        throw InvalidArgumentFailure("A picture's pixel count must be its width times its height.");
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw InvalidOperationFailure("Cannot make a picture of that size.");
    cairo_surface_flush(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    for (int row = 0; row < height; ++row) {
        auto* target = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(row) * stride);
        const Pixel* source = &pixels[static_cast<std::size_t>(height - 1 - row) * width];
        for (int x = 0; x < width; ++x) {
            const Pixel p = source[x];
            // Rounds to nearest in whole numbers: 200 at alpha 128 gives 25727 / 255 = 100.
            // Decoding turns that back into 199, so translucent colours can shift a little on a
            // round trip, and a pixel of alpha 0 comes back black.
            auto premultiply = [&](std::uint8_t c) { return (std::uint32_t(c) * p.a + 127) / 255; };
            target[x] = (std::uint32_t(p.a) << 24) | (premultiply(p.r) << 16) | (premultiply(p.g) << 8) |
                        premultiply(p.b);
        }
    }
    // Cairo must be told that its pixels were written directly, or it may go on using what it held
    // before.
    cairo_surface_mark_dirty(surface.get());
    std::string png;
    if (cairo_surface_write_to_png_stream(surface.get(), &WriteBytes, &png) != CAIRO_STATUS_SUCCESS)
        throw InvalidOperationFailure("Cannot encode the picture as PNG.");
    return png;
}

}  // namespace Quillfen::Boot::Platform
