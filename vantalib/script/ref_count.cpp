#include "vantalib/script/ref_count.h"

#include "vantalib/script/player_containers.h"

namespace vantalib {

namespace {

constexpr int kMaxNestedDeletes = 32;
int g_deleteDepth = 0;

CArray<CRefCount*>& PutOff() {
    static auto* list = new CArray<CRefCount*>;
    return *list;
}

}  // namespace

void DestroyCounted(CRefCount* object) {
    if (g_deleteDepth >= kMaxNestedDeletes) {
        PutOff().Append(object);
        return;
    }
    ++g_deleteDepth;
    delete object;
    if (g_deleteDepth == 1) {
        CArray<CRefCount*>& list = PutOff();
        while (!list.Empty()) {
            CRefCount* next = list.Last();
            list.Pop(1);
            delete next;
        }
    }
    --g_deleteDepth;
}

}  // namespace vantalib
