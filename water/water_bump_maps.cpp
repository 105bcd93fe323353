#include "water/water_bump_maps.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/core/console.h"
#include "app/core/task.h"
#include "render/device_user.h"
#include "render/deferred_objects.h"
#include "render/shader/screen_quads.h"
#include "render/texture_table.h"

namespace {

// The butterflies' factors of a 64-point transform, pass by pass (lengths 2, 4 ... 64, k < length / 2 from
// entry length / 2 - 1): made once by the same expressions the passes would evaluate, so every value is the same.
struct Twiddles {
    float re[63], im[63];
    Twiddles() {
        for (int len = 2; len <= 64; len <<= 1) {
            const float angle = -2.0f * kPi / float(len);
            for (int k = 0; k < len / 2; ++k) {
                re[len / 2 - 1 + k] = std::cos(angle * float(k));
                im[len / 2 - 1 + k] = std::sin(angle * float(k));
            }
        }
    }
};

const Twiddles& TwiddleTable() {
    static const Twiddles table;
    return table;
}

// In place over 64 complex values at a stride (in cells of eight floats), channel by channel side by side.
void Fft64(float* base, size_t stride) {
    const Twiddles& twiddles = TwiddleTable();
    auto re = [&](int i, int c) -> float& { return base[size_t(i) * stride * 8 + size_t(c)]; };
    auto im = [&](int i, int c) -> float& { return base[size_t(i) * stride * 8 + 4 + size_t(c)]; };
    for (int i = 1, j = 0; i < 64; ++i) {
        int bit = 32;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j)
            for (int c = 0; c < 4; ++c) {
                std::swap(re(i, c), re(j, c));
                std::swap(im(i, c), im(j, c));
            }
    }
    for (int len = 2; len <= 64; len <<= 1) {
        const float* twr = twiddles.re + (len / 2 - 1);
        const float* twi = twiddles.im + (len / 2 - 1);
        for (int start = 0; start < 64; start += len)
            for (int k = 0; k < len / 2; ++k) {
                const float wr = twr[k], wi = twi[k];
                const int a = start + k, b = start + k + len / 2;
                for (int c = 0; c < 4; ++c) {
                    const float br = re(b, c) * wr - im(b, c) * wi, bi = re(b, c) * wi + im(b, c) * wr;
                    re(b, c) = re(a, c) - br;
                    im(b, c) = im(a, c) - bi;
                    re(a, c) += br;
                    im(a, c) += bi;
                }
            }
    }
}

uint32_t SlopeByte(float difference) {
    const float v = (difference * 8.0f + 1.0f) * 128.0f;
    return uint32_t(std::clamp(v, 0.0f, 255.0f));
}

uint8_t RippleByte(float v) { return uint8_t(std::clamp(v * 255.0f, 0.0f, 255.0f)); }

int ScrollOf(float moved, float drift) {
    const float cells = (moved - drift / 30.0f) * 0.5f;
    return std::clamp(int(std::trunc(cells)), -10, 10);
}

}  // namespace

WaterBumpMaps::WaterBumpMaps()
    : m_waves(kWaveCount), m_grid(size_t(kWaveMapSize) * kWaveMapSize * 8, 0.0f),
      m_mask(size_t(kRippleSize) * kRippleSize), m_planes(size_t(4) * kRippleSize * kRippleSize, 0.0f),
      m_rippleTexels(size_t(kRippleSize) * kRippleSize * 4, 127) {
    for (int j = 0; j < kRippleSize; ++j)
        for (int i = 0; i < kRippleSize; ++i) {
            const int edge = std::min({i, j, kRippleSize - i, kRippleSize - j});
            m_mask[size_t(j) * kRippleSize + size_t(i)] = std::clamp(float(edge - 2) / 30.0f, 0.0f, 1.0f);
        }
    GenerateSpectrum(1);
}

