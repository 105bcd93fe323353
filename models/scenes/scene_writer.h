#pragma once
// Writes scene files: the header, records with scrambled names, and the closing "END" record.
#include <cstdint>
#include <string>
#include <vector>

struct SceneRecordOptions {
    uint32_t reference = 0;
    uint32_t value = 0;
    uint32_t modelFlags = 0;
    uint16_t group = 0;
    uint16_t textureValue = 0;
    uint32_t recordFlags = 0;
    uint32_t extension = 0;  // header-extension bytes between header and payload
};

class SceneFileWriter {
public:
    explicit SceneFileWriter(uint32_t sceneFlags = 0, uint32_t headerSize = 20);
    void Add(const char* tag, const char* name, const std::vector<uint8_t>& payload,
             const SceneRecordOptions& options = {});
    // The file with its "END" record.
    std::vector<uint8_t> Finish();

private:
    std::vector<uint8_t> m_bytes;
};
