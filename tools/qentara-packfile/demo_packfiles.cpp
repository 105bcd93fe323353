#include "tools/qentara-packfile/demo_packfiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/hash.h"
#include "world/streaming/asset_packfiles.h"

namespace {

struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(V3 a) { return std::sqrt(Dot(a, a)); }

// Vertices and one strip of quads, joined by repeated indices.
struct Mesh {
    std::vector<ZWPackFileVertex> vertices;
    std::vector<uint16_t> strip;

    // A quad from corner o along u and v facing n; texture coordinates in 100-unit repeats, the image's top
    // row at o + v. The world is left-handed (looking along +x with up -z, +y is on the left), so a front face
    // winds clockwise about its normal by the right-hand rule and shows counter-clockwise on screen, the side
    // the renderer keeps.
    void Quad(V3 o, V3 u, V3 v, V3 n) {
        V3 corners[4] = {o, o + u, o + v, o + u + v};
        const float su = Length(u) / 100.0f, sv = Length(v) / 100.0f;
        float uvs[4][2] = {{0, sv}, {su, sv}, {0, 0}, {su, 0}};
        if (Dot(Cross(u, v), n) > 0.0f) {
            std::swap(corners[1], corners[2]);
            std::swap(uvs[1], uvs[2]);
        }
        const uint16_t base = uint16_t(vertices.size());
        for (int i = 0; i < 4; ++i) {
            ZWPackFileVertex fv = {};
            fv.position[0] = corners[i].x, fv.position[1] = corners[i].y, fv.position[2] = corners[i].z;
            fv.normal[0] = n.x, fv.normal[1] = n.y, fv.normal[2] = n.z;
            fv.uv[0] = uvs[i][0], fv.uv[1] = uvs[i][1];
            fv.uv[2] = uvs[i][0], fv.uv[3] = uvs[i][1];
            vertices.push_back(fv);
        }
        if (!strip.empty()) {
            strip.push_back(strip.back());
            strip.push_back(base);
        }
        for (uint16_t i = 0; i < 4; ++i) strip.push_back(uint16_t(base + i));
    }
};

Mesh PieceMesh(const char* asset) {
    Mesh m;
    const std::string a = asset;
    // Game units with up towards -z: walls rise from z 0 to -100, a floor faces up (-z), a ceiling down.
    if (a == "demo_wall") {
        m.Quad({0, 0, 0}, {100, 0, 0}, {0, 0, -100}, {0, -1, 0});
    } else if (a == "demo_floor") {
        m.Quad({0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, -1});
    } else if (a == "demo_ceiling") {
        m.Quad({0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 1});
    } else if (a == "demo_frame") {
        // Two posts and a lintel around a 100 x 210 opening.
        m.Quad({-60, 0, 0}, {10, 0, 0}, {0, 0, -220}, {0, -1, 0});
        m.Quad({50, 0, 0}, {10, 0, 0}, {0, 0, -220}, {0, -1, 0});
        m.Quad({-50, 0, -210}, {100, 0, 0}, {0, 0, -10}, {0, -1, 0});
    } else if (a == "demo_pipe") {
        // A conduit 100 long along x, 8 square about its axis: its four sides.
        m.Quad({0, -4, -4}, {100, 0, 0}, {0, 8, 0}, {0, 0, -1});
        m.Quad({0, -4, 4}, {100, 0, 0}, {0, 8, 0}, {0, 0, 1});
        m.Quad({0, -4, -4}, {100, 0, 0}, {0, 0, 8}, {0, -1, 0});
        m.Quad({0, 4, -4}, {100, 0, 0}, {0, 0, 8}, {0, 1, 0});
    } else {
        // Trim: a 100-long, 10-high strip standing 5 proud of the wall, front and top.
        m.Quad({0, -5, 0}, {100, 0, 0}, {0, 0, -10}, {0, -1, 0});
        m.Quad({0, -5, -10}, {100, 0, 0}, {0, 5, 0}, {0, 0, -1});
    }
    return m;
}

uint32_t Mix(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) {
        const float ca = float((a >> s) & 0xFF), cb = float((b >> s) & 0xFF);
        out |= uint32_t(ca + (cb - ca) * t + 0.5f) << s;
    }
    return out;
}

