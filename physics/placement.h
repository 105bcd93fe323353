#pragma once
// Content and light placement accessors: small setters over the map's content records and the
// lights attached to objects. They change only the records named and take no lock.
#include <cstdint>

#include "app/core/maths.h"
#include "render/light_record.h"

class ZWMap;
struct ZWContent;
struct ZWAsset;
struct ZWAssetGroup;
struct ZWParticleSystemInstance;

void SetContentPosition(ZWContent* content, const Vec4& position);
// The second argument goes into the first axis slot, the first into the second.
void SetContentOrientation(const Vec4& forward, const Vec4& up, ZWContent* content);
// Moves the content's model instance to its position and axes; nothing without a model.
void ApplyContentTransformToModel(ZWContent* content);
// The content's asset: the cached pointer, else looked up from the packed reference (group in the
// high 16 bits, 0..127; slot in the low 16) in the kind-2 list when flag bit 3 is set, else the
// kind-5 list, and cached; null for a bad reference or slot.
const ZWAsset* GetContentAssetCached(ZWMap* map, ZWContent* content);
// The asset of a slot in a group's list of a kind; null for kind 0 or less or a missing slot.
const ZWAsset* GetAssetOfKind(int kind, int slot, const ZWAssetGroup* group);
// Item i of an area's item array (area -1: the map-wide area): its first word and address; -1 and
// no address out of range.
int32_t GetAreaItem(int area, ZWMap* map, int i, void** address);

// The dynamic light an object carries: the light record itself; its id word holds the generation of the object
// it rides on.
using PlacementLight = KLLight;
constexpr uint32_t kLightFixedFlag = kLightFlagFixedColour;
constexpr uint32_t kLightOffFlag = kLightFlagOff;
constexpr uint32_t kMaxLightSlots = 1024;
// The lighting seam: the light in slot 1..1024, null when none.
using PlacementLightLookup = PlacementLight* (*)(uint32_t slot);
void SetPlacementLightLookup(PlacementLightLookup lookup);

void SetDynamicLightEnabled(PlacementLight* light, int on);
// The object's light is its slot (1..1024) and generation; a slot outside the range or holding
// another generation's light is left alone.
void SetAttachedLightEnabled(ZWParticleSystemInstance* object, int on);
void SetAttachedLightPosition(ZWParticleSystemInstance* object, const Vec4& position);
void SetAttachedLightPlacement(const Vec4& position, ZWParticleSystemInstance* object, const Vec4& direction);
