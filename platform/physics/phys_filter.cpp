#include "platform/physics/phys_filter.h"

PhysGroupFilter::PhysGroupFilter() {
    for (uint32_t& m : m_masks) m = 0xFFFFFFFFu;
}

int PhysGroupFilter::AddRef() { return m_refs.fetch_add(1) + 1; }

int PhysGroupFilter::Release() {
    int n = m_refs.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
}

void PhysGroupFilter::EnableCollisionsBetween(int a, int b) {
    if (a < 0 || a >= kPhysLayerCount || b < 0 || b >= kPhysLayerCount) return;
    m_masks[a] |= 1u << b;
    m_masks[b] |= 1u << a;
}

void PhysGroupFilter::DisableCollisionsBetween(int a, int b) {
    if (a < 0 || a >= kPhysLayerCount || b < 0 || b >= kPhysLayerCount) return;
    m_masks[a] &= ~(1u << b);
    m_masks[b] &= ~(1u << a);
}

void PhysGroupFilter::EnableCollisionsUsingBitfield(uint32_t a, uint32_t b) {
    for (int i = 0; i < kPhysLayerCount; ++i) {
        if (a & (1u << i)) m_masks[i] |= b;
        if (b & (1u << i)) m_masks[i] |= a;
    }
}

void PhysGroupFilter::DisableCollisionsUsingBitfield(uint32_t a, uint32_t b) {
    for (int i = 0; i < kPhysLayerCount; ++i) {
        if (a & (1u << i)) m_masks[i] &= ~b;
        if (b & (1u << i)) m_masks[i] &= ~a;
    }
}

bool PhysGroupFilter::IsLayerPairEnabled(int a, int b) const {
    if (a < 0 || a >= kPhysLayerCount || b < 0 || b >= kPhysLayerCount) return false;
    return (m_masks[a] >> b) & 1u;
}

uint32_t PhysGroupFilter::LayerMask(int layer) const {
    return layer >= 0 && layer < kPhysLayerCount ? m_masks[layer] : 0u;
}

bool PhysGroupFilter::IsCollisionEnabled(uint32_t a, uint32_t b) const {
    uint32_t groupA = a >> 16, groupB = b >> 16;
    if (groupA != 0 && groupA == groupB) {
        uint32_t idA = (a >> 5) & 31u, idB = (b >> 5) & 31u;
        uint32_t notA = (a >> 10) & 31u, notB = (b >> 10) & 31u;
        if (idA == notB || idB == notA) return false;
    }
    return (m_masks[a & 31u] >> (b & 31u)) & 1u;
}

uint32_t PhysGroupFilter::CalcFilterInfo(int layer, int systemGroup, int subSystemId, int dontCollideWith) {
    return (uint32_t(layer) & 31u) | ((uint32_t(subSystemId) & 31u) << 5) | ((uint32_t(dontCollideWith) & 31u) << 10) |
           (uint32_t(systemGroup) << 16);
}
