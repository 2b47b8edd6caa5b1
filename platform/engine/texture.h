// Textures: pictures in memory, width × height pixels of straight-alpha RGBA, decoded from PNG bytes.
// They are assets (platform/engine/engine.h): the engine owns them, elements hold them by Handle, and a
// destroyed texture draws nothing.
//
// Pixel rows run from the bottom of the picture up, so that pixel (x, y) sits at the same place as
// the point (x, y) of a sprite rectangle or (x / width, y / height) of a UV rectangle: the one origin
// convention of the user-interface layer (platform/engine/ui.h). Decoding and encoding turn PNG's top-down
// rows around.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/engine.h"

namespace Quillfen::Boot::Platform {

struct Pixel {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    bool operator==(const Pixel&) const = default;
};

class Texture : public Asset {
public:
    // `pixels` holds width × height pixels, bottom row first. A size below 1, or pixels of another
    // count, raise InvalidArgumentFailure.
    Texture(int width, int height, std::vector<Pixel> pixels);

    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<Pixel>& Pixels() const { return *pixels_; }
    // The same pixels, shared: a texture never changes its pixels, so whoever draws it later (the
    // screen picture's snapshot) holds them without a copy, even past the texture's destruction.
    const std::shared_ptr<const std::vector<Pixel>>& SharedPixels() const { return pixels_; }
    // The pixel at (x, y), y counted from the bottom row; outside the picture InvalidArgumentFailure.
    Pixel At(int x, int y) const;

    // Decodes a PNG picture held in memory. Bytes that are not a whole PNG raise
    // InvalidArgumentFailure; the texture is not made then.
    static Texture& DecodePng(Engine& engine, std::string_view bytes, std::string name);

private:
    int width_;
    int height_;
    std::shared_ptr<const std::vector<Pixel>> pixels_;
};

// A PNG picture's size and pixels (bottom row first), decoded without making a texture, so that a
// content bundle's pictures can be decoded off the main thread. Bytes that are not a whole PNG raise
// InvalidArgumentFailure.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;
};
Picture DecodePngPicture(std::string_view bytes, const std::string& name);

// PNG bytes of a picture given bottom row first (the screen picture and tests write them).
std::string EncodePng(int width, int height, const std::vector<Pixel>& pixels);

}  // namespace Quillfen::Boot::Platform
