#pragma once
// Per-thread scratch memory for poses and other step-long buffers: a stack, released in reverse
// order of taking. Blocks it grew to are kept, so once warmed a step allocates nothing from the
// heap.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/behaviour/bhv_transform.h"

class BhvScratch {
public:
    static constexpr size_t kAlignment = 128;    // every allocation is a multiple of this, and aligned to it
    static constexpr size_t kBlockBytes = 64 * 1024;

    BhvScratch() = default;
    ~BhvScratch();
    BhvScratch(const BhvScratch&) = delete;
    BhvScratch& operator=(const BhvScratch&) = delete;

    // The calling thread's scratch.
    static BhvScratch& ForThread();

    // 48 bytes a bone, rounded up to a multiple of 128.
    static size_t PoseBytes(int32_t boneCount);

    // An allocation of at least `bytes` (rounded up to 128), uninitialised.
    void* Allocate(size_t bytes);
    // Room for a pose of boneCount transforms (uninitialised).
    BhvQsTransform* AllocatePose(int32_t boneCount) {
        return static_cast<BhvQsTransform*>(Allocate(PoseBytes(boneCount)));
    }
    // Gives back the newest allocation: 1. Any other pointer is refused with a message (0) and the
    // stack is left as it was.
    int Release(void* allocation);

    size_t BytesInUse() const { return m_inUse; }
    size_t AllocationsInUse() const { return m_stack.size(); }
    // Bytes of every block held (grows only).
    size_t BytesReserved() const;

private:
    struct Block {
        uint8_t* base = nullptr;
        size_t size = 0;
        size_t used = 0;
    };
    struct Allocation {
        void* at;
        size_t bytes;
        uint32_t block;
    };
    static Block NewBlock(size_t atLeast);

    std::vector<Block> m_blocks;
    std::vector<Allocation> m_stack;
    uint32_t m_current = 0;  // block the next allocation is cut from
    size_t m_inUse = 0;
};

// Holds a scratch pose for one scope.
class BhvScratchPose {
public:
    explicit BhvScratchPose(int32_t boneCount, BhvScratch& scratch = BhvScratch::ForThread())
        : m_scratch(scratch), m_bones(scratch.AllocatePose(boneCount)) {}
    ~BhvScratchPose() { m_scratch.Release(m_bones); }
    BhvScratchPose(const BhvScratchPose&) = delete;
    BhvScratchPose& operator=(const BhvScratchPose&) = delete;

    BhvQsTransform* Bones() const { return m_bones; }

private:
    BhvScratch& m_scratch;
    BhvQsTransform* m_bones;
};
