#include "platform/engine/geometry.h"

namespace Quillfen::Boot::Platform {

Vector3 Quaternion::Rotate(Vector3 v) const {
    // v' = v + 2w(q × v) + 2q × (q × v), with q the vector part.
    const Vector3 q{x, y, z};
    auto cross = [](Vector3 a, Vector3 b) {
        return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    const Vector3 t = cross(q, v) * 2.0f;
    return v + t * w + cross(q, t);
}

Quaternion operator*(Quaternion a, Quaternion b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Matrix4 Matrix4::Compose(Vector3 position, Quaternion rotation, Vector3 scale) {
    Matrix4 result;
    const Vector3 columns[3] = {rotation.Rotate({scale.x, 0, 0}), rotation.Rotate({0, scale.y, 0}),
                                rotation.Rotate({0, 0, scale.z})};
    for (int c = 0; c < 3; ++c) {
        result.m[0][c] = columns[c].x;
        result.m[1][c] = columns[c].y;
        result.m[2][c] = columns[c].z;
    }
    result.t = position;
    return result;
}

Vector3 Matrix4::Direction(Vector3 v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

Vector3 Matrix4::Point(Vector3 p) const {
    return Direction(p) + t;
}

Matrix4 Matrix4::Inverse() const {
    const float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                      m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix4 result;
    if (det == 0) {
        for (auto& row : result.m)
            for (float& value : row) value = 0;
        result.t = {};
        return result;
    }
    const float k = 1.0f / det;
    result.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * k;
    result.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
    result.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
    result.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * k;
    result.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
    result.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
    result.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * k;
    result.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
    result.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
    const Vector3 moved = result.Direction(t);
    result.t = {-moved.x, -moved.y, -moved.z};
    return result;
}

Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
    Matrix4 result;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            result.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
    result.t = a.Point(b.t);
    return result;
}

}  // namespace Quillfen::Boot::Platform
