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
    // A header shorter than 20 bytes is written as 20.
    explicit SceneFileWriter(uint32_t sceneFlags = 0, uint32_t headerSize = 20);
    // Adds the record; false, and nothing added, when the reader could not read it back as given: a tag of more
    // than three characters, a name of more than 31 bytes or one whose scrambling loses a byte (the top bit of
    // every byte after the first must be that of the first), or a record too large for its size word.
    bool Add(const char* tag, const char* name, const std::vector<uint8_t>& payload,
             const SceneRecordOptions& options = {});
    // The file with its "END" record.
    std::vector<uint8_t> Finish();

private:
    std::vector<uint8_t> m_bytes;
};
