// The sample game's name drawn as strokes, so that a picture of a letter shows it whatever fonts the
// machine has: the sample's content generator draws its letters with them, and the intro's test scene
// (which the intro sheet draws) spells its name with the same ones.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace Quillfen::Boot::Examples {

// A stroke is a line through points on a 0..1 square (x right, y up).
using Stroke = std::vector<std::pair<float, float>>;

// The strokes of one of the letters of "QUILLFEN"; none for any other letter.
inline std::vector<Stroke> LetterStrokes(char letter) {
    switch (letter) {
        case 'Q':
            return {{{0.5f, 0},
                     {0.15f, 0.15f},
                     {0.05f, 0.5f},
                     {0.15f, 0.85f},
                     {0.5f, 1},
                     {0.85f, 0.85f},
                     {0.95f, 0.5f},
                     {0.85f, 0.15f},
                     {0.5f, 0}},
                    {{0.6f, 0.3f}, {1, 0}}};
        case 'U':
            return {{{0.1f, 1}, {0.1f, 0.25f}, {0.3f, 0}, {0.7f, 0}, {0.9f, 0.25f}, {0.9f, 1}}};
        case 'I':
            return {{{0.5f, 0}, {0.5f, 1}}};
        case 'L':
            return {{{0.15f, 1}, {0.15f, 0}, {0.9f, 0}}};
        case 'F':
            return {{{0.9f, 1}, {0.15f, 1}, {0.15f, 0}}, {{0.15f, 0.55f}, {0.7f, 0.55f}}};
        case 'E':
            return {{{0.9f, 1}, {0.15f, 1}, {0.15f, 0}, {0.9f, 0}}, {{0.15f, 0.5f}, {0.7f, 0.5f}}};
        case 'N':
            return {{{0.1f, 0}, {0.1f, 1}, {0.9f, 0}, {0.9f, 1}}};
        default:
            return {};
    }
}

// The distance from (x, y) to the nearest of the strokes, in the letter square's units.
inline float DistanceToStrokes(const std::vector<Stroke>& strokes, float x, float y) {
    float best = 1e9f;
    for (const Stroke& stroke : strokes)
        for (std::size_t i = 1; i < stroke.size(); ++i) {
            const auto [ax, ay] = stroke[i - 1];
            const auto [bx, by] = stroke[i];
            const float dx = bx - ax, dy = by - ay;
            const float t =
                std::clamp(((x - ax) * dx + (y - ay) * dy) / std::max(1e-6f, dx * dx + dy * dy), 0.0f, 1.0f);
            best = std::min(best, std::hypot(x - (ax + t * dx), y - (ay + t * dy)));
        }
    return best;
}

}  // namespace Quillfen::Boot::Examples
