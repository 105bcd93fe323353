#include "tools/qentara-model/model_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/anim_file_writer.h"
#include "anim/coreskeleton.h"
#include "app/core/byte_io.h"
#include "app/core/host_file.h"
#include "platform/gfx/dds_file.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/gfx_types.h"

#include <cstdio>
#include <filesystem>

namespace {

struct Face {
    float normal[3];
    float u[3], v[3];  // the face's axes
};

// Engine (x, y, z) stored Z up as (x, -z, y), or as it is.
void Store(const float in[3], float out[3], bool zUp, float unit) {
    if (zUp) {
        out[0] = in[0] * unit, out[1] = -in[2] * unit, out[2] = in[1] * unit;
    } else {
        out[0] = in[0], out[1] = in[1], out[2] = in[2];
    }
}

}  // namespace

ModelFileData MakeBoxModel(const ShapeOptions& o) {
    ModelFileData d;
    d.form = o.form;
    const bool plain = o.form == kModelFormPlain || o.form == kModelFormSplit;
    const bool skinned = o.bones > 0;
    // A split model has no header flags: it is always stored Z up.
    const bool zUp = o.form == kModelFormSplit || (plain && o.zUp);
    // Z-up files are read at 1/100 of their units by the game.
    const float unit = zUp ? 100.0f : 1.0f;
    d.plainFlags = zUp ? 0u : 1u;
    const float hx = o.size[0] * 0.5f, hy = o.size[1], hz = o.size[2] * 0.5f;
    const Face faces[6] = {
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    const float centre[3] = {0.0f, hy * 0.5f, 0.0f}, half[3] = {hx, hy * 0.5f, hz};
    const bool perFace = !o.partTextures.empty();
    for (int f = 0; f < 6; ++f) {
        if (perFace || f % 2 == 0) {
            ModelFilePart part;
            part.baseVertex = 0;
            part.firstIndex = uint32_t(d.indices.size());
            part.renderFlags = o.strip ? 1u : 0u;
            part.materialFlags = skinned ? 0x84u : 0x14u;
            part.diffuse = perFace ? o.partTextures[size_t(f) % o.partTextures.size()]
                         : size_t(f / 2) < o.pairTextures.size() ? o.pairTextures[size_t(f / 2)] : o.texture;
            std::memcpy(part.tint, o.tint, 3);
            part.vector[2] = 1.0f;
            if (skinned) {
                part.paletteSize = uint32_t(o.bones > 16 ? 16 : o.bones);
                for (uint32_t b = 0; b < part.paletteSize; ++b) part.palette[b] = uint16_t(b);
            }
            d.parts.push_back(part);
        }
        const Face& face = faces[f];
        const uint16_t first = uint16_t(d.vertices.size());
        for (int k = 0; k < 4; ++k) {
            const float su = (k & 1) ? 1.0f : -1.0f, sv = (k & 2) ? 1.0f : -1.0f;
            float p[3];
            for (int i = 0; i < 3; ++i)
                p[i] = centre[i] + half[i] * (face.normal[i] + su * face.u[i] + sv * face.v[i]);
            ModelFileVertex v;
            Store(p, v.position, zUp, unit);
            Store(face.normal, v.normal, zUp, 1.0f);
            v.uv0[0] = (su + 1.0f) * 0.5f;
            v.uv0[1] = (1.0f - sv) * 0.5f;
            v.uv1[0] = v.uv0[0], v.uv1[1] = v.uv0[1];
            if (skinned) {
                // Bones stacked along the height: the vertex follows the bone of its level.
                int b = int(p[1] / (hy > 0 ? hy : 1.0f) * float(o.bones));
                if (b >= o.bones) b = o.bones - 1;
                if (b < 0) b = 0;
                v.bones[0] = uint16_t(b);
                v.weights[0] = 1.0f;
            }
            d.vertices.push_back(v);
        }
        ModelFilePart& part = d.parts.back();
        if (o.strip) {
            // Two faces in one strip, joined by repeating the last and first vertex.
            if (part.primitives) {
                d.indices.push_back(d.indices.back());
                d.indices.push_back(first);
                part.primitives += 2;
            }
            // Wound as the list below: front faces clockwise about their normal (the renderer keeps the faces
            // that show counter-clockwise through the left-handed view).
            for (uint16_t k : {0, 2, 1, 3}) d.indices.push_back(uint16_t(first + k));
            part.primitives += 4;
        } else {
            for (uint16_t k : {0, 2, 1, 1, 2, 3}) d.indices.push_back(uint16_t(first + k));
            part.primitives += 2;
        }
        part.vertexCount = uint32_t(d.vertices.size());
    }
    // The box: packed as it is; plain and split always Z up in the stored units.
    const float emin[3] = {-hx, 0.0f, -hz}, emax[3] = {hx, hy, hz};
    if (plain) {
        const float s = zUp ? 100.0f : 1.0f;
        d.boxMin[0] = emin[0] * s, d.boxMax[0] = emax[0] * s;
        d.boxMin[1] = -emax[2] * s, d.boxMax[1] = -emin[2] * s;
        d.boxMin[2] = emin[1] * s, d.boxMax[2] = emax[1] * s;
    } else {
        for (int i = 0; i < 3; ++i) d.boxMin[i] = emin[i], d.boxMax[i] = emax[i];
    }
    // The pivot at the middle of the base.
    d.hasPivot = true;
    d.userWord = 0;
    d.hasUserWord = o.form != kModelFormSplit;
    if (skinned) {
        if (o.form == kModelFormPackedSkinned) {
            for (int b = 0; b < o.bones; ++b)
                d.boneNames.push_back(size_t(b) < o.boneNames.size() ? o.boneNames[size_t(b)] : "bone" + std::to_string(b));
        } else if (plain && o.form == kModelFormPlain) {
            d.skinKind = uint32_t(o.bones);
            for (const ModelFileVertex& v : d.vertices) {
                ModelFileSkinRecord s;
                std::memcpy(s.bones, v.bones, sizeof s.bones);
                std::memcpy(s.weights, v.weights, sizeof s.weights);
                d.skin.push_back(s);
            }
            d.boneRecords.assign(size_t(o.bones) * kBoneRecordSize, 0);
            for (int b = 0; b < o.bones; ++b) {
                uint8_t* r = d.boneRecords.data() + size_t(b) * kBoneRecordSize;
                StoreLE32(r + 24, uint32_t(b - 1));  // each bone's parent is the one below; the first has none
                const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                std::memcpy(r + 64, identity, 64);
            }
        }
    }
    return d;
}

ModelFileData MakeBodyModel(const ShapeOptions& o, const std::vector<BodyBox>& boxes) {
    ModelFileData d;
    d.form = kModelFormPackedSkinned;
    d.boneNames = o.boneNames;
    const uint32_t palette = uint32_t(o.boneNames.size() > 16 ? 16 : o.boneNames.size());
    for (int i = 0; i < 3; ++i) d.boxMin[i] = 1e30f, d.boxMax[i] = -1e30f;
    for (size_t k = 0; k < boxes.size(); ++k) {
        const BodyBox& box = boxes[k];
        ShapeOptions one = o;
        one.form = kModelFormPackedSkinned;
        one.bones = 1;
        one.boneNames.clear();
        if (k > 0 || o.partTextures.empty()) one.partTextures.clear();
        if (!box.texture.empty()) one.texture = box.texture;
        // The box's height stands along -z, its depth along y.
        one.size[0] = box.max[0] - box.min[0];
        one.size[1] = box.max[2] - box.min[2];
        one.size[2] = box.max[1] - box.min[1];
        ModelFileData piece = MakeBoxModel(one);
        const float cx = 0.5f * (box.min[0] + box.max[0]), cy = 0.5f * (box.min[1] + box.max[1]);
        const uint32_t firstVertex = uint32_t(d.vertices.size()), firstIndex = uint32_t(d.indices.size());
        for (ModelFileVertex v : piece.vertices) {
            // (x, y, z) -> (x, z, -y): a turn, so the faces keep their winding.
            const float p[3] = {v.position[0] + cx, v.position[2] + cy, box.max[2] - v.position[1]};
            const float n[3] = {v.normal[0], v.normal[2], -v.normal[1]};
            std::memcpy(v.position, p, sizeof p);
            std::memcpy(v.normal, n, sizeof n);
            v.bones[0] = uint16_t(box.bone);
            v.weights[0] = 1.0f;
            for (int i = 0; i < 3; ++i) d.boxMin[i] = std::min(d.boxMin[i], p[i]), d.boxMax[i] = std::max(d.boxMax[i], p[i]);
            d.vertices.push_back(v);
        }
        for (uint16_t i : piece.indices) d.indices.push_back(uint16_t(i + firstVertex));
        for (ModelFilePart part : piece.parts) {
            part.firstIndex += firstIndex;
            part.vertexCount += firstVertex;
            part.paletteSize = palette;
            for (uint32_t b = 0; b < palette; ++b) part.palette[b] = uint16_t(b);
            d.parts.push_back(part);
        }
    }
    d.hasPivot = true;
    d.hasUserWord = true;
    return d;
}

ModelFileData MakeStaticBoxesModel(const ShapeOptions& o, const std::vector<ModelBoxAt>& boxes) {
    ModelFileData d;
    d.form = kModelFormPackedStatic;
    for (int i = 0; i < 3; ++i) d.boxMin[i] = 1e30f, d.boxMax[i] = -1e30f;
    for (const ModelBoxAt& box : boxes) {
        ShapeOptions one = o;
        one.form = kModelFormPackedStatic;
        one.bones = 0;
        for (int i = 0; i < 3; ++i) one.size[i] = box.size[i];
        const ModelFileData piece = MakeBoxModel(one);
        const uint32_t firstVertex = uint32_t(d.vertices.size()), firstIndex = uint32_t(d.indices.size());
        for (ModelFileVertex v : piece.vertices) {
            for (int i = 0; i < 3; ++i) {
                v.position[i] += box.at[i];
                d.boxMin[i] = std::min(d.boxMin[i], v.position[i]), d.boxMax[i] = std::max(d.boxMax[i], v.position[i]);
            }
            d.vertices.push_back(v);
        }
        for (uint16_t i : piece.indices) d.indices.push_back(uint16_t(i + firstVertex));
        for (ModelFilePart part : piece.parts) {
            part.firstIndex += firstIndex;
            part.vertexCount += firstVertex;
            d.parts.push_back(part);
        }
    }
    d.hasPivot = true;
    d.hasUserWord = true;
    return d;
}

ModelFileData MakeStairModel(const ShapeOptions& o, const StairShape& stair) {
    ModelFileData d;
    d.form = kModelFormPackedStatic;
    ModelFilePart part;
    part.materialFlags = 0x14u;
    part.diffuse = o.texture;
    std::memcpy(part.tint, o.tint, 3);
    part.vector[2] = 1.0f;
    const int steps = stair.steps > 0 ? stair.steps : 1;
    const float pitch = stair.run / float(steps), hw = stair.width * 0.5f;
    const float x0 = -stair.run * 0.5f, z0 = stair.rise * 0.5f;  // the foot's nose, on the floor (up is -z)
    const float chamfer = std::min(stair.chamfer, pitch * 0.9f);
    // A planar quad a, b, c, d (a to b and a to c its sides) facing n, wound as the box's faces.
    auto quad = [&](const float a[3], const float b[3], const float c[3], const float dd[3], const float n[3]) {
        const float* corner[4] = {a, b, c, dd};
        // The facing from the diagonals, which a corner given twice leaves whole.
        const float u[3] = {dd[0] - a[0], dd[1] - a[1], dd[2] - a[2]}, v[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
        const float cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        if (cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2] < 0.0f) std::swap(corner[1], corner[2]);
        const uint16_t first = uint16_t(d.vertices.size());
        for (int k = 0; k < 4; ++k) {
            ModelFileVertex vx;
            for (int i = 0; i < 3; ++i) {
                vx.position[i] = corner[k][i], vx.normal[i] = n[i];
                d.boxMin[i] = std::min(d.boxMin[i], corner[k][i]), d.boxMax[i] = std::max(d.boxMax[i], corner[k][i]);
            }
            vx.uv0[0] = vx.uv1[0] = (k & 1) ? 1.0f : 0.0f;
            vx.uv0[1] = vx.uv1[1] = (k & 2) ? 0.0f : 1.0f;
            d.vertices.push_back(vx);
        }
        // A side under the first riser is a triangle: a corner given twice makes no face.
        const uint16_t tris[2][3] = {{0, 2, 1}, {1, 2, 3}};
        for (const auto& t : tris) {
            const ModelFileVertex &p0 = d.vertices[first + t[0]], &p1 = d.vertices[first + t[1]],
                                  &p2 = d.vertices[first + t[2]];
            float e1[3], e2[3];
            for (int i = 0; i < 3; ++i) e1[i] = p1.position[i] - p0.position[i], e2[i] = p2.position[i] - p0.position[i];
            const float area[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            if (area[0] * area[0] + area[1] * area[1] + area[2] * area[2] < 1e-6f) continue;
            for (uint16_t k : t) d.indices.push_back(uint16_t(first + k));
            ++part.primitives;
        }
    };
    for (int i = 0; i < 3; ++i) d.boxMin[i] = 1e30f, d.boxMax[i] = -1e30f;
    const float up[3] = {0, 0, -1}, left[3] = {0, -1, 0}, right[3] = {0, 1, 0};
    const float slope = std::sqrt(stair.rise / float(steps) * stair.rise / float(steps) + chamfer * chamfer);
    const float nose[3] = {-stair.rise / float(steps) / slope, 0, -chamfer / slope};
    for (int k = 0; k < steps; ++k) {
        const float xa = x0 + pitch * float(k), xb = xa + chamfer, xc = x0 + pitch * float(k + 1);
        const float za = z0 - stair.rise * float(k) / float(steps), zb = z0 - stair.rise * float(k + 1) / float(steps);
        // The riser, leaning back by the chamfer, and the tread.
        const float r0[3] = {xa, -hw, za}, r1[3] = {xa, hw, za}, r2[3] = {xb, -hw, zb}, r3[3] = {xb, hw, zb};
        quad(r0, r1, r2, r3, nose);
        const float t0[3] = {xb, -hw, zb}, t1[3] = {xb, hw, zb}, t2[3] = {xc, -hw, zb}, t3[3] = {xc, hw, zb};
        quad(t0, t1, t2, t3, up);
        // Both sides down to the floor under the riser and under the tread.
        for (int side = 0; side < 2; ++side) {
            const float y = side ? hw : -hw;
            const float* n = side ? right : left;
            const float s0[3] = {xa, y, z0}, s1[3] = {xb, y, z0}, s2[3] = {xa, y, za}, s3[3] = {xb, y, zb};
            quad(s0, s1, s2, s3, n);
            const float u0[3] = {xb, y, z0}, u1[3] = {xc, y, z0}, u2[3] = {xb, y, zb}, u3[3] = {xc, y, zb};
            quad(u0, u1, u2, u3, n);
        }
    }
    part.vertexCount = uint32_t(d.vertices.size());
    d.parts.push_back(part);
    d.hasPivot = true;
    d.hasUserWord = true;
    return d;
}

ModelFileData MakeDeviceModel() {
    ShapeOptions shell;
    shell.texture = "zept_shell";
    ModelFileData d = MakeStaticBoxesModel(shell, {{{22.0f, 7.4f, 5.0f}, {10.7f, 0.0f, -1.75f}},
                                                   {{5.0f, 3.0f, 4.0f}, {3.0f, -3.0f, -1.75f}},
                                                   {{17.4f, 0.46f, 1.46f}, {10.71f, 7.4f, -1.754f}}});
    if (d.parts.size() > size_t(kDeviceScreenPart)) d.parts[size_t(kDeviceScreenPart)].diffuse = "zept_screen";
    return d;
}

ModelFileData MakeSkinnedBoxesModel(const ShapeOptions& o, const std::vector<ModelBoxAt>& boxes,
                                    const std::vector<int32_t>& bones) {
    ShapeOptions plain = o;
    plain.form = kModelFormPackedStatic;
    ModelFileData d = MakeStaticBoxesModel(plain, boxes);
    d.form = kModelFormPackedSkinned;
    d.boneNames = o.boneNames;
    // Each box made six faces of four vertices, in order.
    for (size_t v = 0; v < d.vertices.size(); ++v) {
        const size_t box = v / 24;
        d.vertices[v].bones[0] = uint16_t(box < bones.size() ? bones[box] : 0);
        d.vertices[v].weights[0] = 1.0f;
    }
    const uint32_t palette = uint32_t(std::min<size_t>(o.boneNames.size(), 16));
    for (ModelFilePart& part : d.parts) {
        part.materialFlags = 0x84u;
        part.paletteSize = palette;
        for (uint32_t b = 0; b < palette; ++b) part.palette[b] = uint16_t(b);
    }
    return d;
}

bool WritePistolModels(const std::string& root) {
    const std::string dir = root + "/assets/props/";
    // A slide 20 long along x (the way it points) over a grip 8 high, 3 wide, in dark steel; the hand holds the
    // middle of its box.
    ShapeOptions pistol;
    pistol.texture = "lp5_steel";
    pistol.strip = true;
    pistol.boneNames = {"LP5 Grip", "LP5 Slide"};
    const ModelFileData model = MakeSkinnedBoxesModel(
        pistol, {{{20.0f, 4.0f, 3.0f}, {2.0f, 7.0f, 0.0f}}, {{4.0f, 8.0f, 3.0f}, {-5.0f, 0.0f, 0.0f}}}, {1, 0});
    // Both bones at the model's origin in the bind pose; the slide's track moves it along the barrel (x).
    std::vector<KinBoneSource> bones(2);
    bones[0].name = "LP5 Grip";
    bones[1].name = "LP5 Slide";
    bones[1].parent = 0;
    KinCoreSkeleton skeleton;
    if (!BuildSkeletonFromSources(bones, skeleton)) return false;
    KinAnimationSource shot;
    shot.name = "LP5_shot";
    shot.duration = kLp5ShotClipLength;
    for (int32_t b = 0; b < 2; ++b) {
        KinTrackSource track;
        track.bone = b;
        const float back = b == 1 ? -kLp5SlideTravel : 0.0f;
        for (const float t : {0.0f, kLp5SlideBackAt, kLp5ShotClipLength})
            track.keys.push_back(TrackKey{t, MakeVec3(t == kLp5SlideBackAt ? back : 0.0f, 0.0f, 0.0f),
                                          QuaternionIdentity()});
        shot.tracks.push_back(track);
    }
    ByteWriter skeletonBytes, clipBytes;
    WriteSkeletonFile(skeleton, 0, skeletonBytes);
    WriteAnimationFile(shot, kAnimationLayoutBlock, clipBytes);
    return WriteModelFiles(dir + "LP5.ngm", model) && WriteBytes(dir + "LP5.csf", skeletonBytes.Bytes()) &&
           WriteBytes(dir + "LP5_1.anm", clipBytes.Bytes()) &&
           WriteBytes(dir + "textures/lp5_steel.p32", MakeCheckerTexture(16, 16, 0xFF6A7078u, 0xFF50565Eu, 4));
}

namespace {

// A ".p32" header of the size and its 256 palette entries (A8R8G8B8, stored B, G, R, A), ready for the indices.
ByteWriter P32Header(uint16_t width, uint16_t height, uint32_t (*palette)(int entry, const void* user),
                     const void* user) {
    ByteWriter w;
    w.U32(0);
    w.U16(width);
    w.U16(height);
    w.Zeros(18 - 8);
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = palette(i, user);
        w.U8(uint8_t(c >> 16));
        w.U8(uint8_t(c >> 8));
        w.U8(uint8_t(c));
        w.U8(uint8_t(c >> 24));
    }
    return w;
}

}  // namespace

std::vector<uint8_t> MakeCheckerTexture(uint16_t width, uint16_t height, uint32_t colourA, uint32_t colourB,
                                        uint16_t cell) {
    const uint32_t colours[2] = {colourA, colourB};
    ByteWriter w = P32Header(width, height, [](int i, const void* user) {
        return i < 2 ? static_cast<const uint32_t*>(user)[i] : 0xFF000000u;
    }, colours);
    if (cell == 0) cell = 1;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) w.U8(uint8_t(((x / cell) + (y / cell)) & 1u));
    return std::move(w.Bytes());
}