void WaterBumpMaps::GenerateSpectrum(uint32_t seed) {
    WaterWaveRandom random;
    random.state = seed;
    for (WaterWave& wave : m_waves) {
        const float k = float(random.Next15()) * 0.15f / 32767.0f;
        const float u = random.NextFloat() * 2.0f - 1.0f, v = random.NextFloat() * 2.0f - 1.0f;
        const float length = std::sqrt(u * u + v * v);
        const float s = length > 0.0f ? k / length : 0.0f;
        wave.ky = u * s;
        wave.kx = v * s;
        wave.p = random.NextFloat() * 2.0f * kPi;
        wave.a = 0.1f / (k + 0.05f) / float(kWaveCount);
        wave.w = (random.NextFloat() * 0.1f + 0.05f) * 3.0f;
    }
}

void WaterBumpMaps::SynthesizeWaves(float t) {
    std::fill(m_grid.begin(), m_grid.end(), 0.0f);
    auto wrap = [](float k) { return k < 0.0f ? k + 1.0f : k; };
    for (int c = 0; c < 4; ++c)
        for (int n = 0; n < 128; ++n) {
            const WaterWave& w = m_waves[size_t(c * 128 + n)];
            const int row = std::clamp(int(64.0f * wrap(w.ky)), 0, 63), column = std::clamp(int(64.0f * wrap(w.kx)), 0, 63);
            const float angle = w.w * t + w.p;
            float* cell = &m_grid[Cell(column, row) * 8];
            cell[c] = w.a * std::cos(angle);
            cell[4 + c] = w.a * std::sin(angle);
        }
    for (int y = 0; y < 64; ++y) Fft64(&m_grid[Cell(0, y) * 8], 1);
    for (int x = 0; x < 64; ++x) Fft64(&m_grid[Cell(x, 0) * 8], 64);
}

void WaterBumpMaps::WaveTexels(uint32_t* first, uint32_t* second) const {
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint32_t dx[4], dy[4];
            for (int c = 0; c < 4; ++c) {
                dx[c] = SlopeByte(WaveReal(c, x + 1, y) - WaveReal(c, x - 1, y));
                dy[c] = SlopeByte(WaveReal(c, x, y + 1) - WaveReal(c, x, y - 1));
            }
            first[y * 64 + x] = dy[1] << 24 | dx[0] << 16 | dy[0] << 8 | dx[1];
            second[y * 64 + x] = dy[3] << 24 | dx[2] << 16 | dy[2] << 8 | dx[3];
        }
}

void WaterBumpMaps::ClearRipples() { std::fill(m_planes.begin(), m_planes.end(), 0.0f); }

bool WaterBumpMaps::RippleCell(float x, float y, int& i, int& j) const {
    const float fi = std::floor((x - m_focus.x) / kRippleCell) + 128.0f, fj = std::floor((y - m_focus.y) / kRippleCell) + 128.0f;
    if (!(fi >= 0.0f && fi < float(kRippleSize) && fj >= 0.0f && fj < float(kRippleSize))) return false;
    i = int(fi);
    j = int(fj);
    return true;
}

void WaterBumpMaps::AddRippleImpulse(float x, float y) {
    int ci, cj;
    if (!RippleCell(x, y, ci, cj) || ci < 26 || ci > 230 || cj < 26 || cj > 230) return;
    float* p = Plane(m_current);
    for (int dy = -25; dy < 25; ++dy)
        for (int dx = -25; dx < 25; ++dx)
            p[size_t(cj + dy) * kRippleSize + size_t(ci + dx)] += 0.2f / float(dx * dx + dy * dy + 1);
}

