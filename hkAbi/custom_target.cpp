#include "hkAbi/custom_target.h"

#include <cmath>
#include <vector>

#include "app/core/console.h"
#include "platform/physics/phys_body.h"

namespace {

template <class T, class A>
void FixedArray(T* values, A&& visit) {
    std::vector<T> a(values, values + hkABICustomTarget::kMaxValues);
    visit(a);
    for (size_t i = 0; i < a.size() && i < size_t(hkABICustomTarget::kMaxValues); ++i) values[i] = a[i];
}

}  // namespace

void hkABICustomTarget::Describe(BhvFieldVisitor& v) {
    v.Vector("localHitPosition", localHitPosition);
    v.Vector("localNormal", localNormal);
    v.Vector("localChildCentre", localChildCentre);
    v.Vector("bodyPosition", bodyPosition);
    v.Vector("bodyOrientation", bodyOrientation);
    int32_t holder = holderBone;
    v.Int32("holderBone", holder);
    holderBone = uint8_t(holder);
    v.Int32("senseStamp", senseStamp);
    v.Bool("held", held);
    v.Bool("consumed", consumed);
    v.Int32("propertyKey", propertyKey);
    v.Int32("valueCount", valueCount);
    // A stored list longer than ten keeps its first ten entries.
    FixedArray(valueKeys, [&](std::vector<int32_t>& a) { v.Int32Array("valueKeys", a); });
    FixedArray(floatValues, [&](std::vector<float>& a) { v.FloatArray("floatValues", a); });
    FixedArray(intValues, [&](std::vector<int32_t>& a) { v.Int32Array("intValues", a); });
}

void hkABICustomTarget::Finish() {
    if (valueCount >= 0 && valueCount <= kMaxValues) return;
    const int32_t stored = valueCount;
    valueCount = Used();
    ConsolePrint("Behaviour: a custom target holds %d values, outside 0 to %d: %d kept\n", int(stored),
                 int(kMaxValues), int(valueCount));
}

void hkABICustomTarget::release() {
    rigidBody = nullptr;
    held = false;
    consumed = false;
    senseStamp = -1;
    holderBone = 255;
}

Vec4 hkABICustomTarget::getPosition(bool useBody) const {
    if (!useBody || !rigidBody) return bodyPosition;
    const Vec3 p = rigidBody->GetPosition();
    return Vec4{p.x, p.y, p.z, 0.0f};
}

Vec4 hkABICustomTarget::getAxis(bool useBody) const {
    if (!useBody || !rigidBody) return bodyOrientation;
    const Vec4 q = rigidBody->GetRotation();
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (!(length > 0.0f)) return Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    const float s = (q.w < 0.0f ? -1.0f : 1.0f) / length;
    return Vec4{q.x * s, q.y * s, q.z * s, q.w * s};
}

void hkABICustomTarget::addFloat(int32_t key, float value) {
    const int32_t i = Used();
    if (i >= kMaxValues) return;
    valueKeys[i] = key;
    floatValues[i] = value;
    intValues[i] = 0;
    valueCount = i + 1;
}

void hkABICustomTarget::addInt(int32_t key, int32_t value) {
    const int32_t i = Used();
    if (i >= kMaxValues) return;
    valueKeys[i] = key;
    floatValues[i] = 0.0f;
    intValues[i] = value;
    valueCount = i + 1;
}

float hkABICustomTarget::getFloat(int32_t key) const {
    for (int32_t i = 0; i < Used(); ++i)
        if (valueKeys[i] == key) return floatValues[i];
    return 0.0f;
}

bool hkABICustomTarget::hasKey(int32_t key) const {
    for (int32_t i = 0; i < Used(); ++i)
        if (valueKeys[i] == key) return true;
    return false;
}
