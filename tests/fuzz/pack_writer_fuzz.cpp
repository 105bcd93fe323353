// The pack file writer: build lists and the files beside their models made from the input (model count and
// placeholders, physical representations, skeleton, numbered animations, texture bytes), written by
// WritePackFiles into a scratch asset root and read back: what the writer wrote for the PC the region packfile
// reader accepts, with the counts the lists gave.
// Input: byte 0 bits 0-1 the model count, bit 2 a mopp, bit 3 a hull, bit 4 a skeleton, bit 5 the texture file,
// bit 6 a placeholder model, bit 7 targets 3 and 5 as well; bytes 1-3 the mopp, hull and skeleton sizes, byte 4
// the animation count; the rest the texture's bytes.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/host_file.h"
#include "editorlink/assetbuild/asset_build_log.h"
#include "editorlink/assetbuild/pack_writer.h"
#include "tools/qentara-packfile/demo_packfiles.h"
#include "world/streaming/region_packfiles.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t>& ModelFile() {
    static const std::vector<uint8_t> model = [] {
        const std::vector<uint8_t> image = ZWWritePackfile(DemoPieceSource(DemoPackPieces()[0]));
        ZWPackLayout layout;
        std::string error;
        if (!ZWParsePackfile(image.data(), image.size(), layout, error)) std::abort();
        const uint32_t record = layout.assetArea + layout.recordOffsets[0];
        return std::vector<uint8_t>(image.begin() + record + 260, image.begin() + layout.assetArea + layout.trailingOffset);
    }();
    return model;
}

void Put(const std::string& root, const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path p = root + name;
    fs::create_directories(p.parent_path());
    if (!WriteHostFileAtomic(p.c_str(), bytes.data(), bytes.size())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const std::string root = FuzzScratchFolder() + "/packs/";
    fs::remove_all(root);
    SetAssetRoot(root);
    const uint8_t flags = data[0];
    const int models = flags & 3;
    ZWAssetBuildLists& lists = AssetBuildLists();
    lists.Clear();
    for (int m = 0; m < models; ++m) {
        const std::string name = "m\\crate" + std::to_string(m);
        lists.AddModel(name + ".ght", m == 0);
        Put(root, "m/crate" + std::to_string(m) + ".ngm", ModelFile());
        Put(root, "m/crate" + std::to_string(m) + ".p2m", ModelFile());
        Put(root, "m/crate" + std::to_string(m) + ".gcm", ModelFile());
    }
    if (flags & 0x40) lists.AddModel("<none>", 0);
    if (models) {
        if (flags & 4) Put(root, "m/crate0.mopp", std::vector<uint8_t>(data[1], 0x11));
        if (flags & 8) Put(root, "m/crate0.hull", std::vector<uint8_t>(data[2], 0x22));
        if (flags & 16) Put(root, "m/animation/crate0.csf", std::vector<uint8_t>(data[3], 0x33));
        for (int n = 1; n <= data[4] % 8; ++n)
            Put(root, "m/animation/crate0_00" + std::to_string(n) + "_a.bca", std::vector<uint8_t>(n * 3, uint8_t(n)));
    }
    const std::vector<uint8_t> texture(data + 5, data + size);
    const int t = lists.AddTexture("m\\textures\\crate_d.tga", 0);
    lists.AddUser(t, models ? 0 : -1);
    if (flags & 32) {
        Put(root, "m/textures/crate_d.nmp", texture);
        Put(root, "m/textures/crate_d.mip", texture);
        Put(root, "m/textures/crate_d.gmp", texture);
    }
    WritePackFiles("ab12cd34", (flags & 0x80) ? 0x29u : 1u, false);
    std::vector<char> log(kZWAssetLogSize);
    ZWAssetBuildHasString(1, log.data());

    std::vector<uint8_t> pack;
    if (ReadHostFile((root + "packFiles2/ab/ab12cd34.pcPack").c_str(), pack, 1u << 28) != 1) std::abort();
    ZWPackLayout layout;
    std::string error;
    if (!ZWParsePackfile(pack.data(), pack.size(), layout, error)) {
        std::fprintf(stderr, "pack refused: %s\n", error.c_str());
        std::abort();
    }
    if (layout.textureCount != 1 || layout.assetCount != lists.models.size()) std::abort();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.Add("crate_all", {0x3D, 10, 70, 6, 3, 1, 2, 3, 4});
    seeds.Add("crate_hull_only", {0x29, 0, 130, 0, 0, 9, 9, 9, 9});
    seeds.Add("texture_asset", {0x20, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    seeds.Add("placeholders_all_targets", {0xD2, 1, 1, 1, 1, 0});
}
