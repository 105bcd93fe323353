#pragma once
// The link section of the checkpoint: per link record of the current area its uid, flags word,
// elapsed time (hundredths), arrivals and param2 (a rope's cut index), 20 bytes each after a count,
// little-endian. Everything physical is rebuilt from the records when they are activated again.
#include <cstdint>

// A new engine-heap block holding the section (the caller frees it with EngineHeapFree); 0 when the
// block cannot be had (the failed allocation is counted).
int WriteLinkSection(uint8_t** block, uint32_t* size);
// 1 when the block holds a section whose size matches its count.
int CheckLinkSection(const uint8_t* block, uint32_t size);
// Applies a section: 0 (and nothing changed) for a null block or a size that does not match the
// count; 1 otherwise. Records whose uid is unknown are skipped.
int ReadLinkSection(const uint8_t* block, uint32_t size);
// Registers the section with the checkpoint blob; 1.
int RegisterLinkCheckpointSection();
