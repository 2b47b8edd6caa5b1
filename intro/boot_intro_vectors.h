// The 2D vector arithmetic of the intro's poses, one 32-bit operation per component and step, so that
// a formula of the time line is evaluated exactly in the order it is written: a + b × k is
// (a.x + (b.x × k), a.y + (b.y × k)), never a fused or reordered form. Used only by the intro's
// units, which are compiled with -ffp-contract=off.
#pragma once

#include <cmath>

#include "platform/engine/ui.h"

namespace Quillfen::Boot::IntroVectors {

using V2 = Platform::Vector2;

inline V2 Add(V2 a, V2 b) {
    return V2{a.x + b.x, a.y + b.y};
}
inline V2 Sub(V2 a, V2 b) {
    return V2{a.x - b.x, a.y - b.y};
}
inline V2 Neg(V2 a) {
    return V2{-a.x, -a.y};
}
inline V2 Scale(V2 a, float k) {
    return V2{a.x * k, a.y * k};
}
inline float Length(V2 a) {
    return std::sqrt(a.x * a.x + a.y * a.y);
}
inline float Clamp01(float x) {
    return x < 0 ? 0.0f : (x > 1 ? 1.0f : x);
}

}  // namespace Quillfen::Boot::IntroVectors
