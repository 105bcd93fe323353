#include "anim/kin_formats.h"

#include <cmath>

bool IsKnownTrackType(int32_t type) {
    return type == kTrackPlain || type == kTrackCompressed || type == kTrackRotation ||
           type == kTrackCompressedRotation;
}

uint32_t TrackKeyBytes(int32_t type) {
    switch (type) {
    case kTrackPlain: return kPlainKeyBytes;
    case kTrackCompressed: return kCompressedKeyBytes;
    case kTrackRotation: return kRotationKeyBytes;
    case kTrackCompressedRotation: return kCompressedRotationKeyBytes;
    default: return 0;
    }
}

uint32_t TrackHeadBytes(int32_t type) {
    switch (type) {
    case kTrackPlain: return 16;                 // type, bone, mode, key count
    case kTrackCompressed: return 36;            // + offset x y z, translation scale, time scale
    case kTrackRotation:
    case kTrackCompressedRotation: return 28;    // + constant translation, key count
    default: return 0;
    }
}

uint32_t TrackKeyCountOffset(int32_t type) {
    switch (type) {
    case kTrackPlain:
    case kTrackCompressed: return 12;
    case kTrackRotation:
    case kTrackCompressedRotation: return 24;
    default: return 0;
    }
}

TrackKey DecodePlainKey(const uint8_t* key) {
    TrackKey k;
    k.time = LoadLEFloat(key);
    k.translation = MakeVec3(LoadLEFloat(key + 4), LoadLEFloat(key + 8), LoadLEFloat(key + 12));
    k.rotation = KinQuaternion{LoadLEFloat(key + 20), LoadLEFloat(key + 24), LoadLEFloat(key + 28), LoadLEFloat(key + 32)};
    return k;
}

void EncodePlainKey(uint8_t* key, const TrackKey& k) {
    StoreLEFloat(key, k.time);
    StoreLEFloat(key + 4, k.translation.x);
    StoreLEFloat(key + 8, k.translation.y);
    StoreLEFloat(key + 12, k.translation.z);
    StoreLE32(key + 16, 0);
    StoreLEFloat(key + 20, k.rotation.x);
    StoreLEFloat(key + 24, k.rotation.y);
    StoreLEFloat(key + 28, k.rotation.z);
    StoreLEFloat(key + 32, k.rotation.w);
}

float DecodeCompressed16(uint16_t v) {
    if (v == 0) return 0.0f;
    float m = float(v & 0x7FFF) * 0.000061035156f;
    return (v & 0x8000) ? -m : m;
}

uint16_t EncodeCompressed16(float a) {
    float m = std::fabs(a);
    if (!(m >= 1.1920929e-7f)) return 0;  // also NaN
    float scaled = m * 16384.0f;
    uint32_t code = scaled >= 32767.0f ? 0x7FFF : uint32_t(scaled);
    if (a < 0.0f) code |= 0x8000;
    return uint16_t(code);
}

namespace {

constexpr float kFractionStep = 1.5259022e-5f;   // float 0x37800080, nearest to 1/65535
constexpr float kComponentStep = 1.9073523e-6f;  // float 0x36000010, nearest to 1/524287

float DecodeField20(uint32_t f) {
    float m = float(f & 0x7FFFF) * kComponentStep;
    return (f & 0x80000) ? -m : m;
}

uint32_t EncodeField20(float c) {
    float m = std::fabs(c) * 524287.0f + 0.5f;
    uint32_t code = !(m < 524287.0f) ? 0x7FFFF : uint32_t(m);
    if (std::isnan(c)) code = 0;
    if (c < 0.0f && code) code |= 0x80000;
    return code;
}

}  // namespace

float CompressedRotationKeyFraction(const uint8_t* key) { return float(LoadLE16(key + 2)) * kFractionStep; }

void DecodeCompressedRotationKey(const uint8_t* key, float& fraction, KinQuaternion& rotation) {
    uint32_t a = LoadLE16(key);
    uint32_t f = LoadLE32(key + 4);
    uint32_t b = LoadLE32(key + 8);
    fraction = CompressedRotationKeyFraction(key);
    rotation.x = DecodeField20((a << 4) | (f >> 28));
    rotation.y = DecodeField20((f >> 8) & 0xFFFFF);
    rotation.z = DecodeField20(((f & 0xFF) << 12) | (b >> 20));
    rotation.w = DecodeField20(b & 0xFFFFF);
}

void EncodeCompressedRotationKey(uint8_t* key, float fraction, const KinQuaternion& rotation) {
    uint32_t x = EncodeField20(rotation.x), y = EncodeField20(rotation.y);
    uint32_t z = EncodeField20(rotation.z), w = EncodeField20(rotation.w);
    float t = fraction * 65535.0f + 0.5f;
    uint32_t time = !(t > 0.0f) ? 0 : (t >= 65535.0f ? 65535 : uint32_t(t));
    StoreLE16(key, uint16_t(x >> 4));
    StoreLE16(key + 2, uint16_t(time));
    StoreLE32(key + 4, ((x & 0xF) << 28) | (y << 8) | (z >> 12));
    StoreLE32(key + 8, ((z & 0xFFF) << 20) | w);
}
