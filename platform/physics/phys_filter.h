#pragma once
// The 32-layer group filter. A collision filter info word holds the layer in bits 0-4, the
// sub-system id in bits 5-9, the sub-system id it does not collide with in bits 10-14 and the
// system group in bits 16-31. Two bodies of the same non-zero system group do not collide when
// either one's sub-system id is the other's don't-collide-with id (so the parts of one ragdoll,
// all zero ids, never meet); every other pair is decided by its two layers.
#include <atomic>
#include <cstdint>

constexpr int kPhysLayerCount = 32;

class PhysGroupFilter {
public:
    // Every pair of layers starts enabled; reference count 1.
    PhysGroupFilter();
    PhysGroupFilter(const PhysGroupFilter&) = delete;
    PhysGroupFilter& operator=(const PhysGroupFilter&) = delete;

    int AddRef();
    // Deletes the filter at 0.
    int Release();

    // Symmetric edits; layers outside 0..31 are ignored.
    void EnableCollisionsBetween(int a, int b);
    void DisableCollisionsBetween(int a, int b);
    // Every layer whose bit is set in a against every layer whose bit is set in b.
    void EnableCollisionsUsingBitfield(uint32_t a, uint32_t b);
    void DisableCollisionsUsingBitfield(uint32_t a, uint32_t b);

    bool IsLayerPairEnabled(int a, int b) const;
    // Bit b set when layer a meets layer b; 0 for a bad layer.
    uint32_t LayerMask(int layer) const;
    bool IsCollisionEnabled(uint32_t infoA, uint32_t infoB) const;

    static uint32_t CalcFilterInfo(int layer, int systemGroup = 0, int subSystemId = 0, int dontCollideWith = 0);
    static int LayerOf(uint32_t info) { return int(info & 31u); }

private:
    ~PhysGroupFilter() = default;
    uint32_t m_masks[kPhysLayerCount];
    std::atomic<int32_t> m_refs{1};
};
