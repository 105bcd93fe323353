#include "platform/behaviour/bhv_scratch.h"

#include <new>

#include "app/core/console.h"

namespace {

size_t RoundUp(size_t bytes) {
    return (bytes + BhvScratch::kAlignment - 1) / BhvScratch::kAlignment * BhvScratch::kAlignment;
}

}  // namespace

BhvScratch::Block BhvScratch::NewBlock(size_t atLeast) {
    const size_t size = atLeast > kBlockBytes ? atLeast : kBlockBytes;
    return {static_cast<uint8_t*>(::operator new(size, std::align_val_t(kAlignment))), size, 0};
}

BhvScratch::~BhvScratch() {
    for (Block& b : m_blocks) ::operator delete(b.base, std::align_val_t(kAlignment));
}

BhvScratch& BhvScratch::ForThread() {
    thread_local BhvScratch scratch;
    return scratch;
}

size_t BhvScratch::PoseBytes(int32_t boneCount) {
    return RoundUp(size_t(boneCount > 0 ? boneCount : 0) * sizeof(BhvQsTransform));
}

void* BhvScratch::Allocate(size_t bytes) {
    bytes = RoundUp(bytes ? bytes : 1);
    // Blocks after the newest allocation's block are empty; allocations are cut in stack order across them.
    for (;;) {
        if (m_current == m_blocks.size()) {
            m_blocks.push_back(NewBlock(bytes));
            break;
        }
        Block& b = m_blocks[m_current];
        if (b.size - b.used >= bytes) break;
        if (b.used == 0) {  // empty but too small: replaced by one that fits
            ::operator delete(b.base, std::align_val_t(kAlignment));
            b = NewBlock(bytes > b.size * 2 ? bytes : b.size * 2);
            break;
        }
        ++m_current;
    }
    Block& b = m_blocks[m_current];
    void* at = b.base + b.used;
    b.used += bytes;
    m_stack.push_back(Allocation{at, bytes, m_current});
    m_inUse += bytes;
    return at;
}

int BhvScratch::Release(void* allocation) {
    if (m_stack.empty() || m_stack.back().at != allocation) {
        ConsolePrint("Behaviour scratch: release of %p refused, the newest allocation is %p (%zu in use)\n", allocation,
                     m_stack.empty() ? nullptr : m_stack.back().at, m_stack.size());
        DebugHook();
        return 0;
    }
    const Allocation p = m_stack.back();
    m_stack.pop_back();
    m_blocks[p.block].used -= p.bytes;
    m_inUse -= p.bytes;
    // Back to the block of the newest remaining allocation, so freed blocks are reused in order.
    m_current = m_stack.empty() ? 0 : m_stack.back().block;
    return 1;
}

size_t BhvScratch::BytesReserved() const {
    size_t total = 0;
    for (const Block& b : m_blocks) total += b.size;
    return total;
}