// 64 x 64 patterns: bricks, floor plates, ceiling panels, frame stripes, trim bands.
std::vector<uint32_t> PiecePixels(const char* asset) {
    const std::string a = asset;
    std::vector<uint32_t> p(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint32_t c;
            if (a == "demo_wall") {
                const int row = y / 16, shift = (row & 1) * 16;
                const bool mortar = y % 16 == 0 || (x + shift) % 32 == 0;
                c = mortar ? 0xFF9A9A90u : Mix(0xFFA0522Du, 0xFF8B4513u, float((x * 7 + y * 3) % 11) / 11.0f);
            } else if (a == "demo_floor") {
                const bool seam = x % 32 == 0 || y % 32 == 0;
                const bool dot = (x % 8 == 4) && (y % 8 == 4);
                c = seam ? 0xFF303438u : dot ? 0xFF8C9296u : 0xFF6C7276u;
            } else if (a == "demo_ceiling") {
                const bool edge = x % 64 < 2 || y % 64 < 2;
                c = edge ? 0xFFB0B0A8u : Mix(0xFFE8E8E0u, 0xFFD8D8D0u, float(y) / 63.0f);
            } else if (a == "demo_frame") {
                c = ((x + y) / 8) % 2 ? 0xFFE0B020u : 0xFF202020u;
            } else if (a == "demo_pipe") {
                c = x % 32 < 3 ? 0xFF303030u : Mix(0xFFC86414u, 0xFFA04C10u, float(y % 16) / 15.0f);
            } else {
                c = y < 8 ? 0xFF405060u : Mix(0xFF607080u, 0xFF506070u, float(y % 8) / 7.0f);
            }
            p[size_t(y) * 64 + size_t(x)] = c;
        }
    return p;
}

}  // namespace

const std::vector<DemoPackPiece>& DemoPackPieces() {
    static const std::vector<DemoPackPiece> pieces = {
        {"demo_wall", 1, "textures\\demo_wall"},     {"demo_floor", 1, "textures\\demo_floor"},
        {"demo_ceiling", 1, "textures\\demo_ceiling"}, {"demo_frame", 2, "textures\\demo_frame"},
        {"demo_trim", 1, "textures\\demo_trim"},   {"demo_pipe", 6, "textures\\demo_pipe"},
    };
    return pieces;
}

std::vector<uint8_t> MakeTga(int width, int height, const std::vector<uint32_t>& pixels) {
    ByteWriter w;
    w.U8(0);
    w.U8(0);
    w.U8(2);  // uncompressed true colour
    w.Zeros(5);
    w.U16(0);
    w.U16(0);
    w.U16(uint16_t(width));
    w.U16(uint16_t(height));
    w.U8(32);
    w.U8(0x28);  // 8 alpha bits, top row first
    for (int i = 0; i < width * height; ++i) w.U32(pixels[size_t(i)]);  // B, G, R, A
    return std::move(w.Bytes());
}

ZWPackSource DemoPieceSource(const DemoPackPiece& piece) {
    ZWPackSource s;
    ZWPackSourceTexture t;
    t.name = piece.texture;
    t.image = MakeTga(64, 64, PiecePixels(piece.asset));
    s.textures.push_back(t);
    const Mesh m = PieceMesh(piece.asset);
    ZWPackSourceAsset a;
    a.type = 0;
    a.vertices = m.vertices;
    a.indices = m.strip;
    std::snprintf(a.header, sizeof a.header, "%s", piece.asset);
    a.boundsMin[0] = a.boundsMin[1] = a.boundsMin[2] = 1e30f;
    a.boundsMax[0] = a.boundsMax[1] = a.boundsMax[2] = -1e30f;
    for (const ZWPackFileVertex& v : m.vertices)
        for (int k = 0; k < 3; ++k) {
            a.boundsMin[k] = std::min(a.boundsMin[k], v.position[k]);
            a.boundsMax[k] = std::max(a.boundsMax[k], v.position[k]);
        }
    ZWPackPart part = {};
    part.firstVertex = 0;
    part.vertexCount = int32_t(m.vertices.size());
    part.firstIndex = 0;
    part.indexCount = int32_t(m.strip.size());
    part.formatFlags = 0x1 | 0x2 | 0x4;
    part.colour = 0xFFFFFFFFu;
    part.shading[0] = 1.0f;
    part.textureHash[0] = HashFileName(piece.texture);
    a.parts.push_back(part);
    s.assets.push_back(a);
    return s;
}

std::string DemoPieceFileName(const DemoPackPiece& piece) {
    char variant[128], file[64];
    ZWAssetVariantName(piece.asset, piece.kind, variant, sizeof variant);
    ZWAssetPackfileName(variant, file, sizeof file);
    return file;
}