std::vector<uint8_t> MakeCausticTexture(uint16_t size, int32_t frame, int32_t frames) {
    // Grey levels.
    ByteWriter w = P32Header(size, size, [](int i, const void*) {
        return 0xFF000000u | (uint32_t(i) << 16) | (uint32_t(i) << 8) | uint32_t(i);
    }, nullptr);
    // Three waves of whole periods across the tile, each moving a whole number of periods per loop, so the image
    // tiles and the last frame leads back into the first.
    struct Wave {
        int fx, fy, speed;
        float phase;
    };
    static const Wave kWaves[3] = {{2, 1, 1, 0.0f}, {-1, 3, 2, 1.7f}, {3, -2, 1, 4.1f}};
    const float t = frames > 0 ? float(frame) / float(frames) : 0.0f;
    constexpr float kTwoPi = 6.2831853f;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            float v = 0.0f;
            for (const Wave& wave : kWaves)
                v += std::sin(kTwoPi * (float(wave.fx) * float(x) + float(wave.fy) * float(y)) / float(size) +
                              wave.phase + kTwoPi * float(wave.speed) * t);
            const float line = 1.0f - std::fabs(v) / 3.0f;
            const float level = line * line * line * line;
            w.U8(uint8_t(std::lround(std::clamp(level, 0.0f, 1.0f) * 255.0f)));
        }
    return std::move(w.Bytes());
}

