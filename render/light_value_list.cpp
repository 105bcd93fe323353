#include "render/light_value_list.h"

KLLightValueList LightValueList;

int32_t FindInLightList(uint32_t value) {
    if (!LightValueList.values) return 0;
    for (int32_t i = 0; i < LightValueList.count; ++i)
        if (LightValueList.values[i] == value) return i;
    return 0;
}
