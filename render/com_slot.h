#pragma once
// Slots holding one reference on a device object.

// Releases the object in a slot and clears it; an empty slot is ignored.
template <typename T>
void ReleaseComSlot(T*& slot) {
    if (slot) slot->Release();
    slot = nullptr;
}
