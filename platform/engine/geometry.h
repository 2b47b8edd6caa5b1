// Small value types of the scene: vectors, rotations, affine matrices, rectangles and colours, all in
// 32-bit floats, because the intro's poses and the status view's numbers are specified in single
// precision and must come out the same here as on a device.
#pragma once

#include <cmath>

namespace Quillfen::Boot::Platform {

struct Vector2 {
    float x = 0;
    float y = 0;

    friend Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
    friend Vector2 operator-(Vector2 a) { return {-a.x, -a.y}; }
    friend Vector2 operator*(Vector2 a, float k) { return {a.x * k, a.y * k}; }
    friend Vector2 operator*(float k, Vector2 a) { return {a.x * k, a.y * k}; }
    bool operator==(const Vector2&) const = default;
};

struct Vector3 {
    float x = 0;
    float y = 0;
    float z = 0;

    friend Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vector3 operator*(Vector3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
    bool operator==(const Vector3&) const = default;
};

struct Vector4 {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;
    bool operator==(const Vector4&) const = default;
};

// A rotation as a unit quaternion; the identity by default.
struct Quaternion {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 1;

    // A turn of `degrees` about the z axis (counter-clockwise on the screen, whose y points up).
    // Degrees become radians with the factor 0.017453292, the single-precision value of pi / 180.
    static Quaternion TurnAboutZ(float degrees) {
        const float half = degrees * 0.017453292f * 0.5f;
        return {0, 0, std::sin(half), std::cos(half)};
    }
    // The angle about z in degrees (-180..180] of a rotation that turns about z only.
    float AngleAboutZ() const { return 2.0f * std::atan2(z, w) / 0.017453292f; }

    Vector3 Rotate(Vector3 v) const;
    Quaternion Inverse() const { return {-x, -y, -z, w}; }
    friend Quaternion operator*(Quaternion a, Quaternion b);
    bool operator==(const Quaternion&) const = default;
};

// An affine map of 3D space: a 3×3 linear part (row-major) and a translation.
struct Matrix4 {
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vector3 t;

    static Matrix4 Compose(Vector3 position, Quaternion rotation, Vector3 scale);
    Vector3 Point(Vector3 p) const;
    Vector3 Direction(Vector3 v) const;  // the linear part only: scale and rotation, no translation
    // The inverse map; a singular linear part (a scale of 0) gives the zero linear part.
    Matrix4 Inverse() const;
    friend Matrix4 operator*(const Matrix4& a, const Matrix4& b);  // a after b
};

// An axis-aligned rectangle: (x, y) is its corner with the least coordinates (the lower left on the
// screen and in textures, see platform/engine/ui.h), then its width and height.
struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    bool Contains(Vector2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
    bool operator==(const Rect&) const = default;
};

// A colour with straight (not premultiplied) alpha, each channel 0..1.
struct Color {
    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;
    bool operator==(const Color&) const = default;
};

}  // namespace Quillfen::Boot::Platform