std::vector<uint8_t> MakeContrastTexture(float strength) {
    // Index x is input level x; its palette entry the graded level: an S-curve about the middle, 0 the identity.
    ByteWriter w = P32Header(256, 4, [](int i, const void* user) {
        const float k = *static_cast<const float*>(user);
        const float x = float(i) / 255.0f;
        const float s = x * x * (3.0f - 2.0f * x);
        const uint32_t v = uint32_t(std::lround(std::clamp(x + (s - x) * k, 0.0f, 1.0f) * 255.0f));
        return 0xFF000000u | (v << 16) | (v << 8) | v;
    }, &strength);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 256; ++x) w.U8(uint8_t(x));
    return std::move(w.Bytes());
}

std::vector<uint8_t> MakeRadialNormalTexture(uint16_t size) {
    // Palette: 16 x 16 levels of red and green (the normal's x and y as 0.5 + 0.5 n), blue and alpha full.
    ByteWriter w = P32Header(size, size, [](int i, const void*) {
        const uint32_t r = uint32_t(i % 16) * 17, g = uint32_t(i / 16) * 17;
        return 0xFF0000FFu | (r << 16) | (g << 8);
    }, nullptr);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            // Pointing out from the centre, leaning more towards the edges.
            const float u = (float(x) + 0.5f) / float(size) * 2.0f - 1.0f, v = (float(y) + 0.5f) / float(size) * 2.0f - 1.0f;
            const float nx = std::clamp(u * 0.5f, -0.5f, 0.5f), ny = std::clamp(v * 0.5f, -0.5f, 0.5f);
            const int32_t r = int32_t(std::lround((0.5f + nx) * 15.0f)), g = int32_t(std::lround((0.5f + ny) * 15.0f));
            w.U8(uint8_t(r + 16 * g));
        }
    return std::move(w.Bytes());
}

namespace {

// The indices of a size x size sheet of cells x cells, each from its texel's offset from its cell's centre (u, v in
// cell widths, -0.5 .. 0.5) and its cell (cx, cy).
template <typename F>
void WriteCellTexels(ByteWriter& w, uint16_t size, int32_t cells, F&& index) {
    if (cells < 1) cells = 1;
    const float cell = float(size) / float(cells);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const int32_t cx = std::min(int32_t(float(x) / cell), cells - 1), cy = std::min(int32_t(float(y) / cell), cells - 1);
            const float u = (float(x) + 0.5f) / cell - float(cx) - 0.5f, v = (float(y) + 0.5f) / cell - float(cy) - 0.5f;
            w.U8(index(u, v, cx, cy, cells));
        }
}

}  // namespace

std::vector<uint8_t> MakeDropletNormalTexture(uint16_t size, int32_t cells) {
    // Palette: 16 x 16 levels of the normal's x and y (0.5 + 0.5 n), its z making it unit length; opaque.
    ByteWriter w = P32Header(size, size, [](int i, const void*) {
        const float nx = float(i % 16) / 7.5f - 1.0f, ny = float(i / 16) / 7.5f - 1.0f;
        const float nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
        auto level = [](float v) { return uint32_t(std::lround(std::clamp(0.5f + 0.5f * v, 0.0f, 1.0f) * 255.0f)); };
        return 0xFF000000u | (level(nx) << 16) | (level(ny) << 8) | level(nz);
    }, nullptr);
    // Each cell a dome over its inscribed circle: the normal leans out from the centre, flat outside.
    WriteCellTexels(w, size, cells, [](float u, float v, int32_t, int32_t, int32_t) {
        const bool inside = u * u + v * v <= 0.25f;
        const float nx = inside ? u * 1.8f : 0.0f, ny = inside ? v * 1.8f : 0.0f;
        const int32_t r = int32_t(std::lround((nx + 1.0f) * 7.5f)), g = int32_t(std::lround((ny + 1.0f) * 7.5f));
        return uint8_t(std::clamp(r, 0, 15) + 16 * std::clamp(g, 0, 15));
    });
    return std::move(w.Bytes());
}

std::vector<uint8_t> MakeDropletSpecularTexture(uint16_t size, int32_t cells) {
    // Grey levels, opaque: the glint's strength, full on the dome and falling off towards its rim.
    ByteWriter w = P32Header(size, size, [](int i, const void*) {
        const uint32_t v = uint32_t(i);
        return 0xFF000000u | (v << 16) | (v << 8) | v;
    }, nullptr);
    WriteCellTexels(w, size, cells, [](float u, float v, int32_t, int32_t, int32_t) {
        const float r2 = (u * u + v * v) * 4.0f;
        return uint8_t(std::lround(std::clamp(1.0f - r2, 0.0f, 1.0f) * 255.0f));
    });
    return std::move(w.Bytes());
}

std::vector<uint8_t> MakeSpriteTexture(uint16_t size, int32_t cells) {
    // Palette entry i is grey level i at alpha i, so the sprite falls off under additive blends as under alpha.
    ByteWriter w = P32Header(size, size, [](int i, const void*) {
        const uint32_t v = uint32_t(i);
        return (v << 24) | (v << 16) | (v << 8) | v;
    }, nullptr);
    WriteCellTexels(w, size, cells, [](float u, float v, int32_t cx, int32_t cy, int32_t n) {
        const float r = std::sqrt(u * u + v * v) * 2.0f;  // 1 at the cell's inscribed circle
        const float exponent = 1.0f + float(cy * n + cx);
        const float level = std::pow(std::clamp(1.0f - r, 0.0f, 1.0f), exponent);
        return uint8_t(std::lround(level * 255.0f));
    });
    return std::move(w.Bytes());
}

std::vector<uint8_t> MakeScorchTexture(uint16_t size) {
    ByteWriter w = P32Header(size, size, [](int i, const void*) { return (uint32_t(i) << 24) | 0x0E0B08u; }, nullptr);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float u = (float(x) + 0.5f) / float(size) * 2.0f - 1.0f, v = (float(y) + 0.5f) / float(size) * 2.0f - 1.0f;
            const float angle = std::atan2(v, u);
            // A ragged rim: the edge's radius wavers with the angle.
            const float rim = 0.8f + 0.08f * std::sin(angle * 5.0f) + 0.05f * std::sin(angle * 11.0f + 1.3f);
            const float r = std::sqrt(u * u + v * v) / rim;
            const float level = std::clamp(1.0f - r * r, 0.0f, 1.0f) * (0.85f + 0.15f * std::sin(u * 17.0f + v * 13.0f));
            w.U8(uint8_t(std::lround(std::clamp(level, 0.0f, 1.0f) * 230.0f)));
        }
    return std::move(w.Bytes());
}

std::vector<uint8_t> MakeRustStreaksTexture(uint16_t size) {
    ByteWriter w = P32Header(size, size, [](int i, const void*) { return (uint32_t(i) << 24) | 0x7A3F1Cu; }, nullptr);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float u = (float(x) + 0.5f) / float(size), v = (float(y) + 0.5f) / float(size);
            // Runs of a few texels wide, each starting at its own height and thinning as it runs down.
            const float run = 0.5f + 0.5f * std::sin(u * 6.2831855f * 7.0f + 1.7f * std::sin(u * 23.0f));
            const float start = 0.15f + 0.3f * (0.5f + 0.5f * std::sin(u * 41.0f));
            const float along = std::clamp((v - start) / (1.0f - start), 0.0f, 1.0f);
            const float level = std::pow(run, 6.0f) * (v > start ? 1.0f - 0.7f * along : 0.0f);
            w.U8(uint8_t(std::lround(std::clamp(level, 0.0f, 1.0f) * 200.0f)));
        }
    return std::move(w.Bytes());
}

