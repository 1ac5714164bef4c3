/*
 * Must run before the map opens, because opening builds the lock and socket paths from the map
 * name.
 */
#include "handoff/PageHandoff.h"

#include "handoff/TPBShareMap.h"

void vorlin::handoff::configureShareMap(TPBShareMap &shareMap)
{
    shareMap.setObjectName(QStringLiteral("PBShareMap1"));
    shareMap.setMapName(QStringLiteral("PBShareMap-OIRCHSGOFAA"));
    shareMap.setMaxSize(4096);
    shareMap.setOpenMapWhen(TPBShareMap::omOnCreate);
    shareMap.setAutoSynchronize(true);
}
