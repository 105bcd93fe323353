#pragma once
// Death fields: invisible boxes on content items whose asset is marked as a death field (flag bit
// 18). A character body (key 201) that enters one dies at once. The fields follow their content
// items every sub-step and go away in the step after their removal was queued.
#include <cstdint>

class ZWMap;
struct ZWAsset;
class PhysRigidBody;

constexpr uint32_t kAssetDeathFieldFlag = 0x40000;

// Only for death-field assets; 1 when a field was made.
int CreateDeathField(int content, const ZWAsset* asset, uint32_t key);
// Queued once per key, only for a key that has a field.
void QueueDeathFieldRemoval(uint32_t key);
// The death-field phase of a sub-step (inside the writer side): skipped when the lock is busy.
void UpdateDeathFields();
// 1 while any field exists (then a removal may be queued too); no lock taken.
int DeathFieldsInWorld();
int DeathFieldCount();
int PendingDeathFieldRemovals();
PhysRigidBody* DeathFieldBody(int i);
void ClearDeathFields();