namespace {

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (!WriteHostFileAtomic(path.c_str(), bytes.data(), bytes.size())) {
        std::fprintf(stderr, "qentara-model: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool WriteModelFiles(const std::string& out, const ModelFileData& d) {
    switch (d.form) {
        case kModelFormPackedStatic:
        case kModelFormPackedSkinned: return Write(out, WritePackedModelFile(d));
        case kModelFormPlain: return Write(out, WritePlainModelFile(d));
        default: {
            std::vector<uint8_t> hdr, vtx, xbx;
            WriteSplitModelFiles(d, hdr, vtx, xbx);
            return Write(out + ".hdr", hdr) && Write(out + ".vtx", vtx) && Write(out + ".xbx", xbx);
        }
    }
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) { return Write(path, bytes); }

// The demo act's content items all stand on the prop asset "assets\props\crate"; the door and the vent of the
// asset group get models of the other forms.
bool WriteCausticTextures(const std::string& outDir, uint16_t size) {
    for (int32_t i = 0; i < 32; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/textures/caustics/c%02d.p32", i + 1);
        if (!WriteBytes(outDir + name, MakeCausticTexture(size, i, 32))) return false;
    }
    return true;
}

bool WritePostTextures(const std::string& outDir) {
    return WriteBytes(outDir + "/textures/game_contrast.p32", MakeContrastTexture(0.0f)) &&
           WriteBytes(outDir + "/textures/fear_contrast.p32", MakeContrastTexture(1.0f)) &&
           WriteBytes(outDir + "/textures/fear_normal.p32", MakeRadialNormalTexture(64));
}

namespace {

// The lens shapes' palette: 16 rings (distance from the shape's middle, 0 at it, 15 at its rim) by 16 directions
// round it; each entry holds the normal's x and y (red, green as 0.5 + 0.5 n) and the coverage (alpha).
struct LensShape {
    int32_t kind;  // 0 a bead, 1 a splat, 2 a ring, 3 a sheet
};
void LensEntry(int32_t kind, int32_t ring, int32_t direction, float& nx, float& ny, float& alpha) {
    const float rho = (float(ring) + 0.5f) / 16.0f, a = (float(direction) + 0.5f) / 16.0f * 6.2831855f;
    float tilt = rho;
    alpha = std::clamp((1.0f - rho) * 6.0f, 0.0f, 1.0f);
    if (kind == 2) {
        // A ring at three quarters of the radius: the normals lean out past it and in inside it.
        tilt = std::clamp((rho - 0.75f) / 0.2f, -1.0f, 1.0f);
        alpha = std::clamp(1.0f - std::fabs(rho - 0.75f) / 0.2f, 0.0f, 1.0f);
    } else if (kind == 3) {
        // A sheet: the ring is the height down the sheet, the direction the phase of its runnels across it.
        nx = 0.5f * std::sin(a);
        ny = 0.15f;
        alpha = std::clamp(1.2f - rho, 0.0f, 1.0f);
        return;
    }
    nx = 0.5f * tilt * std::cos(a);
    ny = 0.5f * tilt * std::sin(a);
}

uint32_t LensPaletteEntry(int i, const void* user) {
    float nx = 0.0f, ny = 0.0f, alpha = 0.0f;
    LensEntry(static_cast<const LensShape*>(user)->kind, i / 16, i % 16, nx, ny, alpha);
    auto level = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return (level(alpha) << 24) | (level(0.5f + nx) << 16) | (level(0.5f + ny) << 8) | 0xFFu;
}

}  // namespace

std::vector<uint8_t> MakeLensWaterTexture(uint16_t size, int32_t kind) {
    const LensShape shape{kind};
    ByteWriter w = P32Header(size, size, LensPaletteEntry, &shape);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float u = (float(x) + 0.5f) / float(size), v = (float(y) + 0.5f) / float(size);
            const float dx = u * 2.0f - 1.0f, dy = v * 2.0f - 1.0f;
            const float angle = std::atan2(dy, dx) + 3.1415927f;
            float rho = std::sqrt(dx * dx + dy * dy);
            // A splat's rim runs in and out in five lobes.
            if (kind == 1) rho /= 0.75f + 0.15f * std::sin(5.0f * angle) + 0.08f * std::sin(3.0f * angle + 1.0f);
            int32_t ring = std::min(int32_t(rho * 16.0f), 15), direction = int32_t(angle / 6.2831855f * 16.0f) & 15;
            if (kind == 3) {
                // Down the sheet its lower edge wavers; across it eight runnels.
                ring = std::min(int32_t(v / (0.8f + 0.15f * std::sin(u * 19.0f)) * 16.0f), 15);
                direction = int32_t(u * 8.0f * 16.0f) & 15;
            }
            w.U8(uint8_t(ring * 16 + direction));
        }
    return std::move(w.Bytes());
}

bool WriteLensWaterTextures(const std::string& outDir) {
    return WriteBytes(outDir + "/textures/ScreenWash.p32", MakeLensWaterTexture(64, 3)) &&
           WriteBytes(outDir + "/textures/ScreenSplats.p32", MakeLensWaterTexture(64, 1)) &&
           WriteBytes(outDir + "/textures/ScreenDrops.p32", MakeLensWaterTexture(64, 0)) &&
           WriteBytes(outDir + "/textures/ScoreRipple.p32", MakeLensWaterTexture(64, 2));
}

namespace {

// 15 x 16 levels of the normal's x and y, opaque; entry 255 is the flat normal, clear.
uint32_t GlassTiltEntry(int i, const void*) {
    if (i == 255) return 0x008080FFu;
    const uint32_t r = uint32_t(std::min(i / 16, 14)) * 255 / 14, g = uint32_t(i % 16) * 17;
    return 0xFF0000FFu | (r << 16) | (g << 8);
}
// 16 alpha levels by 16 directions of a fixed tilt: the damage map's chips.
uint32_t GlassChipEntry(int i, const void*) {
    const float a = (float(i % 16) + 0.5f) / 16.0f * 6.2831855f;
    auto level = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return (uint32_t(i / 16) * 17u << 24) | (level(0.5f + 0.3f * std::cos(a)) << 16) |
           (level(0.5f + 0.3f * std::sin(a)) << 8) | 0xFFu;
}
uint8_t TiltIndex(float nx, float ny) {
    const int32_t r = int32_t(std::lround(std::clamp(0.5f + nx, 0.0f, 1.0f) * 14.0f));
    const int32_t g = int32_t(std::lround(std::clamp(0.5f + ny, 0.0f, 1.0f) * 15.0f));
    return uint8_t(r * 16 + g);
}
// A small repeatable hash of a cell, in 0..1.
float CellNoise(int32_t a, int32_t b) {
    uint32_t h = uint32_t(a) * 73856093u ^ uint32_t(b) * 19349663u;
    h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
    return float(h & 0xFFFFu) / 65535.0f;
}

}  // namespace

std::vector<uint8_t> MakeGlassNormalTexture(uint16_t size, int32_t kind) {
    ByteWriter w = P32Header(size, size, kind == 2 ? GlassChipEntry : GlassTiltEntry, nullptr);
    const int32_t rays = kind == 1 ? 13 : 7;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float u = (float(x) + 0.5f) / float(size) * 2.0f - 1.0f, v = (float(y) + 0.5f) / float(size) * 2.0f - 1.0f;
            const float rho = std::sqrt(u * u + v * v), angle = std::atan2(v, u) + 3.1415927f;
            if (kind == 2) {
                // Chips on a grid of 8 x 8 cells, each a disc round its cell's jittered centre.
                const float cx = (u + 1.0f) * 4.0f, cy = (v + 1.0f) * 4.0f;
                const int32_t ix = int32_t(cx), iy = int32_t(cy);
                const float dx = cx - float(ix) - 0.3f - 0.4f * CellNoise(ix, iy);
                const float dy = cy - float(iy) - 0.3f - 0.4f * CellNoise(iy, ix + 7);
                const float d = std::sqrt(dx * dx + dy * dy);
                const int32_t alpha = d < 0.25f ? 1 + int32_t(CellNoise(ix + 3, iy + 5) * 14.0f) : 0;
                const int32_t direction = int32_t((std::atan2(dy, dx) + 3.1415927f) / 6.2831855f * 16.0f) & 15;
                w.U8(uint8_t(alpha * 16 + direction));
                continue;
            }
            // The nearest ray: its wavering angle, and the pixel's distance across it.
            float best = 1e9f, side = 1.0f, rayAngle = 0.0f;
            for (int32_t k = 0; k < rays; ++k) {
                const float a = float(k) * 6.2831855f / float(rays) + 0.35f * std::sin(float(k) * 5.0f) +
                                0.08f * std::sin(rho * 9.0f + float(k));
                const float across = rho * std::sin(angle - a), along = rho * std::cos(angle - a);
                if (along > 0.0f && std::fabs(across) < best) best = std::fabs(across), side = across < 0 ? -1.0f : 1.0f, rayAngle = a;
            }
            const int32_t rings = kind == 1 ? 5 : 2;
            float ring = 1e9f;
            for (int32_t k = 1; k <= rings; ++k) {
                const float r = float(k) / float(rings + 1) * (kind == 1 ? 1.4f : 1.0f) + 0.03f * std::sin(angle * 3.0f + float(k));
                ring = std::min(ring, std::fabs(rho - r));
            }
            const float width = 0.012f + 0.02f * std::max(0.0f, 1.0f - rho);
            const bool onRay = best < width && (kind == 1 || rho < 0.95f), onRing = ring < 0.01f && (kind == 1 || rho < 0.9f);
            if (onRay || onRing) {
                // The crack's edge leans away from its line.
                const float nx = onRay ? -std::sin(rayAngle) * side * 0.45f : u / std::max(rho, 1e-3f) * 0.45f;
                const float ny = onRay ? std::cos(rayAngle) * side * 0.45f : v / std::max(rho, 1e-3f) * 0.45f;
                w.U8(TiltIndex(nx, ny));
            } else if (kind == 1) {
                // A piece between the cracks, tilted by its sector and ring.
                const int32_t sector = int32_t(angle / 6.2831855f * float(rays)), band = int32_t(rho * 4.0f);
                w.U8(TiltIndex((CellNoise(sector, band) - 0.5f) * 0.3f, (CellNoise(band + 11, sector) - 0.5f) * 0.3f));
            } else {
                w.U8(255);
            }
        }
    return std::move(w.Bytes());
}

bool WriteGlassAndWetTextures(const std::string& outDir) {
    return WriteBytes(outDir + "/textures/Decals/glass_crack_NM.p32", MakeGlassNormalTexture(128, 0)) &&
           WriteBytes(outDir + "/textures/Decals/glass_shattered_NM.p32", MakeGlassNormalTexture(128, 1)) &&
           WriteBytes(outDir + "/textures/Decals/glass_damage_NM.p32", MakeGlassNormalTexture(128, 2)) &&
           WriteBytes(outDir + "/textures/Decals/scorch.p32", MakeScorchTexture(64)) &&
           // The act's first material's texture (named as the map's ".dds": the engine reads it as its ".p32").
           WriteBytes(outDir + "/textures/demo/steel.p32", MakeRustStreaksTexture(64)) &&
           // The water running down walls: the lens sheet's runnels.
           WriteBytes(outDir + "/textures/wall_water_texture_nrm.p32", MakeLensWaterTexture(64, 3));
}

