#include "game/dynamic_objects.h"

CriticalSection DynamicObjectLock;

DynamicObjectLists& DynamicObjects() {
    static DynamicObjectLists lists = {};
    return lists;
}

const DynamicLinkedObject* ValidPartObject(const DynamicObjectLists& lists, const DynamicObjectPart& part) {
    if (part.words[0] == 0 || part.words[1] != 0 || part.words[2] == 0) return nullptr;
    if (part.linkedSlot < 1 || part.linkedSlot > kDynamicObjectSlots) return nullptr;
    const DynamicLinkedObject& object = lists.linked[part.linkedSlot];
    return object.generation == part.linkedGeneration ? &object : nullptr;
}
