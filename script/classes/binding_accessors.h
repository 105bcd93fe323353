#pragma once
// Small accessors the script classes share: record index finders over the current area's arrays,
// a content item's asset, the first-person camera, an encoded random value and a UTF-8 decoder.
// None keeps state of its own. (Named lookups from the end are KLTArray::FindByNameReverse.)
#include <cstdint>

class ZWMap;
struct AreaTrigger;
struct ZWAsset;
struct ZWCameraRecord;
struct ZWContent;
struct ZWLight;
struct ZWParticleSystemInstance;
struct ZWSoundRecord;
struct ZWWaterSource;

// The record's index in the current area's array of its kind, by address; -1 for null, for a
// record of another array and for an address inside a record.
int FindTriggerIndex(ZWMap* map, const AreaTrigger* record);
int FindParticleSystemIndex(ZWMap* map, const ZWParticleSystemInstance* record);
int FindSourceSinkIndex(ZWMap* map, const ZWWaterSource* record);
int FindCameraIndex(ZWMap* map, const ZWCameraRecord* record);
int FindSoundIndex(ZWMap* map, const ZWSoundRecord* record);
int FindLightIndex(ZWMap* map, const ZWLight* record);

// The asset a content item uses, or null: references -1 and from 0x800000 up, and asset ids 0xFFFF
// and 0xFFFE, name none; the id selects the group's asset through its content kind list.
const ZWAsset* GetContentAsset(const ZWContent* content, ZWMap* map);

// The camera object in the first-person slot (1..64) of the map's camera table; null when none.
void* GetFirstPersonCamera(ZWMap* map);

// The largest skip progress among the current area's sequences that play, are not being skipped (skip target
// exactly 0) and carry the skip check; 0 when none does (or without a map).
float GetCutsceneSkipProgress(ZWMap* map);

// A value drawn from a range encoded in one float: v = |field|, base = fmod(v, 1000), spread =
// floor(v / 1000); base + spread * r * 0.1 with r from the shared generator.
float DrawEncodedRandom(float field);

// UTF-8 to UTF-16 units, at most byteLength of them (the caller's buffer holds that many); a stray
// continuation byte is skipped, a code point past U+FFFF keeps its low 16 bits, and a sequence cut
// short by the end of the bytes is dropped. No terminator is written.
void DecodeUtf8To16(uint16_t* out, int* outCount, const uint8_t* bytes, int byteLength);
