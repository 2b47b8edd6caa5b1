// The screen as a picture: what the player would see now, drawn by the headless engine. This is
// how the runner and the intro's review sheet show a person a frame, and how tests compare frames
// (by probing pixels, not against stored pictures, which would break on font changes).
//
// A picture is made in two steps, so that the frame loop pays only for the first:
//   1. ScreenSnapshot::Take, on the main thread between two frames: the user-interface layer's
//      drawing order (platform/engine/ui.h) turned into a list of draw commands, each with its
//      place on the screen, its colour and alpha, its text, and the pixels of its texture held (a
//      texture's pixels never change, so holding them copies nothing, and a texture destroyed after
//      the snapshot still draws in it);
//   2. ScreenPainter::Draw, on any thread: the commands drawn with Cairo, text laid out with Pango.
// ScreenPicture::Capture does both at once.
//
// Drawn on an opaque black screen, in drawing order: images and raw images with their textures and
// UV rectangles, plain coloured rectangles for images without a picture, and text in the text
// element's rectangle: wrapped at word boundaries (inside a word where one word is wider) to the
// rectangle's width, each line aligned as the element asks, the block centred in the rectangle's
// height and clipped to the rectangle. Each element's alpha is its colour's alpha × its renderer's
// alpha × the alpha of every canvas group above it. Materials are not drawn: a shader's look is the
// engine's, and the picture shows what the layout and alphas make of a frame.
//
// This unit is built apart from the boot layer (the CMake target quillfen-screen-picture), for the
// runner, the tests and the developer tools: the library a game ships needs neither the text layout
// library nor the drawing beyond what decoding textures takes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/geometry.h"
#include "platform/engine/texture.h"
#include "platform/engine/ui.h"

namespace Quillfen::Boot::Platform {

// One element to draw, in the element's own space (y up) with the map from there to the picture's
// pixels (y down from the top edge).
struct DrawCommand {
    enum class Kind : std::uint8_t { Fill, Texture, Text };
    Kind kind = Kind::Fill;
    // x' = xx x + xy y + x0, y' = yx x + yy y + y0, as Cairo's matrices are written.
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
    Rect rect;
    Color color;  // the tint of a texture
    float alpha = 1;
    // Kind::Texture: the texture's pixels (bottom row first) and size, the part of it drawn over
    // the rectangle in texture pixels, and whether it repeats beyond its edges (a raw image's UV
    // rectangle) or its edge pixels stretch out (a sprite).
    std::shared_ptr<const std::vector<Pixel>> pixels;
    int textureWidth = 0;
    int textureHeight = 0;
    Rect part;
    bool repeat = false;
    // Kind::Text.
    std::string text;
    float fontSize = 0;
    TextAlignment alignment = TextAlignment::Center;
};

class ScreenSnapshot {
public:
    // What the engine's screen shows now. Main thread, as everything that reads the engine.
    static ScreenSnapshot Take(const Engine& engine);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // In drawing order, the last on top; elements that would draw nothing are left out.
    const std::vector<DrawCommand>& Commands() const { return commands_; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<DrawCommand> commands_;
};

class ScreenPicture {
public:
    // Draws the engine's screen as it stands now (a snapshot drawn at once, by a painter of its own).
    static ScreenPicture Capture(const Engine& engine);

    int Width() const;
    int Height() const;
    // The pixel at screen point (x, y), y counted from the bottom; outside InvalidArgumentFailure.
    Pixel At(int x, int y) const;

    std::string EncodePng() const;
    // Saves the PNG through a temporary file that is flushed and then put in place.
    void SavePng(const std::string& path) const;

    struct Surface;  // the drawn pixels, as the drawing library holds them

private:
    friend class ScreenPainter;
    explicit ScreenPicture(std::shared_ptr<const Surface> surface) : surface_(std::move(surface)) {}
    std::shared_ptr<const Surface> surface_;
};

// Draws snapshots. A painter keeps what it made of the textures of one picture (their pixels in
// the drawing library's format, tinted) for the next, so a run of pictures of one screen converts
// each texture once. One painter is used by one thread at a time; painters on several threads are
// independent.
class ScreenPainter {
public:
    ScreenPainter();
    ~ScreenPainter();
    ScreenPainter(const ScreenPainter&) = delete;
    ScreenPainter& operator=(const ScreenPainter&) = delete;

    // A screen larger than the drawing library can hold raises InvalidOperationFailure.
    ScreenPicture Draw(const ScreenSnapshot& snapshot);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace Quillfen::Boot::Platform
