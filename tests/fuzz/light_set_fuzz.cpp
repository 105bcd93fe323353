// A light-set file image in memory (either byte order): the load takes it or refuses it whole.
#include <cstring>
#include <vector>

#include "render/light_set.h"
#include "render/lighting/light_set_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(data, data + size);
    LoadLightSet(image.data(), uint32_t(image.size()));
    return 0;
}

namespace {

std::vector<uint8_t> Image() {
    ResetLightSet();
    for (int i = 0; i < 3; ++i) {
        LightRecord& l = g_LightSet.records[i];
        l.InitKind(i == 0 ? kLightOmni : kLightRectangular);
        l.Enable(1);
    }
    uint32_t size = 0;
    const auto* p = static_cast<const uint8_t*>(PrepareLightSetHeader(&size));
    return std::vector<uint8_t>(p, p + size);
}

void Put(std::vector<uint8_t>& image, size_t offset, uint32_t v) { std::memcpy(&image[offset], &v, 4); }

}  // namespace

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    const std::vector<uint8_t> native = Image();
    seeds.Add("native.klf", native);
    std::vector<uint8_t> swapped = native;
    for (size_t i = 0; i + 4 <= swapped.size(); i += 4)
        std::swap(swapped[i], swapped[i + 3]), std::swap(swapped[i + 1], swapped[i + 2]);
    seeds.Add("swapped.klf", swapped);
    std::vector<uint8_t> shortHeader(100 + 256 * 240);
    std::memcpy(shortHeader.data(), native.data(), 100);
    std::memcpy(shortHeader.data() + 100, native.data() + 112, 256 * 240);
    Put(shortHeader, 16, 100);
    seeds.Add("short_header.klf", shortHeader);
    std::vector<uint8_t> shortRecords(112 + 256 * 200);
    std::memcpy(shortRecords.data(), native.data(), 112);
    Put(shortRecords, 20, 200);
    seeds.Add("short_records.klf", shortRecords);
    std::vector<uint8_t> few = native;
    Put(few, 24, 10);
    seeds.Add("count_10.klf", few);
    std::vector<uint8_t> many = native;
    Put(many, 24, 1000);
    seeds.Add("count_1000.klf", many);
    seeds.Add("truncated.klf", std::vector<uint8_t>(native.begin(), native.begin() + 5000));
}