bool WriteParticleTextures(const std::string& outDir) {
    return WriteBytes(outDir + "/textures/particles/steam.p32", MakeSpriteTexture(64, 2)) &&
           WriteBytes(outDir + "/textures/particles/dust.p32", MakeSpriteTexture(16, 1)) &&
           WriteBytes(outDir + "/textures/particles/splash.p32", MakeSpriteTexture(16, 1)) &&
           // The water's particle textures: spray, splashes, blobs and bubbles.
           WriteBytes(outDir + "/textures/particles/alpha_d0.p32", MakeSpriteTexture(32, 1)) &&
           WriteBytes(outDir + "/textures/particles/watersplash2.p32", MakeSpriteTexture(32, 2)) &&
           WriteBytes(outDir + "/textures/particles/watersplash3.p32", MakeSpriteTexture(32, 2)) &&
           WriteBytes(outDir + "/textures/particles/alpha_d2.p32", MakeSpriteTexture(16, 1)) &&
           WriteBytes(outDir + "/textures/particles/blob.p32", MakeSpriteTexture(16, 1)) &&
           WriteBytes(outDir + "/textures/particles/bubble.p32", MakeSpriteTexture(16, 1)) &&
           // The droplets' four-cell atlas (one cell a kind) and its normal and specular sheets.
           WriteBytes(outDir + "/textures/particles/waterparticles_diff.p32", MakeSpriteTexture(32, 2)) &&
           WriteBytes(outDir + "/textures/particles/waterparticles_nrm.p32", MakeDropletNormalTexture(32, 2)) &&
           WriteBytes(outDir + "/textures/particles/waterparticles_spec.p32", MakeDropletSpecularTexture(32, 2)) &&
           // The drifting specks' 4 x 4 atlas, one sub-image an orientation slot.
           WriteBytes(outDir + "/textures/particles/water_under_dirt.p32", MakeSpriteTexture(32, 4));
}

bool WriteHudBarTextures(const std::string& outDir) {
    // The oxygen and infection bars: frame, background and the blue and green fills in left, middle, right pieces.
    const struct {
        const char* name;
        uint32_t a, b;
    } bars[] = {{"OXY_bar_NEW_left", 0xC0202830u, 0xC0303840u},       {"OXY_bar_NEW_middle", 0xC0202830u, 0xC0303840u},
                {"OXY_bar_NEW_right", 0xC0202830u, 0xC0303840u},      {"OXY_bar_BLUE_NEW_left", 0xFF3080FFu, 0xFF60A0FFu},
                {"OXY_bar_BLUE_NEW_middle", 0xFF3080FFu, 0xFF60A0FFu}, {"OXY_bar_BLUE_NEW_right", 0xFF3080FFu, 0xFF60A0FFu},
                {"OXY_bar_green_NEW_left", 0xFF30C040u, 0xFF60E070u}, {"OXY_bar_green_NEW_middle", 0xFF30C040u, 0xFF60E070u},
                {"OXY_bar_green_NEW_right", 0xFF30C040u, 0xFF60E070u}, {"oxygen_surround", 0xFFB0B8C0u, 0x00000000u},
                {"infection_surround", 0xFFB0C0A0u, 0x00000000u}};
    for (const auto& bar : bars)
        if (!WriteBytes(outDir + "/textures/HUD/BreatheBar/" + bar.name + ".p32",
                        MakeCheckerTexture(16, 16, bar.a, bar.b, 4)))
            return false;
    return true;
}

std::vector<uint8_t> MakeNoiseTexture(uint16_t size, int32_t cells, uint32_t seed) {
    // Grey levels, opaque: value noise of cells x cells lattice points, wrapping at the edges so the texture tiles.
    ByteWriter w = P32Header(size, size, [](int i, const void*) {
        const uint32_t v = uint32_t(i);
        return 0xFF000000u | (v << 16) | (v << 8) | v;
    }, nullptr);
    std::vector<float> lattice(size_t(cells * cells));
    uint32_t state = seed ? seed : 1u;
    for (float& v : lattice) {
        state = state * 1664525u + 1013904223u;
        v = float(state >> 8) / float(1u << 24);
    }
    auto at = [&](int32_t x, int32_t y) { return lattice[size_t(((y % cells + cells) % cells) * cells + (x % cells + cells) % cells)]; };
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float fx = float(x) * float(cells) / float(size), fy = float(y) * float(cells) / float(size);
            const int32_t ix = int32_t(fx), iy = int32_t(fy);
            float tx = fx - float(ix), ty = fy - float(iy);
            tx = tx * tx * (3.0f - 2.0f * tx), ty = ty * ty * (3.0f - 2.0f * ty);
            const float top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
            const float bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
            w.U8(uint8_t(std::lround(std::clamp(top + (bottom - top) * ty, 0.0f, 1.0f) * 255.0f)));
        }
    return std::move(w.Bytes());
}

std::vector<uint8_t> MakeScreenLinesTexture(uint16_t width, uint16_t height, uint16_t period) {
    const uint32_t colours[2] = {0xFF000000u, 0xFFFFFFFFu};
    ByteWriter w = P32Header(width, height, [](int i, const void* user) {
        return i < 2 ? static_cast<const uint32_t*>(user)[i] : 0xFF000000u;
    }, colours);
    if (period < 2) period = 2;
    // The first half of each period lit.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) w.U8(uint8_t((y % period) < period / 2 ? 1 : 0));
    return std::move(w.Bytes());
}

bool WriteLightEffectTextures(const std::string& outDir) {
    const std::string flares = outDir + "/textures/lensflares/";
    const struct {
        const char* name;
        uint16_t size;
    } sprites[10] = {{"sunlight", 64},         {"greenorb", 32},         {"orangeorb", 32},
                     {"blueflarelarge", 64},   {"blueflaresmall", 16},   {"orangeflarelarge", 64},
                     {"orangeflaresmall", 16}, {"purpleflarelarge", 64}, {"purpleflaresmall", 16},
                     {"greenflare", 32}};
    bool ok = WriteBytes(outDir + "/textures/fog/fog_05.p32", MakeNoiseTexture(64, 8, 5)) &&
              WriteBytes(outDir + "/textures/particles/lensflare.p32", MakeSpriteTexture(64, 1)) &&
              WriteBytes(outDir + "/textures/screenlines.p32", MakeScreenLinesTexture(4, 64, 4)) &&
              WriteBytes(outDir + "/textures/RaySmoke.p32", MakeNoiseTexture(64, 8, 11));
    for (const auto& s : sprites) ok = ok && WriteBytes(flares + s.name + ".p32", MakeSpriteTexture(s.size, 1));
    return ok;
}

// The Cindral soldier's base model set: five skinned models of boxes on the soldier's skeleton in its bind pose
// (trunk and legs, head, face cover, arms, eyes), the trunk with a part per face (scarf, skin, trousers, boots and
// twice the armour, the parts its texture variants name), each part with its own checker; and two alternate armour
// and head textures.
bool WriteCindralModels(const std::string& root) {
    const std::string dir = root + "/models/characters/Cindrals/";
    // The soldier's skeleton: the biped in its T-pose at 1.80 m (the root on the ground, facing +y, arms out
    // along x), in centimetres.
    ShapeOptions body;
    body.boneNames = {"Bip01 Pelvis",   "Bip01 Spine2",   "Bip01 Head",     "Bip01 L Thigh",   "Bip01 L Calf",
                      "Bip01 R Thigh",  "Bip01 R Calf",   "Bip01 L UpperArm", "Bip01 L Forearm", "Bip01 R UpperArm",
                      "Bip01 R Forearm", "Bip01 R Hand"};
    enum { kPelvis, kSpine2, kHead, kLThigh, kLCalf, kRThigh, kRCalf, kLUpperArm, kLForearm, kRUpperArm, kRForearm,
           kRHand };
    body.partTextures = {"cg1_scarf", "cg1_skin", "cg1_pants", "cg1_boots", "cg1_armour", "cg1_armour"};
    body.texture = "cg1_pants";
    // Strips, as the crates: the parts of one face draw whole.
    body.strip = true;
    // The body: the trunk (its faces the parts its texture variants name), then the legs.
    const std::vector<BodyBox> trunk = {
        {{-20, -12, -150}, {20, 12, -95}, kSpine2, ""},
        {{-18, -9, -100}, {-2, 9, -54}, kLThigh, ""},  {{-17, -8, -54}, {-3, 8, 0}, kLCalf, "cg1_boots"},
        {{2, -9, -100}, {18, 9, -54}, kRThigh, ""},    {{3, -8, -54}, {17, 8, 0}, kRCalf, "cg1_boots"}};
    ShapeOptions piece = body;
    piece.partTextures.clear();
    struct Piece {
        const char* file;
        const char* texture;
        std::vector<BodyBox> boxes;
    };
    const Piece pieces[] = {
        {"CG1_HEAD01", "cg1_head", {{{-11, -11, -182}, {11, 11, -154}, kHead, ""}}},
        {"CG1_FACECOVER01", "cg1_scarf", {{{-13, -13, -160}, {13, 13, -148}, kHead, ""}}},
        // The arms with the shotgun in the right hand's grip, its barrel forward along the hand's +y.
        {"CG1_ARMS01", "cg1_skin",
         {{{-48, -6, -154}, {-18, 6, -143}, kLUpperArm, ""}, {{-85, -5, -153}, {-48, 5, -144}, kLForearm, ""},
          {{18, -6, -154}, {48, 6, -143}, kRUpperArm, ""}, {{48, -5, -153}, {85, 5, -144}, kRForearm, ""},
          {{72, -14, -152}, {78, 52, -145}, kRHand, "cg1_gun"}, {{72, -2, -145}, {77, 4, -134}, kRHand, "cg1_gun"}}},
        {"CG1_EYES01", "cg1_eyes", {{{-7, 11, -170}, {7, 13, -166}, kHead, ""}}}};
    bool ok = WriteModelFiles(dir + "CG1_FEET01.ngm", MakeBodyModel(body, trunk));
    for (const Piece& p : pieces) {
        piece.texture = p.texture;
        ok = ok && WriteModelFiles(dir + p.file + ".ngm", MakeBodyModel(piece, p.boxes));
    }
    const struct {
        const char* name;
        uint32_t a, b;
    } textures[] = {
        {"textures/cg1_scarf", 0xFF6A5A40u, 0xFF4A3E2Cu}, {"textures/cg1_skin", 0xFFC09070u, 0xFFA07858u},
        {"textures/cg1_pants", 0xFF404850u, 0xFF30363Cu}, {"textures/cg1_boots", 0xFF282420u, 0xFF181410u},
        {"textures/cg1_armour", 0xFF506040u, 0xFF3C4830u}, {"textures/cg1_head", 0xFFB08060u, 0xFF906848u},
        {"textures/cg1_eyes", 0xFFF0F0F0u, 0xFF202020u}, {"textures/cg1_gun", 0xFF3A3C40u, 0xFF26282Cu},
        {"Alternate/Armour/CG1_TORSOA_DIFF_02", 0xFF606060u, 0xFF404040u},
        {"Alternate/Armour/CG1_TORSOA_DIFF_03", 0xFF705030u, 0xFF503820u},
        {"Alternate/Heads/CG1C_HEAD_DIFF_02", 0xFF8A6048u, 0xFF6A4834u},
        {"Alternate/Heads/CG1C_HEAD_DIFF_03", 0xFFD0A080u, 0xFFB08868u},
    };
    for (const auto& t : textures) ok = ok && WriteBytes(dir + t.name + ".p32", MakeCheckerTexture(32, 32, t.a, t.b, 4));
    return ok;
}