int WaterBumpMaps::AddBodyRipples(const WaterRippleBody& body) {
    const Vec3& h = body.half;
    const float above = -body.centre.z - body.surface;
    if (!body.moving || !(above * above < h.x * h.x + h.y * h.y + h.z * h.z)) return 0;
    // Corners 0-3 one face (x by bit 0, y by bit 1), 4-7 the other face, 4 over 0, 5 over 1, 6 over 3, 7 over 2.
    static const float kSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                                       {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},   {-1, 1, 1}};
    static const int kEdges[12][2] = {{0, 2}, {2, 3}, {3, 1}, {1, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {6, 3}, {7, 2}, {4, 0}, {5, 1}};
    Vec3 corner[8];
    for (int k = 0; k < 8; ++k) {
        corner[k] = body.centre;
        corner[k] = Vec3Add(corner[k], Vec3Scale(body.axes[0], kSigns[k][0] * h.x));
        corner[k] = Vec3Add(corner[k], Vec3Scale(body.axes[1], kSigns[k][1] * h.y));
        corner[k] = Vec3Add(corner[k], Vec3Scale(body.axes[2], kSigns[k][2] * h.z));
    }
    int crossed = 0;
    for (const auto& e : kEdges) {
        const Vec3& p0 = corner[e[0]];
        const Vec3& p1 = corner[e[1]];
        const float z0 = -p0.z, z1 = -p1.z;
        if (!((z0 - body.surface) * (z1 - body.surface) < 0.0f)) continue;
        const float t = (body.surface - z0) / (z1 - z0);
        const Vec3 at = Vec3Add(p0, Vec3Scale(Vec3Sub(p1, p0), t));
        AddRippleImpulse(at.x, at.y);
        ++crossed;
    }
    return crossed;
}

void WaterBumpMaps::AddBoneRipple(const Vec3& point, float surface, float band) {
    const float height = -point.z;
    if (!(surface - band < height && height < surface + band)) return;
    int ci, cj;
    if (!RippleCell(point.x, point.y, ci, cj) || ci < 4 || ci > 252 || cj < 4 || cj > 252) return;
    float* p = Plane(m_current);
    for (int dy = -3; dy < 3; ++dy)
        for (int dx = -3; dx < 3; ++dx)
            p[size_t(cj + dy) * kRippleSize + size_t(ci + dx)] += 0.2f / float(dx * dx + dy * dy + 1);
}

void WaterBumpMaps::SetRippleImpulse(const Vec3& point) {
    int ci, cj;
    if (!RippleCell(point.x, point.y, ci, cj) || ci < 4 || ci > 252 || cj < 4 || cj > 252) return;
    float* p = Plane(m_current);
    for (int dy = -3; dy < 3; ++dy)
        for (int dx = -3; dx < 3; ++dx)
            p[size_t(cj + dy) * kRippleSize + size_t(ci + dx)] = 0.2f / float(dx * dx + dy * dy + 1);
}

