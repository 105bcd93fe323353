#include "world/sound_queries.h"

ZWSoundQueryHooks g_ZWSoundQueryHooks = {};

int ZWQuerySoundTransmission(SoundTransmissionRecord& record, int local) {
    void (*cast)(SoundTransmissionRecord*) = local ? g_ZWSoundQueryHooks.localTransmission : g_ZWSoundQueryHooks.transmission;
    if (!cast) return 0;
    cast(&record);
    return 1;
}
