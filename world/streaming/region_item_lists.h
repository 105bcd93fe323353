#pragma once
// Maintenance of the regions' item lists (the 17 buckets of every bounds item, filed by the object's key mod 17)
// and the editor's hide message over the current area's content and connected content.
#include <cstdint>

class ZWMap;

constexpr uint32_t kZWEditorHidden = 0x10000;

// Takes the object out of the first place it holds in bucket (key mod 17) of every item of the region; nothing
// for region -2, object -1 or a key of 0 or less.
void RemoveObjectFromItems(int region, ZWMap& map, int object);
// Kind 1 clears each item's word, kind 2 empties its buckets; nothing for region -1 or other kinds.
void ResetItems(ZWMap& map, int& region, int kind);
// The hide message: N1, N2, ceil(N1/32) words of content bits, ceil(N2/32) words of connected-content bits.
// A payload shorter than its counts say is refused (0) and changes nothing; 1 when applied.
int ApplyEditorHiddenFlags(ZWMap& map, int apply, const uint8_t* payload, uint32_t size);