int WaterBumpMaps::StepRipples(const WaterRippleInputs& in) {
    const Vec3 old = m_focus;
    if (in.havePlayer) m_focus = in.focus;
    m_scroll[0] = ScrollOf(m_focus.x - old.x, in.velocity.x);
    m_scroll[1] = ScrollOf(m_focus.y - old.y, in.velocity.y);
    for (int b = 0; b < std::min(in.boneCount, kRippleMaxBones); ++b) AddBoneRipple(in.bones[b], in.surface, 30.0f);
    int crossings = 0;
    for (int b = 0; b < std::min(in.bodyCount, kRippleMaxBodies); ++b) {
        const WaterRippleBody& body = in.bodies[b];
        if (std::fabs(body.centre.x - m_focus.x) < kRippleBodyReach &&
            std::fabs(body.centre.y - m_focus.y) < kRippleBodyReach)
            crossings += AddBodyRipples(body);
    }
    for (int k = 0; k < std::min(in.landingCount, kRippleMaxLandings); ++k) SetRippleImpulse(in.landings[k]);
    const float first = Plane(0)[0];
    if (std::fpclassify(first) == FP_SUBNORMAL || std::fabs(first) > 100.0f || !std::isfinite(first)) ClearRipples();
    const int readCurrent = m_current, readPrevious = m_previous;
    const int writeCurrent = m_current < 2 ? 2 : 0, writePrevious = writeCurrent + 1;
    const float* cur = Plane(readCurrent);
    const float* prev = Plane(readPrevious);
    float* next = Plane(writeCurrent);
    float* keep = Plane(writePrevious);
    const int sx = m_scroll[0], sy = m_scroll[1];
    auto at = [&](const float* plane, int i, int j) {
        return plane[size_t(std::clamp(j, 1, 254)) * kRippleSize + size_t(std::clamp(i, 1, 254))];
    };
    auto stepClamped = [&](int i, int j) {
        const int x = i + sx, y = j + sy;
        const float diagonal = at(cur, x - 1, y - 1) + at(cur, x + 1, y - 1) + at(cur, x - 1, y + 1) + at(cur, x + 1, y + 1);
        const float axis = at(cur, x - 1, y) + at(cur, x + 1, y) + at(cur, x, y - 1) + at(cur, x, y + 1);
        const size_t c = size_t(j) * kRippleSize + size_t(i);
        next[c] = (0.17963086f * diagonal + 0.32036915f * axis - at(prev, x, y)) * 0.95f;
        keep[c] = at(cur, x, y);
    };
    // Cells whose scrolled 3 x 3 neighbourhood lies inside rows and columns 1..254 read it directly, in the
    // clamped reads' order of sums, so the result is the same to the bit; the rest clamp.
    const int innerFirst = std::max(1, 2 - sx), innerLast = std::min(kRippleSize - 2, kRippleSize - 3 - sx);
    for (int j = 1; j < kRippleSize - 1; ++j) {
        const int y = j + sy;
        if (y < 2 || y > kRippleSize - 3 || innerFirst > innerLast) {
            for (int i = 1; i < kRippleSize - 1; ++i) stepClamped(i, j);
            continue;
        }
        for (int i = 1; i < innerFirst; ++i) stepClamped(i, j);
        const float* up = cur + size_t(y - 1) * kRippleSize + sx;
        const float* mid = cur + size_t(y) * kRippleSize + sx;
        const float* down = cur + size_t(y + 1) * kRippleSize + sx;
        const float* old = prev + size_t(y) * kRippleSize + sx;
        float* nextRow = next + size_t(j) * kRippleSize;
        float* keepRow = keep + size_t(j) * kRippleSize;
        const __m128 kDiagonal = _mm_set1_ps(0.17963086f), kAxis = _mm_set1_ps(0.32036915f), kDamping = _mm_set1_ps(0.95f);
        int i = innerFirst;
        for (; i + 3 <= innerLast; i += 4) {
            const __m128 u = _mm_loadu_ps(up + i), d = _mm_loadu_ps(down + i), m = _mm_loadu_ps(mid + i);
            const __m128 diagonal = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_loadu_ps(up + i - 1), _mm_loadu_ps(up + i + 1)),
                                                          _mm_loadu_ps(down + i - 1)),
                                               _mm_loadu_ps(down + i + 1));
            const __m128 axis = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_loadu_ps(mid + i - 1), _mm_loadu_ps(mid + i + 1)), u), d);
            const __m128 sum = _mm_add_ps(_mm_mul_ps(kDiagonal, diagonal), _mm_mul_ps(kAxis, axis));
            _mm_storeu_ps(nextRow + i, _mm_mul_ps(_mm_sub_ps(sum, _mm_loadu_ps(old + i)), kDamping));
            _mm_storeu_ps(keepRow + i, m);
        }
        for (; i <= innerLast; ++i) {
            const float diagonal = up[i - 1] + up[i + 1] + down[i - 1] + down[i + 1];
            const float axis = mid[i - 1] + mid[i + 1] + up[i] + down[i];
            nextRow[i] = (0.17963086f * diagonal + 0.32036915f * axis - old[i]) * 0.95f;
            keepRow[i] = mid[i];
        }
        for (int i = innerLast + 1; i < kRippleSize - 1; ++i) stepClamped(i, j);
    }
    for (float* plane : {next, keep}) {
        for (int i = 0; i < kRippleSize; ++i) {
            plane[i] = plane[size_t(kRippleSize) + size_t(i)];
            plane[size_t(kRippleSize - 1) * kRippleSize + size_t(i)] = plane[size_t(kRippleSize - 2) * kRippleSize + size_t(i)];
        }
        for (int j = 0; j < kRippleSize; ++j) {
            plane[size_t(j) * kRippleSize] = plane[size_t(j) * kRippleSize + 1];
            plane[size_t(j) * kRippleSize + kRippleSize - 1] = plane[size_t(j) * kRippleSize + kRippleSize - 2];
        }
    }
    m_current = writeCurrent;
    m_previous = writePrevious;
    auto texel = [&](int i, int j, float gx, float gy) {
        const float m = m_mask[size_t(j) * kRippleSize + size_t(i)];
        uint8_t* t = &m_rippleTexels[(size_t(j) * kRippleSize + size_t(i)) * 4];
        t[0] = 0;                               // blue
        t[1] = RippleByte(gy * m * 2.0f + 0.5f);  // green
        t[2] = RippleByte(gx * m * 2.0f + 0.5f);  // red
        t[3] = 255;
    };
    auto texelClamped = [&](int i, int j) {
        const int il = std::max(i - 1, 0), ir = std::min(i + 1, kRippleSize - 1);
        const int jl = std::max(j - 1, 0), jr = std::min(j + 1, kRippleSize - 1);
        texel(i, j, next[size_t(j) * kRippleSize + size_t(ir)] - next[size_t(j) * kRippleSize + size_t(il)],
              next[size_t(jr) * kRippleSize + size_t(i)] - next[size_t(jl) * kRippleSize + size_t(i)]);
    };
    for (int i = 0; i < kRippleSize; ++i) texelClamped(i, 0), texelClamped(i, kRippleSize - 1);
    for (int j = 1; j < kRippleSize - 1; ++j) {
        const float* row = next + size_t(j) * kRippleSize;
        const float* mask = m_mask.data() + size_t(j) * kRippleSize;
        uint8_t* out = m_rippleTexels.data() + size_t(j) * kRippleSize * 4;
        texelClamped(0, j);
        // Four texels at a time: the slope bytes clamped and truncated as RippleByte does, blue 0, alpha 255.
        const __m128 two = _mm_set1_ps(2.0f), half = _mm_set1_ps(0.5f), top = _mm_set1_ps(255.0f), zero = _mm_setzero_ps();
        const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
        int i = 1;
        for (; i + 4 <= kRippleSize - 1; i += 4) {
            const __m128 m = _mm_loadu_ps(mask + i);
            const __m128 gx = _mm_sub_ps(_mm_loadu_ps(row + i + 1), _mm_loadu_ps(row + i - 1));
            const __m128 gy = _mm_sub_ps(_mm_loadu_ps(row + i + kRippleSize), _mm_loadu_ps(row + i - kRippleSize));
            auto bytes = [&](__m128 g) {
                const __m128 v = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(g, m), two), half), top);
                return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, zero), top));
            };
            const __m128i texels = _mm_or_si128(_mm_or_si128(alpha, _mm_slli_epi32(bytes(gx), 16)), _mm_slli_epi32(bytes(gy), 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(i) * 4), texels);
        }
        for (; i < kRippleSize - 1; ++i) texel(i, j, row[i + 1] - row[i - 1], row[i + kRippleSize] - row[i - kRippleSize]);
        texelClamped(kRippleSize - 1, j);
    }
    return crossings;
}