// The construction robot's arm on its own skeleton (data/behaviour/skeletons/Robot_Ragdoll_XB.skel, in centimetres,
// up is -z, the arm reaching along +y): a broad base, the column, the upper arm and forearm and the claw.
bool WriteRobotModels(const std::string& root) {
    const std::string dir = root + "/models/Characters/robot/";
    ShapeOptions arm;
    arm.boneNames = {"Robot_Base", "Robot_Column", "Robot_UpperArm", "Robot_Forearm", "Robot_Hand"};
    enum { kBase, kColumn, kUpperArm, kForearm, kHand };
    arm.texture = "robot_paint";
    arm.strip = true;
    const std::vector<BodyBox> boxes = {{{-40, -40, -30}, {40, 40, 0}, kBase, ""},
                                        {{-15, -15, -150}, {15, 15, -30}, kColumn, ""},
                                        {{-12, -12, -162}, {12, 90, -138}, kUpperArm, ""},
                                        {{-10, 90, -160}, {10, 170, -140}, kForearm, ""},
                                        {{-14, 170, -166}, {14, 195, -134}, kHand, "robot_claw"}};
    return WriteModelFiles(dir + "RobotArm.ngm", MakeBodyModel(arm, boxes)) &&
           WriteBytes(dir + "textures/robot_paint.p32", MakeCheckerTexture(32, 32, 0xFFD8B020u, 0xFF303030u, 4)) &&
           WriteBytes(dir + "textures/robot_claw.p32", MakeCheckerTexture(32, 32, 0xFF808890u, 0xFF505860u, 4));
}

namespace {

// The parts of a strip model regrouped: each group of old parts becomes one strip part, their strips joined by
// repeating the last and first index (each old strip is of even length, so the winding holds), drawn with the
// group's first texture.
void GroupStripParts(ModelFileData& d, const std::vector<std::vector<int>>& groups) {
    std::vector<uint16_t> indices;
    std::vector<ModelFilePart> parts;
    for (const std::vector<int>& group : groups) {
        ModelFilePart merged = d.parts[size_t(group.front())];
        merged.firstIndex = uint32_t(indices.size());
        merged.primitives = 0;
        merged.vertexCount = 0;
        for (int old : group) {
            const ModelFilePart& p = d.parts[size_t(old)];
            if (merged.primitives) {
                indices.push_back(indices.back());
                indices.push_back(d.indices[p.firstIndex]);
                merged.primitives += 2;
            }
            for (uint32_t i = 0; i < p.primitives; ++i) indices.push_back(d.indices[p.firstIndex + i]);
            merged.primitives += p.primitives;
            merged.vertexCount = std::max(merged.vertexCount, p.vertexCount);
        }
        parts.push_back(merged);
    }
    d.indices = std::move(indices);
    d.parts = std::move(parts);
}

}  // namespace

// The end boss's body on its own skeleton (data/behaviour/skeletons/PYRA_Ragdoll.skel, in centimetres, up is -z, its
// front +y): the main body 120 up with its target plate, the cannon ahead on its mount, the tail behind, two vents on
// the deck, and six legs round it, each a box about each segment (base, mid, top, wrist to the floor) on the
// segment's bone. Each leg is one part, so that a lost arm can hide it: arm 0..5 (FR, MR, RR, RL, ML, FL) is part 4,
// 8, 12, 10, 6 and 0; the body's pieces fill parts 1, 2, 3, 5, 7, 9 and 11.
bool WritePyraModels(const std::string& root) {
    const std::string dir = root + "/models/Characters/PYRA/";
    static const char* const kLegs[6] = {"FR", "MR", "RR", "RL", "ML", "FL"};
    static const float kLegDegrees[6] = {60, 0, -60, -120, 180, 120};
    ShapeOptions body;
    body.boneNames = {"Pyra_Root", "Main_Body", "Target_Main", "Cannon_Main", "Tail_Base"};
    for (const char* leg : kLegs) {
        for (const char* part : {"Base", "Mid", "Top", "Wrist"}) body.boneNames.push_back(std::string("Leg_") + leg + "_" + part);
        body.boneNames.push_back(std::string("Claw_") + leg + "_03_Base");
    }
    body.texture = "pyra_hull";
    body.strip = true;
    const std::vector<BodyBox> pieces = {{{-70, -80, -150}, {70, 80, -90}, 1, ""},
                                         {{-30, -30, -190}, {30, 30, -150}, 2, "pyra_target"},
                                         {{-12, 80, -150}, {12, 170, -126}, 3, ""},
                                         {{-15, -150, -130}, {15, -80, -110}, 4, ""},
                                         {{-20, 60, -160}, {20, 90, -120}, 1, ""},
                                         {{-60, -60, -165}, {-40, -20, -150}, 1, "pyra_target"},
                                         {{40, -60, -165}, {60, -20, -150}, 1, "pyra_target"}};
    std::vector<BodyBox> legs[6];
    for (int leg = 0; leg < 6; ++leg) {
        const float dx = std::cos(kLegDegrees[leg] * 0.017453292f), dy = std::sin(kLegDegrees[leg] * 0.017453292f);
        // The joints from the body out: out along the leg (cm) and height above the floor (cm), as the skeleton's.
        const float out[5] = {60, 120, 170, 190, 205}, up[5] = {120, 150, 80, 20, 0};
        const float radius[4] = {12, 10, 8, 6};
        for (int seg = 0; seg < 4; ++seg) {
            BodyBox b;
            for (int k = 0; k < 2; ++k) {
                const float ax[2] = {out[seg] * (k ? dy : dx), out[seg + 1] * (k ? dy : dx)};
                b.min[k] = std::min(ax[0], ax[1]) - radius[seg], b.max[k] = std::max(ax[0], ax[1]) + radius[seg];
            }
            b.min[2] = -std::max(up[seg], up[seg + 1]) - radius[seg];
            b.max[2] = std::min(0.0f, -std::min(up[seg], up[seg + 1]) + radius[seg]);
            b.bone = 5 + 5 * leg + seg;
            b.texture = "pyra_claw";
            legs[leg].push_back(b);
        }
    }
    // The model's parts in order: a leg (by arm) or a body piece.
    static const int kLayout[13] = {-6, 0, 1, 2, -1, 3, -5, 4, -2, 5, -4, 6, -3};
    std::vector<BodyBox> boxes;
    std::vector<std::vector<int>> groups;
    for (int entry : kLayout) {
        const std::vector<BodyBox> one = entry >= 0 ? std::vector<BodyBox>{pieces[size_t(entry)]} : legs[-entry - 1];
        std::vector<int> group;
        for (const BodyBox& b : one) {
            // A box is three strip parts, a pair of faces each.
            for (int k = 0; k < 3; ++k) group.push_back(int(boxes.size()) * 3 + k);
            boxes.push_back(b);
        }
        groups.push_back(group);
    }
    ModelFileData model = MakeBodyModel(body, boxes);
    if (model.parts.size() != boxes.size() * 3) return false;
    GroupStripParts(model, groups);
    return WriteModelFiles(dir + "PyraTest.ngm", model) &&
           WriteBytes(dir + "textures/pyra_hull.p32", MakeCheckerTexture(32, 32, 0xFF8A2A20u, 0xFF3A1410u, 4)) &&
           WriteBytes(dir + "textures/pyra_target.p32", MakeCheckerTexture(32, 32, 0xFFE0C040u, 0xFF604010u, 4)) &&
           WriteBytes(dir + "textures/pyra_claw.p32", MakeCheckerTexture(32, 32, 0xFF909098u, 0xFF404048u, 4));
}

// The end boss's head on its own skeleton (data/behaviour/skeletons/PYRAHead_Ragdoll.skel, in centimetres, up is -z,
// its front +y), one model a slot of its model set: the carriage on the rail and the arm up from it, the main body
// 2 m up with its screen ahead, the weak point on top at its back, the cannon on its mount ahead, and the two panels,
// one part each (part 0 the left, part 1 the right), which the head tints.
bool WritePyraHeadModels(const std::string& root) {
    const std::string dir = root + "/models/Characters/PYRAHead/";
    ShapeOptions o;
    o.boneNames = {"Head_Root", "Connecting_Arm", "Main_Body", "Target_Main", "Cannon_Main", "Panel_L", "Panel_R"};
    o.strip = true;
    o.texture = "pyrahead_hull";
    struct Model {
        const char* file;
        std::vector<BodyBox> boxes;
    };
    const Model models[] = {
        {"main_body", {{{-80, -90, -250}, {80, 90, -150}, 2, ""}, {{-45, 90, -235}, {45, 96, -175}, 2, "pyrahead_screen"}}},
        {"connecting_arm", {{{-60, -40, -20}, {60, 40, 0}, 0, ""}, {{-15, -15, -150}, {15, 15, -20}, 1, ""}}},
        {"target", {{{-30, -65, -280}, {30, -5, -248}, 3, "pyrahead_target"}}},
        {"weapon", {{{-25, 85, -210}, {25, 110, -170}, 4, ""}, {{-12, 110, -202}, {12, 170, -178}, 4, "pyrahead_gun"}}},
        {"panels", {{{-90, -40, -240}, {-80, 70, -165}, 5, "pyrahead_panel"}, {{80, -40, -240}, {90, 70, -165}, 6, "pyrahead_panel"}}},
    };
    bool ok = true;
    for (const Model& m : models) {
        ModelFileData d = MakeBodyModel(o, m.boxes);
        if (d.parts.size() != m.boxes.size() * 3) return false;
        // A box is three strip parts: each box one part, so a panel is tinted whole.
        std::vector<std::vector<int>> groups;
        for (size_t b = 0; b < m.boxes.size(); ++b) groups.push_back({int(b) * 3, int(b) * 3 + 1, int(b) * 3 + 2});
        GroupStripParts(d, groups);
        ok = ok && WriteModelFiles(dir + m.file + ".ngm", d);
    }
    return ok && WriteBytes(dir + "textures/pyrahead_hull.p32", MakeCheckerTexture(32, 32, 0xFF6A7078u, 0xFF2C3038u, 4)) &&
           WriteBytes(dir + "textures/pyrahead_screen.p32", MakeScreenLinesTexture(32, 32, 4)) &&
           WriteBytes(dir + "textures/pyrahead_target.p32", MakeCheckerTexture(32, 32, 0xFFE0C040u, 0xFF604010u, 4)) &&
           WriteBytes(dir + "textures/pyrahead_gun.p32", MakeCheckerTexture(32, 32, 0xFF909098u, 0xFF404048u, 4)) &&
           WriteBytes(dir + "textures/pyrahead_panel.p32", MakeCheckerTexture(32, 32, 0xFFF0F0F0u, 0xFFC8C8C8u, 8));
}

