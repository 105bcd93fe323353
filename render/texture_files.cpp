#include "render/texture_files.h"

#include "app/core/data_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/engine_locks.h"
#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "platform/gfx/gfx.h"
#include "render/texture_table.h"

TexelSettingsRecord TexelSettings;
TextureSizeStats MipChainSizeStats;

namespace {

char g_alternativeDirectory[260] = {};

struct Rgba {
    uint8_t r, g, b, a;
};

bool ReadTextureFile(const std::string& path, std::vector<uint8_t>& out) {
    const int read = EngineFileReadWhole(path.c_str(), out);
    if (read == 0) ConsolePrint("texture: short read of \"%s\"\n", path.c_str());
    return read == 1;
}

bool IsPowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

uint32_t NewEntryFlags(uint32_t flags) { return flags | (KLTextureManager::PersistentMode.load() ? kTexPersistent : 0); }

// Greyscale, colour key and the black shift: no opaque entry may equal the key colour.
void PreparePalette(Rgba* palette) {
    for (int i = 0; i < 256; ++i) {
        Rgba& p = palette[i];
        if (TexelSettings.greyscale) p.r = p.g = p.b = uint8_t((p.r + p.g + p.b) / 3);
        if (p.r > 251 && p.g <= 3 && p.b > 251) p = {0, 0, 0, 0};
        else if (p.r == 0 && p.g == 0 && p.b == 0 && p.a != 0) p.b = 1;
    }
}

bool AnyAlpha(const Rgba* palette, const uint8_t* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (palette[pixels[i]].a != 255) return true;
    return false;
}

int32_t AlphaClass(const Rgba* palette, const uint8_t* pixels, size_t count) {
    bool transparent = false, translucent = false;
    for (size_t i = 0; i < count; ++i) {
        const Rgba& p = palette[pixels[i]];
        if (p.r > 251 && p.g <= 3 && p.b > 251) transparent = true;
        else if (p.a < 5) transparent = true;
        else if (p.a >= 6 && p.a <= 251) translucent = true;
    }
    return translucent ? 3 : (transparent ? 2 : 1);
}

uint32_t SixteenBitFormat(int32_t alphaClass) {
    return TexelSettings.alphaClassFormat[std::clamp(alphaClass, 1, 3) - 1];
}

void WriteTexel(uint8_t* dst, uint32_t format, Rgba c) {
    switch (format) {
    case kGfxFmtR5G6B5: {
        uint16_t v = uint16_t(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
        dst[0] = uint8_t(v); dst[1] = uint8_t(v >> 8);
        break;
    }
    case kGfxFmtA1R5G5B5: {
        uint16_t v = uint16_t(((c.a >> 7) << 15) | ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
        dst[0] = uint8_t(v); dst[1] = uint8_t(v >> 8);
        break;
    }
    case kGfxFmtA4R4G4B4: {
        uint16_t v = uint16_t(((c.a >> 4) << 12) | ((c.r >> 4) << 8) | ((c.g >> 4) << 4) | (c.b >> 4));
        dst[0] = uint8_t(v); dst[1] = uint8_t(v >> 8);
        break;
    }
    default:
        dst[0] = c.b; dst[1] = c.g; dst[2] = c.r; dst[3] = c.a;
        break;
    }
}

int8_t SignedDifference(int32_t a, int32_t b) { return int8_t(std::clamp(a - b, -128, 127)); }

// Fills one level of a texture under the device-data lock; false when the level cannot be locked.
template <class Fill>
bool FillLevel(VLTexture* texture, uint32_t level, Fill fill) {
    ScopedLock lock(DeviceDataLock);
    GfxLockedRect rect;
    if (texture->LockRect(level, &rect, 0) != kGfxOk) return false;
    fill(static_cast<uint8_t*>(rect.bits), uint32_t(rect.pitch));
    texture->UnlockRect(level);
    return true;
}

// A ".p32" image in memory into a new entry; 0 when refused.
int32_t ReadP32Image(const std::vector<uint8_t>& file, const char* keyName, uint32_t flags, const char* what) {
    ByteReader reader(file.data(), file.size());
    uint16_t width = 0, height = 0;
    reader.Skip(4);
    reader.U16(width);
    reader.U16(height);
    if (reader.Failed() || file.size() < kP32PixelOffset) {
        ConsolePrint("texture: \"%s\" is too short for a paletted image\n", what);
        return 0;
    }
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) {
        ConsolePrint("texture: \"%s\" is %u x %u, not a power of two\n", what, width, height);
        return 0;
    }
    const size_t count = size_t(width) * height;
    if (file.size() - kP32PixelOffset < count) {
        ConsolePrint("texture: \"%s\" holds fewer pixels than %u x %u\n", what, width, height);
        return 0;
    }
    Rgba palette[256];
    reader.Seek(kP32PaletteOffset);
    for (Rgba& p : palette) {
        reader.U8(p.r); reader.U8(p.g); reader.U8(p.b); reader.U8(p.a);
    }
    reader.Seek(kP32PixelOffset);
    const uint8_t* pixels = reader.Take(count);
    if (!pixels) return 0;

    const bool normal = (flags & kTexNormalMap) != 0;
    uint32_t format;
    if (TexelSettings.texelSize == 2) format = SixteenBitFormat(AlphaClass(palette, pixels, count));
    else format = normal ? kGfxFmtV8U8 : kGfxFmtA8R8G8B8;
    const uint32_t levels = (flags & kTexFullMipChain) ? GfxFullMipCount(width, height) : 1;

    int32_t handle = KLTextureManager::AllocateEntry();
    if (!handle) return 0;
    VLTexture* texture = nullptr;
    if (VLCreateManagedTexture(width, height, levels, format, &texture) != kGfxOk) {
        KLTextureManager::FreeEntry(handle);
        return 0;
    }
    KLTextureManager::SetKey(handle, HashFileName(keyName));
    KLTextureEntry& e = *KLTextureManager::GetEntry(handle);
    e.groupTag = KLTextureManager::GroupTag.load();
    e.flags = NewEntryFlags(flags);
    e.width = width;
    e.height = height;
    e.levels = levels;
    e.texture = texture;

    PreparePalette(palette);
    if (AnyAlpha(palette, pixels, count)) e.flags |= kTexHasAlpha;
    const uint32_t bytes = GetFormatBitsPerPixel(format) / 8;
    for (uint32_t level = 0; level < levels; ++level) {
        const uint32_t lw = GfxMipSize(width, level), lh = GfxMipSize(height, level);
        const uint32_t bw = width / lw, bh = height / lh;  // the level-0 block of one texel
        FillLevel(texture, level, [&](uint8_t* bits, uint32_t pitch) {
            for (uint32_t y = 0; y < lh; ++y) {
                for (uint32_t x = 0; x < lw; ++x) {
                    uint8_t* dst = bits + size_t(y) * pitch + size_t(x) * bytes;
                    if (normal && format == kGfxFmtV8U8) {
                        // Heights at this level's spacing, wrapping at the edges.
                        auto h = [&](uint32_t px, uint32_t py) {
                            return int32_t(palette[pixels[size_t((py % lh) * bh) * width + (px % lw) * bw]].r);
                        };
                        dst[0] = uint8_t(SignedDifference(h(x + lw - 1, y), h(x + 1, y)));
                        dst[1] = uint8_t(SignedDifference(h(x, y + lh - 1), h(x, y + 1)));
                        continue;
                    }
                    uint32_t sum[4] = {};
                    for (uint32_t by = 0; by < bh; ++by)
                        for (uint32_t bx = 0; bx < bw; ++bx) {
                            const Rgba& p = palette[pixels[size_t(y * bh + by) * width + x * bw + bx]];
                            sum[0] += p.r; sum[1] += p.g; sum[2] += p.b; sum[3] += p.a;
                        }
                    const uint32_t n = bw * bh;
                    WriteTexel(dst, format, Rgba{uint8_t(sum[0] / n), uint8_t(sum[1] / n), uint8_t(sum[2] / n),
                                                 uint8_t(sum[3] / n)});
                }
            }
        });
    }
    return handle;
}

int32_t ReadP32File(const std::string& path, const char* keyName, uint32_t flags) {
    std::vector<uint8_t> file;
    if (!ReadTextureFile(path, file)) return 0;
    return ReadP32Image(file, keyName, flags, path.c_str());
}

// One level of a mip-chain image.
struct ChainLevel {
    uint32_t width = 0, height = 0;
    const uint8_t* pixels = nullptr;
    Rgba palette[256];
};

// A block-compressed target: level 0 expanded to 32 bits goes through the device's surface loader into a DXT1
// texture, whose other levels the device filters from it. The device texture is made at once for that.
bool BuildCompressedLevels(KLTextureEntry& e, const ChainLevel& top, uint32_t levelCount) {
    std::vector<uint8_t> scratch(size_t(top.width) * top.height * 4);
    for (size_t i = 0; i < size_t(top.width) * top.height; ++i)
        WriteTexel(scratch.data() + i * 4, kGfxFmtA8R8G8B8, top.palette[top.pixels[i]]);
    VLTexture* texture = nullptr;
    if (VLCreateManagedTexture(top.width, top.height, levelCount, kGfxFmtDXT1, &texture) != kGfxOk) return false;
    GfxResult r;
    {
        ScopedLock lock(DeviceDataLock);
        GfxSurface* surface = nullptr;
        r = texture->GetSurfaceLevel(0, &surface);
        if (r == kGfxOk) {
            GfxRect rect;
            rect.right = int32_t(top.width);
            rect.bottom = int32_t(top.height);
            r = D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, scratch.data(), kGfxFmtA8R8G8B8, top.width * 4,
                                          nullptr, &rect, kGfxDefault, 0);
            surface->Release();
        }
        if (r == kGfxOk && levelCount > 1) r = D3DXFilterTexture(texture->GetDeviceTexture(), nullptr, 0, kGfxDefault);
    }
    if (r != kGfxOk) {
        ConsolePrint("texture: a %u x %u block-compressed texture could not be made (%08x)\n", top.width, top.height,
                     uint32_t(r));
        texture->Release();
        return false;
    }
    e.texture = texture;
    e.levels = levelCount;
    return true;
}

// Builds a texture from pre-built levels (palettes in blue, green, red, alpha order); 0 when refused.
int32_t BuildLevels(int32_t handle, std::vector<ChainLevel>& levels, bool normal, uint32_t format) {
    while (levels.size() > 1 && uint64_t(levels[0].width) * levels[0].height > 1048576) levels.erase(levels.begin());
    // Each kept level must be the mip size of the first, or it would not fit the texture's level.
    const uint32_t w0 = levels[0].width, h0 = levels[0].height;
    size_t kept = 0;
    while (kept < levels.size() && levels[kept].width == GfxMipSize(w0, uint32_t(kept)) &&
           levels[kept].height == GfxMipSize(h0, uint32_t(kept)))
        ++kept;
    if (kept == 0) return 0;
    if (kept < levels.size()) {
        ConsolePrint("texture: mip chain level %zu is not half of the level above; later levels dropped\n", kept);
        levels.resize(kept);
    }
    KLTextureEntry& e = *KLTextureManager::GetEntry(handle);
    e.width = uint16_t(w0);
    e.height = uint16_t(h0);
    const size_t count0 = size_t(w0) * h0;
    if (!normal) {
        for (ChainLevel& l : levels) PreparePalette(l.palette);
        if (count0 <= 256) format = kGfxFmtA8R8G8B8;
        if (TexelSettings.texelSize == 2) format = SixteenBitFormat(AlphaClass(levels[0].palette, levels[0].pixels, count0));
        if (AnyAlpha(levels[0].palette, levels[0].pixels, count0)) e.flags |= kTexHasAlpha;
        if (GfxIsCompressedFormat(format)) return BuildCompressedLevels(e, levels[0], uint32_t(levels.size())) ? handle : 0;
    }
    VLTexture* texture = nullptr;
    if (VLCreateManagedTexture(w0, h0, uint32_t(levels.size()), format, &texture) != kGfxOk) return 0;
    e.texture = texture;
    e.levels = uint32_t(levels.size());
    const uint32_t bytes = GetFormatBitsPerPixel(format) / 8;
    for (uint32_t li = 0; li < levels.size(); ++li) {
        const ChainLevel& l = levels[li];
        FillLevel(texture, li, [&](uint8_t* bits, uint32_t pitch) {
            for (uint32_t y = 0; y < l.height; ++y) {
                uint8_t* row = bits + size_t(y) * pitch;
                if (normal) {
                    memcpy(row, l.pixels + size_t(y) * l.width * 2, size_t(l.width) * 2);
                    continue;
                }
                for (uint32_t x = 0; x < l.width; ++x) {
                    const Rgba& p = l.palette[l.pixels[size_t(y) * l.width + x]];
                    WriteTexel(row + size_t(x) * bytes, format, p);
                }
            }
        });
    }
    return handle;
}

std::string ReplaceExtension(const std::string& path, const char* ext) {
    size_t dot = path.rfind('.');
    size_t slash = path.find_last_of("\\/");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ext;
    return path.substr(0, dot) + ext;
}

// The ".p32" pair: the mip-chain sibling first, then the ".p32" file itself.
int32_t LoadP32Pair(const std::string& path, const char* name, uint32_t flags, bool* found) {
    *found = false;
    if (path.size() >= 3) {
        std::string sibling = path.substr(0, path.size() - 3) + "mmp";
        int32_t h = KLTextureManager::LoadMipChainFile(sibling.c_str(), name, flags);
        if (h) {
            *found = true;
            return h;
        }
    }
    if (!EngineFileExists(path.c_str())) return 0;
    *found = true;
    return ReadP32File(path, name, flags);
}

std::string Format2(const char* fmt, const char* a, const char* b) {
    char buf[1024];
    snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

}  // namespace

bool IsSafeTextureName(const char* name) {
    if (!name) return false;
    const char* reason = nullptr;
    if (IsSafeDataName(name, &reason) || !*name) return true;
    ConsolePrint("texture: the name \"%s\" is refused: it holds %s\n", name, reason);
    return false;
}

std::string ShortTextureName(const char* name) {
    std::string n = name ? name : "";
    size_t slash = n.rfind('\\');
    std::string folder = slash == std::string::npos ? "" : n.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? n : n.substr(slash + 1);
    while (file.size() < 5) file += 'X';
    return "textures\\" + folder + file + "000.p32";
}

int32_t PaletteAlphaClass(const uint8_t* palette, const uint8_t* pixels, size_t pixelCount) {
    Rgba p[256];
    for (int i = 0; i < 256; ++i) p[i] = {palette[i * 4], palette[i * 4 + 1], palette[i * 4 + 2], palette[i * 4 + 3]};
    return AlphaClass(p, pixels, pixelCount);
}

void KLTextureManager::SetAlternativeDirectory(const char* directory) {
    snprintf(g_alternativeDirectory, sizeof g_alternativeDirectory, "%s", directory ? directory : "");
}

int32_t KLTextureManager::LoadTexture(const char* name, const char* baseDirectory, uint32_t flags) {
    ScopedLock lock(LoadLock);
    if (!name || !name[0]) return 0;
    if (!IsSafeTextureName(name)) return 0;
    const char* base = baseDirectory ? baseDirectory : "models\\room1";
    if (int32_t loaded = FindSameKindAndAddRef(HashFileName(name), flags)) return loaded;
    if (SceneTextureSuppress.load()) return 0;

    int32_t h;
    if ((h = LoadTextureFile(Format2("%s\\textures\\%s.tga", base, name).c_str(), name, flags))) return h;
    if ((h = LoadTextureFile(Format2("%s%s.tga", "", name).c_str(), name, flags))) return h;
    bool found = false;
    auto pair = [&](const std::string& path) {
        int32_t r = LoadP32Pair(path, name, flags, &found);
        return r;
    };
    h = pair(Format2("%s\\textures\\%s.p32", base, name));
    if (h || found) return h;
    h = pair(name);
    if (h || found) return h;
    if (g_alternativeDirectory[0]) {
        h = pair(Format2("%s\\%s.p32", g_alternativeDirectory, name));
        if (h || found) return h;
    }
    h = pair(Format2("%s%s.p32", "", name));
    if (h || found) return h;
    // The plain file alone; unlike a pair, a file that is refused lets the search go on to the short form.
    std::string plain = Format2("textures\\%s%s.p32", name, "");
    if (EngineFileExists(plain.c_str()) && (h = ReadP32File(plain, name, flags))) return h;
    h = pair(ShortTextureName(name));
    if (h || found) return h;
    // A name given with another format's extension (maps name ".dds" files): the ".p32" of the same name.
    const std::string own = ReplaceExtension(name, ".p32");
    if (own != Format2("%s%s.p32", name, "")) h = pair(own);
    return h;
}

int32_t KLTextureManager::LoadTextureFile(const char* path, const char* keyName, uint32_t flags) {
    if (!path) return 0;
    for (const char* ext : {".nmp", ".tga"}) {
        std::string p = ReplaceExtension(path, ext);
        if (!EngineFileExists(p.c_str())) continue;
        std::vector<uint8_t> file;
        if (!ReadTextureFile(p, file)) return 0;
        return LoadContainerTexture(uint32_t(file.size()), file.data(), keyName, flags);
    }
    return 0;
}

int32_t KLTextureManager::LoadMipChainFile(const char* path, const char* keyName, uint32_t flags) {
    if (!path || !EngineFileExists(path)) return 0;
    std::vector<uint8_t> file;
    if (!ReadTextureFile(path, file) || file.size() < 2) return 0;
    file[0] = uint8_t(kMipChainMagic & 0xFF);
    file[1] = uint8_t(kMipChainMagic >> 8);
    return LoadMipChain(flags, file.data(), uint32_t(file.size()), keyName, (flags & kTexNormalMap) ? 2 : 0);
}

int32_t KLTextureManager::LoadMipChain(uint32_t flags, const void* image, uint32_t size, const char* keyName,
                                       uint32_t kind) {
    if (!image) return 0;
    const bool normal = kind == 2;
    const uint32_t pixelBytes = normal ? 2 : 1;
    ByteReader reader(image, size);
    uint16_t magic = 0, levelCount = 0;
    reader.U16(magic);
    reader.U16(levelCount);
    reader.Skip(4);
    if (reader.Failed() || levelCount == 0 || levelCount > 16) {
        ConsolePrint("texture: mip chain \"%s\" has no usable level count\n", keyName ? keyName : "");
        return 0;
    }
    std::vector<ChainLevel> levels(levelCount);
    const Rgba* lastPalette = nullptr;
    for (ChainLevel& l : levels) {
        uint16_t paletteCount = 0;
        reader.Skip(2);
        reader.U16(paletteCount);
        reader.U32(l.width);
        reader.U32(l.height);
        if (reader.Failed() || (paletteCount != 0 && paletteCount != 256) || l.width == 0 || l.height == 0 ||
            l.width > 8192 || l.height > 8192) {
            ConsolePrint("texture: mip chain \"%s\" has a damaged level header\n", keyName ? keyName : "");
            return 0;
        }
        if (paletteCount == 256) {
            for (Rgba& p : l.palette) {
                reader.U8(p.b); reader.U8(p.g); reader.U8(p.r); reader.U8(p.a);
            }
            lastPalette = l.palette;
        } else if (lastPalette) {
            memcpy(l.palette, lastPalette, sizeof l.palette);
        } else if (!normal) {
            ConsolePrint("texture: mip chain \"%s\" starts without a palette\n", keyName ? keyName : "");
            return 0;
        }
        l.pixels = reader.Take(size_t(l.width) * l.height * pixelBytes);
        if (!l.pixels) {
            ConsolePrint("texture: mip chain \"%s\" ends inside a level\n", keyName ? keyName : "");
            return 0;
        }
    }
    uint32_t format = kGfxFmtA8R8G8B8;
    if (TexelSettings.reducedMipFormat) format = TexelSettings.reducedFormat;
    if (normal) format = kGfxFmtV8U8;
    if (kind == 3) format = kGfxFmtA8R8G8B8;
    const uint64_t bytes = uint64_t(levels[0].width) * levels[0].height * GetFormatBitsPerPixel(format) / 8 * 4 / 3;
    if (TexelSettings.textureMemoryLimit && TexelSettings.textureMemoryLimit < bytes) return 0;
    const uint32_t edge = std::max(levels[0].width, levels[0].height);
    MipChainSizeStats.counts[edge > 512 ? 0 : edge == 512 ? 1 : edge >= 256 ? 2 : edge >= 128 ? 3 : edge >= 64 ? 4 : 5]++;
    if (levels[0].width >= 512 || levels[0].height >= 512) {
        while (levels.size() > 1 && (levels[0].width > 512 || levels[0].height > 512)) levels.erase(levels.begin());
    }
    int32_t handle = AllocateEntry();
    if (!handle) return 0;
    SetKey(handle, HashFileName(keyName ? keyName : ""));
    KLTextureEntry& e = *GetEntry(handle);
    e.groupTag = GroupTag.load();
    e.flags = NewEntryFlags(flags);
    if (!BuildLevels(handle, levels, normal, format)) {
        FreeEntry(handle);
        return 0;
    }
    return handle;
}

int32_t KLTextureManager::RegisterPalettedImage(uint32_t flags, const void* image, uint32_t size, const char* name,
                                                uint32_t kind) {
    if (!image) return 0;
    const uint32_t key = HashFileName(name ? name : "");
    if (int32_t source = FindByKeyAndAddRef(key)) {
        int32_t handle = AllocateEntry();
        if (!handle) {
            Release(source);
            return 0;
        }
        KLTextureEntry& s = *GetEntry(source);
        KLTextureEntry& e = *GetEntry(handle);
        SetKey(handle, s.key);
        e.groupTag = s.groupTag; e.flags = s.flags | kTexShared; e.user = s.user;
        e.width = s.width; e.height = s.height; e.reserved = s.reserved; e.levels = s.levels;
        e.texture = s.texture; e.animation = s.animation; e.source = source;
        return handle;
    }
    ByteReader reader(image, size);
    uint16_t width = 0, height = 0;
    reader.Skip(4);
    reader.U16(width);
    reader.U16(height);
    if (reader.Failed() || size < kP32PixelOffset || width == 0 || height == 0 ||
        size - kP32PixelOffset < size_t(width) * height) {
        ConsolePrint("texture: paletted image \"%s\" is damaged\n", name ? name : "");
        return 0;
    }
    std::vector<ChainLevel> levels(1);
    levels[0].width = width;
    levels[0].height = height;
    reader.Seek(kP32PaletteOffset);
    for (Rgba& p : levels[0].palette) {
        reader.U8(p.r); reader.U8(p.g); reader.U8(p.b); reader.U8(p.a);
    }
    reader.Seek(kP32PixelOffset);
    levels[0].pixels = reader.Take(size_t(width) * height);
    uint32_t format = kGfxFmtA8R8G8B8;
    if (kind != 3 && TexelSettings.reducedMipFormat) format = TexelSettings.reducedFormat;
    const bool normal = kind == 1;
    if (normal) format = kGfxFmtV8U8;
    int32_t handle = AllocateEntry();
    if (!handle) return 0;
    SetKey(handle, key);
    KLTextureEntry& e = *GetEntry(handle);
    e.groupTag = GroupTag.load();
    e.flags = NewEntryFlags(flags);
    if (normal) {
        // One-byte heights become the two-byte pairs the builder copies.
        ConsolePrint("texture: paletted normal map \"%s\" is not supported\n", name ? name : "");
        FreeEntry(handle);
        return 0;
    }
    if (!BuildLevels(handle, levels, false, format)) {
        FreeEntry(handle);
        return 0;
    }
    return handle;
}

namespace {

struct ContainerHeader {
    uint8_t flags = 0;
    uint32_t kind = 0, fourCC = 0, alpha = 0;
};

// True when the image starts with a whole container header.
bool ReadContainerHeader(const void* image, uint32_t size, ContainerHeader* out) {
    ByteReader reader(image, size);
    uint32_t magic = 0, headerSize = 0;
    reader.U32(magic);
    reader.Skip(4);
    reader.U32(headerSize);
    if (reader.Failed() || magic != kTextureContainerMagic || headerSize != kTextureContainerHeaderSize) return false;
    reader.Skip(4);
    reader.U8(out->flags);
    reader.Seek(20);
    reader.U32(out->kind);
    reader.U32(out->fourCC);
    reader.U32(out->alpha);
    return !reader.Failed();
}

// The texture of an image file in memory and its level-0 description; null when the loader refuses it.
VLTexture* TextureFromImage(const uint8_t* data, uint32_t size, GfxSurfaceDesc* desc, const char* name) {
    VLTexture* texture = nullptr;
    if (size == 0 || VLCreateTextureFromFileInMemory(size, data, &texture) != kGfxOk || !texture) {
        ConsolePrint("texture: \"%s\" is not an image the loader reads\n", name ? name : "");
        return nullptr;
    }
    if (texture->GetLevelDesc(desc) != kGfxOk) {
        texture->Release();
        return nullptr;
    }
    return texture;
}

// A table entry holding a texture made from an image file; the texture is released when the table is full.
int32_t AddImageEntry(VLTexture* texture, const GfxSurfaceDesc& desc, const char* name, uint32_t flags) {
    int32_t handle = KLTextureManager::AllocateEntry();
    if (!handle) {
        texture->Release();
        return 0;
    }
    KLTextureManager::SetKey(handle, HashFileName(name ? name : ""));
    KLTextureEntry& e = *KLTextureManager::GetEntry(handle);
    e.groupTag = KLTextureManager::GroupTag.load();
    e.flags = flags;
    e.width = uint16_t(desc.width);
    e.height = uint16_t(desc.height);
    e.texture = texture;
    return handle;
}

}  // namespace

int32_t KLTextureManager::LoadContainerTexture(uint32_t size, const void* image, const char* keyName, uint32_t flags) {
    if (!image) return 0;
    const uint8_t* data = static_cast<const uint8_t*>(image);
    ContainerHeader header;
    if (ReadContainerHeader(image, size, &header)) {
        if ((header.flags & 0x10) && header.alpha == 0) flags |= kTexOneBitAlpha;
        if (header.alpha >= 250) flags &= ~kTexHasAlpha;
        else flags |= kTexHasAlpha;
        if (header.kind == 2) flags |= header.fourCC == kGfxFmtDXT5 ? (kTexDxt5 | kTexBlockCompressed) : kTexBlockCompressed;
        data += kTextureContainerHeaderSize;
        size -= kTextureContainerHeaderSize;
    } else if (size >= 4 && ByteReader(image, size).Size() >= 4) {
        uint32_t magic = 0;
        ByteReader r(image, size);
        r.U32(magic);
        if (magic == kTextureContainerMagic) {
            ConsolePrint("texture: \"%s\" has a damaged container header\n", keyName ? keyName : "");
            return 0;
        }
    }
    GfxSurfaceDesc desc;
    VLTexture* texture = TextureFromImage(data, size, &desc, keyName);
    if (!texture) return 0;
    return AddImageEntry(texture, desc, keyName, NewEntryFlags(flags));
}

int32_t KLTextureManager::CreateTextureFromImage(uint32_t flags, const void* image, uint32_t size, const char* name,
                                                 uint32_t /*mipMode*/) {
    if (!image) return 0;
    GfxSurfaceDesc desc;
    VLTexture* texture = TextureFromImage(static_cast<const uint8_t*>(image), size, &desc, name);
    return texture ? AddImageEntry(texture, desc, name, NewEntryFlags(flags)) : 0;
}

int32_t KLTextureManager::CreateCubeTextureFromImage(uint32_t flags, const void* image, uint32_t size,
                                                     const char* name, uint32_t /*mipMode*/) {
    VLCubeTexture* cube = nullptr;
    if (!image || size == 0 || VLCreateCubeTextureFromFileInMemory(image, size, &cube) != kGfxOk || !cube) {
        ConsolePrint("texture: \"%s\" is not a cube image the loader reads\n", name ? name : "");
        return 0;
    }
    int32_t handle = AllocateEntry();
    if (!handle) {
        cube->Release();
        return 0;
    }
    SetKey(handle, HashFileName(name ? name : ""));
    KLTextureEntry& e = *GetEntry(handle);
    e.groupTag = GroupTag.load();
    e.flags = NewEntryFlags(flags);
    e.width = e.height = uint16_t(cube->GetEdge());
    e.levels = cube->GetLevels();
    e.texture = cube;
    return handle;
}

int32_t KLTextureManager::RegisterContainerImage(const void* image, uint32_t size, const char* name) {
    ContainerHeader header;
    if (!image || !ReadContainerHeader(image, size, &header)) return 0;
    uint32_t flags = kTexContainerImage | (PersistentMode.load() ? kTexPersistent : 0);
    if (header.alpha < 255) flags |= kTexHasAlpha;
    if ((header.flags & 0x10) && header.alpha == 0) flags |= kTexOneBitAlpha;
    GfxSurfaceDesc desc;
    VLTexture* texture = TextureFromImage(static_cast<const uint8_t*>(image) + kTextureContainerHeaderSize,
                                          size - kTextureContainerHeaderSize, &desc, name);
    if (!texture) return 0;
    int32_t handle = AddImageEntry(texture, desc, name, flags);
    if (handle) GetEntry(handle)->levels = texture->GetLevels();
    return handle;
}