void WaterBumpMapSystem::SynthesizeWaveBumpMap(int, uintptr_t self) {
    auto* s = reinterpret_cast<WaterBumpMapSystem*>(self);
    s->m_maps.SynthesizeWaves(s->m_time);
    s->m_waveTexels[0].resize(size_t(kWaveMapSize) * kWaveMapSize);
    s->m_waveTexels[1].resize(size_t(kWaveMapSize) * kWaveMapSize);
    s->m_maps.WaveTexels(s->m_waveTexels[0].data(), s->m_waveTexels[1].data());
}

void WaterBumpMapSystem::UpdateRippleField(int, uintptr_t self) {
    auto* s = reinterpret_cast<WaterBumpMapSystem*>(self);
    s->m_bodyCrossings = s->m_maps.StepRipples(s->m_inputs);
}

// The maps' device user: a lost device takes the pairs, a reset makes them again.
class WaterBumpMapDeviceUser final : public KLDeviceUser {
public:
    explicit WaterBumpMapDeviceUser(WaterBumpMapSystem& owner) : m_owner(owner) {}
    int32_t ReleaseDeviceObjects(int32_t) override {
        m_owner.ReleaseTextures();
        return 1;
    }
    void CreateDeviceObjects() override { m_owner.MakeTextures(); }
    void ShareDeviceObjects(KLDeviceUser*) override { m_owner.MakeTextures(); }

private:
    WaterBumpMapSystem& m_owner;
};

