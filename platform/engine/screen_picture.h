// The screen as a picture: what the player would see now, drawn by the headless engine. This is
// how the runner and the intro's review sheet show a person a frame, and how tests compare frames
// (by probing pixels, not against stored pictures, which would break on font changes).
//
// Drawn on an opaque black screen, in the user-interface layer's drawing order (platform/engine/ui.h):
// images and raw images with their textures and UV rectangles, text in the text element's rectangle,
// plain coloured rectangles for images without a picture. Each element's alpha is its colour's alpha
// × its renderer's alpha × the alpha of every canvas group above it. Materials are not drawn: a
// shader's look is the engine's, and the picture shows what the layout and alphas make of a frame.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/texture.h"

namespace Quillfen::Boot::Platform {

class ScreenPicture {
public:
    // Draws the engine's screen as it stands now.
    static ScreenPicture Capture(const Engine& engine);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // The pixel at screen point (x, y), y counted from the bottom; outside InvalidArgumentFailure.
    Pixel At(int x, int y) const;
    const std::vector<Pixel>& Pixels() const { return pixels_; }

    std::string EncodePng() const;
    // Saves the PNG through a temporary file that is flushed and then put in place.
    void SavePng(const std::string& path) const;

private:
    ScreenPicture(int width, int height, std::vector<Pixel> pixels)
        : width_(width), height_(height), pixels_(std::move(pixels)) {}
    int width_;
    int height_;
    std::vector<Pixel> pixels_;  // bottom row first
};

}  // namespace Quillfen::Boot::Platform
