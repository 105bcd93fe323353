#include "editorlink/graph_trace.h"

#include <cstring>

#include "app/core/byte_io.h"
#include "app/engine_frame.h"
#include "editorlink/net_frame.h"
#include "editorlink/net_link.h"
#include "world/graphs/graph_elements.h"

namespace {
constexpr uint32_t kTraceMessage = 0x20000011u, kTraceMarker = 0xF0000001u;
constexpr size_t kTextLimit = 4096;  // the descriptions are 512 characters; a longer text is cut

size_t Padded(size_t n) { return (n + 3) & ~size_t(3); }
}  // namespace

std::vector<uint8_t> GSTraceMessage(const GSElement* from, const GSElement* to, int action, uint32_t flagsBefore,
                                    uint32_t ticks, const char* fromText, const char* toText) {
    const size_t a = fromText ? strnlen(fromText, kTextLimit) : 0, b = toText ? strnlen(toText, kTextLimit) : 0;
    std::vector<uint8_t> payload(13 * 4 + Padded(a) + Padded(b), 0);
    const uint32_t words[13] = {kTraceMarker, from ? from->uid : 0u, 0u, to ? to->uid : 0u, 0u, uint32_t(action),
                                flagsBefore, to ? to->flags : 0u, ticks, 0u, 0u, uint32_t(a), uint32_t(b)};
    for (int i = 0; i < 13; ++i) StoreLE32(payload.data() + 4 * i, words[i]);
    if (a) std::memcpy(payload.data() + 52, fromText, a);
    if (b) std::memcpy(payload.data() + 52 + Padded(a), toText, b);
    return ZWNetMakeFrame(kTraceMessage, payload.data(), uint32_t(payload.size()));
}

void GSTraceToEditor(const GSElement* from, const GSElement* to, int action, uint32_t flagsBefore,
                     const char* fromText, const char* toText) {
    if (!ZWNetEditorAttached()) return;
    const std::vector<uint8_t> m =
        GSTraceMessage(from, to, action, flagsBefore, uint32_t(EngineClockCentis), fromText, toText);
    ZWNetQueueToEditor(m.size(), int64_t(m.size()), m.data());
}