WaterBumpMapSystem::~WaterBumpMapSystem() {
    if (m_pending && m_tasks) m_tasks->Wait();
    delete m_tasks;
    delete m_deviceUser;
    ReleaseTextures();
}

void WaterBumpMapSystem::MakeTextures() {
    if (!m_deviceUser) m_deviceUser = new WaterBumpMapDeviceUser(*this);
    const uint32_t sizes[3] = {kWaveMapSize, kWaveMapSize, kRippleSize};
    for (int i = 0; i < 3; ++i) {
        if (m_textures[i]) continue;
        VLTexture* system = nullptr;
        VLTexture* drawn = nullptr;
        if (VLCreateTexture(sizes[i], sizes[i], 1, 0, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &system) != kGfxOk ||
            VLCreateTexture(sizes[i], sizes[i], 1, kGfxUsageDynamic, kGfxFmtA8R8G8B8, kGfxPoolDefault, &drawn) !=
                kGfxOk) {
            if (system) system->Release();
            if (drawn) drawn->Release();
            continue;
        }
        if (!m_handles[i]) m_handles[i] = KLTextureManager::RegisterTexture(drawn);
        else if (KLTextureEntry* e = KLTextureManager::GetEntry(m_handles[i])) e->texture = drawn;
        if (!m_handles[i]) {
            system->Release();
            drawn->Release();
            continue;
        }
        m_system[i] = system;
        m_textures[i] = drawn;
    }
}

void WaterBumpMapSystem::ReleaseTextures() {
    for (int i = 0; i < 3; ++i) {
        // The table entry holds the drawn copy's one reference.
        if (m_textures[i] && m_handles[i]) KLTextureManager::ReleaseTexture(m_handles[i]);
        else if (m_textures[i]) m_textures[i]->Release();
        if (m_system[i]) m_system[i]->Release();
        m_textures[i] = m_system[i] = nullptr;
    }
}

// The texels into the system-memory copy, then that copy into the drawn one by the device; while either is
// not made on the device yet, the drawn copy is written as the system copy was.
void WaterBumpMapSystem::Upload(int i, const void* texels, uint32_t size) {
    auto copy = [&](VLTexture* t) {
        GfxLockedRect rect;
        if (!t || t->LockRect(0, &rect, 0) != kGfxOk) return false;
        if (rect.bits)
            for (uint32_t y = 0; y < size; ++y)
                std::memcpy(static_cast<uint8_t*>(rect.bits) + size_t(y) * size_t(rect.pitch),
                            static_cast<const uint8_t*>(texels) + size_t(y) * size * 4, size_t(size) * 4);
        t->UnlockRect(0);
        return rect.bits != nullptr;
    };
    if (!copy(m_system[i])) return;
    GfxDevice* device = MainDevice.device;
    GfxTexture* from = m_system[i]->GetDeviceTexture();
    GfxTexture* to = m_textures[i] ? m_textures[i]->GetDeviceTexture() : nullptr;
    if (device && from && to && device->UpdateTexture(from, to) == kGfxOk) return;
    copy(m_textures[i]);
}

