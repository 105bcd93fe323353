#pragma once
// Traced graph activations to the attached editor: message 0x20000011 with both elements' descriptions.
#include <cstdint>
#include <vector>

struct GSElement;

// The message: marker 0xF0000001, source uid, 0, target uid, 0, action (1 activates, -1 deactivates),
// the target's flags before and after, the game time in ticks, 0, 0, both text lengths, then both
// texts, each padded with zeros to a multiple of 4 bytes.
std::vector<uint8_t> GSTraceMessage(const GSElement* from, const GSElement* to, int action, uint32_t flagsBefore,
                                    uint32_t ticks, const char* fromText, const char* toText);
// Queues that message for the editor (nothing without one).
void GSTraceToEditor(const GSElement* from, const GSElement* to, int action, uint32_t flagsBefore,
                     const char* fromText, const char* toText);
