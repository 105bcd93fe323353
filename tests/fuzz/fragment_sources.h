#pragma once
// The shader texts the fragment, HLSL and shader-blob targets start from: the include texts of data/fragments, the
// fragment files the build compiled from it with qentara-frag, and the HLSL the generator writes from each.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render/shader/fragments.h"
#include "render/shader/hlsl_generator.h"
#include "tests/fuzz/fuzz_support.h"

inline std::string FragmentInclude(const char* name) {
    std::ifstream in(std::string(QENTARA_SOURCE_DIR) + "/data/fragments/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Name (without ".frg") and bytes of every built fragment file, in name order.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> BuiltFragments() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    for (const auto& e : std::filesystem::directory_iterator(QENTARA_FRAGMENTS_DIR))
        if (e.path().extension() == ".frg") out.emplace_back(e.path().stem().string(), FuzzReadFile(e.path().string()));
    std::sort(out.begin(), out.end());
    if (out.empty()) std::abort();
    return out;
}

struct GeneratedShader {
    std::string name, vertex, pixel;
};

// The vertex and pixel HLSL of each built fragment on its own.
inline std::vector<GeneratedShader> GeneratedShaders() {
    const std::string vertexInclude = FragmentInclude("vertex_fragments_h.fx"), pixelInclude = FragmentInclude("pixel_fragments_h.fx");
    std::vector<GeneratedShader> out;
    for (const auto& [name, bytes] : BuiltFragments()) {
        KLShaderFragment fragment;
        ByteReader cursor(bytes.data(), bytes.size());
        if (!fragment.Parse(name.c_str(), cursor, 1)) std::abort();
        std::unique_ptr<KLShaderSourceGenerator> generator(new KLShaderSourceGenerator);
        generator->AddDefine("_NumOmniLights", 2);
        generator->AddFragment(&fragment);
        GeneratedShader s{name, generator->GenerateVertex(vertexInclude.c_str()), ""};
        s.pixel = generator->GeneratePixel(pixelInclude.c_str());
        out.push_back(std::move(s));
    }
    return out;
}
