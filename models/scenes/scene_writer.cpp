#include "models/scenes/scene_writer.h"

#include "app/core/byte_io.h"
#include "models/scenes/scene_files.h"

#include <cstring>

SceneFileWriter::SceneFileWriter(uint32_t sceneFlags, uint32_t headerSize) {
    if (headerSize < kSceneHeaderBytes) headerSize = kSceneHeaderBytes;  // the reader takes no shorter header
    ByteWriter w;
    w.U32(kSceneFileMagic);
    w.U32(headerSize);
    w.U32(0);
    w.U32(sceneFlags);
    w.U32(headerSize);
    if (headerSize > 20) w.Zeros(headerSize - 20);
    m_bytes = std::move(w.Bytes());
}

bool SceneFileWriter::Add(const char* tag, const char* name, const std::vector<uint8_t>& payload,
                          const SceneRecordOptions& o) {
    if (!name) name = "";
    const size_t length = std::strlen(name);
    if (!tag || std::strlen(tag) > 3 || length > 31) return false;
    for (size_t i = 1; i < length; ++i)
        if ((uint8_t(name[i]) ^ uint8_t(name[0])) & 0x80) return false;
    if (uint64_t(kSceneRecordHeaderBytes) + o.extension + payload.size() > 0xFFFFFFFFu) return false;
    ByteWriter w;
    w.U32(kSceneBlockMarker);
    char t[4] = {};
    std::strncpy(t, tag, 3);
    w.Bytes(t, 4);
    w.U32(uint32_t(kSceneRecordHeaderBytes + o.extension + payload.size()));
    w.U32(uint32_t(payload.size()));
    w.U32(o.reference);
    w.U32(0);
    w.U16(o.textureValue);
    w.U16(o.group);
    w.U32(o.recordFlags);
    char scrambled[32] = {};
    std::memcpy(scrambled, name, length);
    ScrambleSceneName(scrambled);
    w.Bytes(scrambled, 32);
    w.U32(o.value);
    w.U32(o.modelFlags);
    w.Zeros(o.extension);
    w.Bytes(payload.data(), payload.size());
    m_bytes.insert(m_bytes.end(), w.Bytes().begin(), w.Bytes().end());
    return true;
}

std::vector<uint8_t> SceneFileWriter::Finish() {
    Add("END", "", {});
    return m_bytes;
}