void WaterBumpMapSystem::Start(float stepTime, const WaterRippleInputs& inputs) {
    if (!m_tasks) m_tasks = new KSLTaskList("WaterBumpMap", 16, 0, 0);
    if (m_pending) m_tasks->Wait();
    MakeTextures();
    m_time += stepTime;
    m_inputs = inputs;
    m_tasks->Push(SynthesizeWaveBumpMap, reinterpret_cast<uintptr_t>(this));
    m_tasks->Push(UpdateRippleField, reinterpret_cast<uintptr_t>(this));
    m_pending = 1;
}

void WaterBumpMapSystem::Hand(float stepTime, const WaterRippleInputs& inputs) {
    std::lock_guard<std::mutex> lock(m_handLock);
    m_handedTime = (m_haveHanded ? m_handedTime : 0.0f) + stepTime;
    m_handed = inputs;
    m_haveHanded = true;
}

bool WaterBumpMapSystem::TakeHanded(float& stepTime, WaterRippleInputs& inputs) {
    std::lock_guard<std::mutex> lock(m_handLock);
    if (!m_haveHanded) return false;
    m_haveHanded = false;
    stepTime = m_handedTime;
    inputs = m_handed;
    return true;
}

void WaterBumpMapSystem::WaitAndUpload() {
    if (!m_pending || !m_tasks) return;
    m_tasks->Wait();
    m_pending = 0;
    if (m_waveTexels[0].size() == size_t(kWaveMapSize) * kWaveMapSize) {
        Upload(0, m_waveTexels[0].data(), kWaveMapSize);
        Upload(1, m_waveTexels[1].data(), kWaveMapSize);
    }
    Upload(2, m_maps.RippleTexels(), kRippleSize);
    if (m_bodyCrossings > 0 && !m_bodiesReported) {
        m_bodiesReported = true;
        ConsolePrint("Water: a floating body stirs the ripples (%d of its edges cross the surface)\n", m_bodyCrossings);
    }
}

WaterBumpMapSystem& GetWaterBumpMaps() {
    static WaterBumpMapSystem* maps = new WaterBumpMapSystem;
    return *maps;
}

int DrawWaterBumpMapDebug() {
    WaterBumpMapSystem& maps = GetWaterBumpMaps();
    const int32_t textures[3] = {maps.WaveTexture(0), maps.WaveTexture(1), maps.RippleTexture()};
    const float size = float(kWaveMapSize);
    int drawn = 0;
    for (int i = 0; i < 3; ++i)
        if (textures[i] && DrawScreenQuad(32.0f + size * float(i), 32.0f, size, size, 0.0f, textures[i], 0xFFFFFFFFu,
                                          0.0f, 0.0f, 1.0f, 1.0f, 0x200))
            ++drawn;
    return drawn;
}

namespace {
struct LandingQueue {
    std::mutex lock;
    std::vector<Vec3> points;
};
LandingQueue& Landings() {
    static LandingQueue* q = new LandingQueue;
    return *q;
}
}  // namespace

void QueueRippleLanding(const Vec3& point) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return;
    LandingQueue& q = Landings();
    std::lock_guard<std::mutex> hold(q.lock);
    if (q.points.size() < size_t(kRippleMaxLandings)) q.points.push_back(point);
}

void TakeRippleLandings(WaterRippleInputs& in) {
    LandingQueue& q = Landings();
    std::lock_guard<std::mutex> hold(q.lock);
    in.landingCount = int32_t(std::min(q.points.size(), size_t(kRippleMaxLandings)));
    std::copy(q.points.begin(), q.points.begin() + in.landingCount, in.landings);
    q.points.clear();
}