// The player's models: boxes on her 1.70 m biped in its bind pose (the T-pose), as the Cindral's are on the
// soldier's: the body (trunk, neck and legs), the head with its hair, the arms and hands, and the pistol in the right
// hand's grip, each with its own checker.
bool WriteMarraModels(const std::string& root) {
    const std::string dir = root + "/models/characters/Marra/";
    ShapeOptions o;
    o.strip = true;
    struct Model {
        const char* file;
        std::vector<std::string> bones;
        std::vector<BodyBox> boxes;
    };
    const Model models[] = {
        {"Marra_Body",
         {"Bip01 Pelvis", "Bip01 Spine", "Bip01 Spine2", "Bip01 Neck", "Bip01 L Thigh", "Bip01 L Calf", "Bip01 L Foot",
          "Bip01 R Thigh", "Bip01 R Calf", "Bip01 R Foot"},
         {{{-15, -10, -146}, {15, 10, -120}, 2, "marra_suit"}, {{-13, -9, -120}, {13, 9, -100}, 1, "marra_suit"},
          {{-15, -10, -100}, {15, 10, -88}, 0, "marra_belt"}, {{-5, -5, -152}, {5, 5, -145}, 3, "marra_skin"},
          {{-15, -8, -90}, {-2, 8, -50}, 4, "marra_suit"}, {{-14, -7, -50}, {-4, 7, -8}, 5, "marra_suit"},
          {{-14, -7, -8}, {-4, 16, 0}, 6, "marra_boots"}, {{2, -8, -90}, {15, 8, -50}, 7, "marra_suit"},
          {{4, -7, -50}, {14, 7, -8}, 8, "marra_suit"}, {{4, -7, -8}, {14, 16, 0}, 9, "marra_boots"}}},
        {"Marra_Head",
         {"Bip01 Head"},
         {{{-9, -10, -170}, {9, 11, -150}, 0, "marra_face"}, {{-10, -12, -172}, {10, 6, -160}, 0, "marra_hair"},
          {{-4, -17, -166}, {4, -11, -146}, 0, "marra_hair"}}},
        {"Marra_Arms",
         {"Bip01 L UpperArm", "Bip01 L Forearm", "Bip01 L Hand", "Bip01 R UpperArm", "Bip01 R Forearm", "Bip01 R Hand"},
         {{{-45, -5, -145}, {-17, 5, -135}, 0, "marra_suit"}, {{-70, -4, -144}, {-45, 4, -136}, 1, "marra_skin"},
          {{-80, -4, -143}, {-70, 4, -137}, 2, "marra_skin"}, {{17, -5, -145}, {45, 5, -135}, 3, "marra_suit"},
          {{45, -4, -144}, {70, 4, -136}, 4, "marra_skin"}, {{70, -4, -143}, {80, 4, -137}, 5, "marra_skin"}}},
    };
    bool ok = true;
    for (const Model& m : models) {
        o.boneNames = m.bones;
        o.texture = m.boxes.front().texture;
        ok = ok && WriteModelFiles(dir + m.file + ".ngm", MakeBodyModel(o, m.boxes));
    }
    const struct {
        const char* name;
        uint32_t a, b;
    } textures[] = {
        {"marra_suit", 0xFF2C4A6Au, 0xFF203850u},   {"marra_belt", 0xFF5A4030u, 0xFF402C20u},
        {"marra_skin", 0xFFD8A888u, 0xFFC09070u},   {"marra_face", 0xFFE0B090u, 0xFFC89878u},
        {"marra_hair", 0xFF3A2418u, 0xFF24160Eu},   {"marra_boots", 0xFF302820u, 0xFF201A14u},
    };
    for (const auto& t : textures)
        ok = ok && WriteBytes(dir + "textures/" + t.name + ".p32", MakeCheckerTexture(32, 32, t.a, t.b, 4));
    return ok;
}

ModelFileData MakeSphereModel(const ShapeOptions& o, float radius, int32_t rings, int32_t segments,
                              const std::string& chrome, float amount) {
    ModelFileData d;
    d.form = kModelFormPackedStatic;
    rings = std::max(rings, 2), segments = std::max(segments, 3);
    const float pi = 3.14159265f;
    ModelFilePart part;
    part.materialFlags = 0x14u;
    part.diffuse = o.texture;
    std::memcpy(part.tint, o.tint, 3);
    part.vector[2] = 1.0f;
    if (!chrome.empty()) {
        part.chrome.name = chrome;
        part.chromeAmount = amount;
    }
    for (int32_t r = 0; r <= rings; ++r) {
        const float polar = pi * float(r) / float(rings);
        for (int32_t s = 0; s <= segments; ++s) {
            const float azimuth = 2.0f * pi * float(s) / float(segments);
            const float n[3] = {std::sin(polar) * std::cos(azimuth), std::cos(polar), std::sin(polar) * std::sin(azimuth)};
            ModelFileVertex v;
            for (int i = 0; i < 3; ++i) v.normal[i] = n[i], v.position[i] = n[i] * radius;
            v.position[1] += radius;
            v.uv0[0] = v.uv1[0] = float(s) / float(segments);
            v.uv0[1] = v.uv1[1] = float(r) / float(rings);
            d.vertices.push_back(v);
        }
    }
    // Wound as the box's list faces: clockwise about the outward normal.
    const uint32_t row = uint32_t(segments) + 1u;
    for (uint32_t r = 0; r < uint32_t(rings); ++r)
        for (uint32_t s = 0; s < uint32_t(segments); ++s) {
            const uint16_t a = uint16_t(r * row + s), b = uint16_t(a + 1), c = uint16_t(a + row), e = uint16_t(c + 1);
            for (uint16_t k : {a, b, c, b, e, c}) d.indices.push_back(k);
            part.primitives += 2;
        }
    part.vertexCount = uint32_t(d.vertices.size());
    d.parts.push_back(part);
    for (int i = 0; i < 3; ++i) d.boxMin[i] = -radius, d.boxMax[i] = radius;
    d.boxMin[1] = 0.0f, d.boxMax[1] = 2.0f * radius;
    d.hasPivot = true;
    d.hasUserWord = true;
    return d;
}

std::vector<uint8_t> MakeProbeCube(uint32_t edge, const uint32_t colours[6]) {
    if (edge < 4 || (edge & (edge - 1)) != 0) return {};
    uint32_t levels = 0;
    for (uint32_t e = edge; e; e >>= 1) ++levels;
    std::vector<std::vector<uint8_t>> surfaces;
    for (int f = 0; f < 6; ++f) {
        uint8_t texels[64];
        for (int t = 0; t < 16; ++t) {
            texels[t * 4 + 0] = uint8_t(colours[f] >> 16), texels[t * 4 + 1] = uint8_t(colours[f] >> 8);
            texels[t * 4 + 2] = uint8_t(colours[f]), texels[t * 4 + 3] = 0xFF;
        }
        uint8_t block[8];
        GfxEncodeDxtBlock(kGfxFmtDXT1, texels, block);
        for (uint32_t l = 0; l < levels; ++l) {
            const uint32_t side = std::max(1u, edge >> l), blocks = (side + 3) / 4;
            std::vector<uint8_t> surface;
            for (uint32_t b = 0; b < blocks * blocks; ++b) surface.insert(surface.end(), block, block + 8);
            surfaces.push_back(std::move(surface));
        }
    }
    return GfxWriteDds(kGfxFmtDXT1, edge, edge, levels, 6, surfaces);
}

bool WriteProbeCubes(const std::string& outDir) {
    // Room 1's probe is owned by the steel ball (content 2008): warm red and cold cyan along x, green and magenta
    // along y, blue below (+z) and yellow above.
    const uint32_t room[6] = {0xFFD03020u, 0xFF20C0D0u, 0xFF30C040u, 0xFFC030C0u, 0xFF3040D0u, 0xFFE0D030u};
    const uint32_t grey[6] = {0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u};
    return WriteBytes(outDir + "/textures/EnvMaps/7d8.dds", MakeProbeCube(64, room)) &&
           WriteBytes(outDir + "/textures/EnvMaps/Pemworth.dds", MakeProbeCube(64, grey));
}

bool WriteDemoModels(const std::string& outDir) {
    const std::string root = outDir;
    ShapeOptions crate;
    crate.form = kModelFormPackedStatic;
    crate.size[0] = crate.size[1] = crate.size[2] = 60.0f;
    crate.texture = "crate_wood";
    crate.strip = true;
    ShapeOptions door;
    door.form = kModelFormPlain;
    door.zUp = true;
    door.size[0] = 120.0f, door.size[1] = 200.0f, door.size[2] = 10.0f;
    door.texture = "door_panel";
    door.strip = true;
    // The leaf's top and bottom edges are one two-sided strip of frosted glass: a part with alpha, so it gets a pane;
    // its broad faces stay the opaque panel.
    door.pairTextures = {"door_panel", "door_glass", "door_panel"};
    ShapeOptions vent;
    vent.form = kModelFormSplit;
    vent.size[0] = 40.0f, vent.size[1] = 20.0f, vent.size[2] = 40.0f;
    vent.texture = "vent_grille";
    vent.strip = true;
    ShapeOptions figure;
    figure.form = kModelFormPackedSkinned;
    figure.size[0] = 40.0f, figure.size[1] = 180.0f, figure.size[2] = 30.0f;
    figure.texture = "crate_wood";
    figure.bones = 4;
    // Bones of the body skeleton, so the figure follows the demo walk.
    figure.boneNames = {"Bip01 L Calf", "Bip01 L Thigh", "Bip01 Spine1", "Bip01 Head"};
    // The physics links of the act: a rope's link and end pieces (long along z, scaled to the rope's
    // links by the game), a hanging sign and a crate that a mover carries.
    ShapeOptions ropeLink = crate, ropeEnd = crate, sign = crate, moverCrate = crate, looseCrate = crate;
    looseCrate.size[0] = looseCrate.size[1] = looseCrate.size[2] = 50.0f;
    ropeLink.size[0] = ropeLink.size[1] = 5.0f, ropeLink.size[2] = 20.0f;
    ropeLink.texture = "rope_fibre";
    ropeEnd.size[0] = ropeEnd.size[1] = 7.0f, ropeEnd.size[2] = 10.0f;
    ropeEnd.texture = "rope_fibre";
    sign.size[0] = 80.0f, sign.size[1] = 50.0f, sign.size[2] = 4.0f;
    moverCrate.size[0] = moverCrate.size[1] = moverCrate.size[2] = 50.0f;
    // The flooded passage's floating boom: 40 square, 140 long along its third axis (across the passage).
    ShapeOptions boom = crate;
    boom.size[0] = boom.size[1] = 40.0f, boom.size[2] = 140.0f;
    bool links = WriteModelFiles(root + "/assets/props/rope_link.ngm", MakeBoxModel(ropeLink)) &&
                 WriteModelFiles(root + "/assets/props/rope_end.ngm", MakeBoxModel(ropeEnd)) &&
                 WriteModelFiles(root + "/assets/props/deck_sign.ngm", MakeBoxModel(sign)) &&
                 WriteModelFiles(root + "/assets/props/mover_crate.ngm", MakeBoxModel(moverCrate)) &&
                 WriteModelFiles(root + "/assets/props/float_crate.ngm", MakeBoxModel(crate)) &&
                 WriteModelFiles(root + "/assets/props/float_boom.ngm", MakeBoxModel(boom)) &&
                 WriteModelFiles(root + "/assets/props/crate_loose.ngm", MakeBoxModel(looseCrate)) &&
                 WriteBytes(root + "/assets/props/textures/rope_fibre.p32",
                            MakeCheckerTexture(16, 16, 0xFFB08850u, 0xFF7A5A30u, 2));
    // The act's security camera: a small dark box under room 2's ceiling.
    ShapeOptions securityCam = crate;
    securityCam.size[0] = securityCam.size[1] = securityCam.size[2] = 16.0f;
    securityCam.texture = "rope_fibre";
    links = links && WriteModelFiles(root + "/assets/props/security_cam.ngm", MakeBoxModel(securityCam));
    // Room 3's gun turret: a grey head 30 x 30 and 70 long along its third axis (the way it looks) and a flat dark
    // base plate 50 x 50 and 20 thick along the mount.
    ShapeOptions turretHead = crate, turretBase = crate;
    turretHead.size[0] = turretHead.size[1] = 30.0f, turretHead.size[2] = 70.0f;
    turretHead.texture = "steel_ball";
    turretBase.size[0] = turretBase.size[1] = 50.0f, turretBase.size[2] = 20.0f;
    turretBase.texture = "rope_fibre";
    // The muzzle-flash object the short guns show at a shot: a pale yellow flame 8 x 8 and 20 long along its third
    // axis (the aim), three parts that fade together.
    ShapeOptions flash = crate;
    flash.size[0] = flash.size[1] = 8.0f, flash.size[2] = 20.0f;
    flash.texture = "muzzle_flash";
    links = links && WriteModelFiles(root + "/assets/effects/MuzzleFlash.ngm", MakeBoxModel(flash)) &&
            WriteBytes(root + "/assets/effects/textures/muzzle_flash.p32",
                       MakeCheckerTexture(16, 16, 0xFFFFF0A0u, 0xFFFFD060u, 4));
    links = links && WriteModelFiles(root + "/assets/props/Turret_head.ngm", MakeBoxModel(turretHead)) &&
            WriteModelFiles(root + "/assets/props/Turret_base.ngm", MakeBoxModel(turretBase));
    // The hall's explosive barrel: a 40 x 40 x 90 drum of dark rope fibre lying on its side, that a pistol shot breaks.
    ShapeOptions barrel = crate;
    barrel.size[0] = barrel.size[1] = 40.0f, barrel.size[2] = 90.0f;
    barrel.texture = "rope_fibre";
    links = links && WriteModelFiles(root + "/assets/props/barrel.ngm", MakeBoxModel(barrel));
    // The player's pistol "LP5", its skeleton and its shot clip.
    links = links && WritePistolModels(root);
    // The sticky device the pistol fires: a dark steel puck 6 x 6 and 3 thick along its third axis (off the surface
    // it sticks to).
    ShapeOptions sticky = crate;
    sticky.texture = "lp5_steel";
    sticky.size[0] = sticky.size[1] = 6.0f, sticky.size[2] = 3.0f;
    links = links && WriteModelFiles(root + "/assets/props/sticky_device.ngm", MakeBoxModel(sticky));
    // Her hand-held device "ZEPT": a body 22 long along x and 7.4 high over a grip, and on top its screen, a pane
    // 17.4 x 1.46 across x and z whose faces along y are part 7 (the third box's second face pair), lying between
    // the screen points the device's view effect takes as its corners.
    links = links && WriteModelFiles(root + "/assets/props/ZEPT.ngm", MakeDeviceModel()) &&
            WriteBytes(root + "/assets/props/textures/zept_shell.p32",
                       MakeCheckerTexture(16, 16, 0xFF3C4A56u, 0xFF2C3640u, 4)) &&
            WriteBytes(root + "/assets/props/textures/zept_screen.p32",
                       MakeCheckerTexture(16, 16, 0xFF10C8D0u, 0xFF0A8890u, 8));
    // The hall's window: a pane of glass 120 wide and 150 high (the see-through door glass, so it gets a glass pane).
    ShapeOptions window = door;
    window.size[0] = 120.0f, window.size[1] = 150.0f, window.size[2] = 4.0f;
    window.texture = "door_glass";
    links = links && WriteModelFiles(root + "/assets/doors/demo_window.xbm", MakeBoxModel(window));
    // The climbing hall's ladder (60 wide, 75 deep, 250 high) and low wall (160 x 30 x 100): boxes whose third axis
    // is up, as the grab points read a content box.
    ShapeOptions ladder = crate, lowWall = crate;
    ladder.size[0] = 60.0f, ladder.size[1] = 75.0f, ladder.size[2] = 250.0f;
    lowWall.size[0] = 160.0f, lowWall.size[1] = 30.0f, lowWall.size[2] = 100.0f;
    links = links && WriteModelFiles(root + "/assets/props/object-ladder_demo.ngm", MakeBoxModel(ladder)) &&
            WriteModelFiles(root + "/assets/props/low_wall.ngm", MakeBoxModel(lowWall));
    // Room 2's stack of cargo (60 deep, 104 wide, 150 high, third axis up): tall cover for the soldiers.
    ShapeOptions cargo = crate;
    cargo.size[0] = 60.0f, cargo.size[1] = 104.0f, cargo.size[2] = 150.0f;
    links = links && WriteModelFiles(root + "/assets/props/cargo_stack.ngm", MakeBoxModel(cargo));
    // The cypher annex's flight: five steps up 90 over 217, 198 wide, of plain steel plates.
    ShapeOptions stair = crate;
    stair.texture = "stair_steel";
    links = links && WriteModelFiles(root + "/assets/props/demo_stair.ngm", MakeStairModel(stair, StairShape{})) &&
            WriteBytes(root + "/assets/props/textures/stair_steel.p32",
                       MakeCheckerTexture(64, 64, 0xFF767C82u, 0xFF5E646Au, 16));
    ShapeOptions ball;
    ball.texture = "steel_ball";
    const bool steel = WriteModelFiles(root + "/assets/props/steel_ball.ngm",
                                       MakeSphereModel(ball, 20.0f, 12, 24, "steel_chrome", 0.85f)) &&
                       WriteBytes(root + "/assets/props/textures/steel_ball.p32",
                                  MakeCheckerTexture(16, 16, 0xFF9A9EA4u, 0xFF8E9298u, 8)) &&
                       WriteBytes(root + "/assets/props/textures/steel_chrome.p32",
                                  MakeCheckerTexture(16, 16, 0xFFC0C0C0u, 0xFFC0C0C0u, 8)) &&
                       WriteProbeCubes(root);
    bool ok = links && steel && WriteModelFiles(root + "/assets/props/crate.ngm", MakeBoxModel(crate)) &&
              WriteBytes(root + "/assets/props/textures/crate_wood.p32",
                    MakeCheckerTexture(64, 64, 0xFF8A5A2Bu, 0xFF6B4420u, 8)) &&
              WriteModelFiles(root + "/assets/doors/sliding_door.xbm", MakeBoxModel(door)) &&
              WriteModelFiles(root + "/assets/effects/steam_vent", MakeBoxModel(vent)) &&
              WriteModelFiles(root + "/assets/props/figure_box.ngm", MakeBoxModel(figure)) &&
              WriteBytes(root + "/models/room1/textures/door_panel.p32",
                    MakeCheckerTexture(64, 64, 0xFF5A6470u, 0xFF3C444Eu, 16)) &&
              WriteBytes(root + "/models/room1/textures/door_glass.p32",
                    MakeCheckerTexture(64, 64, 0xC08FA8B8u, 0xB07890A0u, 16)) &&
              WriteBytes(root + "/models/room1/textures/vent_grille.p32",
                    MakeCheckerTexture(32, 32, 0xFF909090u, 0xFF202020u, 2)) &&
              WriteCausticTextures(root, 64) && WriteParticleTextures(root) && WritePostTextures(root) &&
              WriteHudBarTextures(root) && WriteLightEffectTextures(root) && WriteCindralModels(root) && WriteMarraModels(root) && WriteRobotModels(root) &&
              WritePyraModels(root) && WritePyraHeadModels(root) &&
              WriteLensWaterTextures(root) && WriteGlassAndWetTextures(root);
    return ok;
}

