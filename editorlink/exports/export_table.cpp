#include "editorlink/exports/export_table.h"

#include "editorlink/assetbuild/asset_build.h"
#include "editorlink/assetbuild/asset_build_log.h"
#include "editorlink/exports/camera_exports.h"
#include "editorlink/exports/connection_exports.h"
#include "editorlink/exports/item_exports.h"
#include "editorlink/exports/map_access.h"
#include "editorlink/editor_exports.h"
#include "editorlink/exports/map_query_exports.h"
#include "world/streaming/region_packfiles.h"
#include "editorlink/net/net_client.h"

#define ZW_EXPORT(name) {#name, reinterpret_cast<void (*)()>(&name)}
// An export that shares its name with a C++ function of another signature.
#define ZW_EXPORT_AS(name, type) {#name, reinterpret_cast<void (*)()>(static_cast<type>(&name))}

namespace {
const ZWExportEntry kExports[] = {
    ZW_EXPORT(ZWInitClient),
    ZW_EXPORT(ZWStop),
    ZW_EXPORT(ZWGetConnectionStatus),
    ZW_EXPORT(ZWGetGameMode),
    ZW_EXPORT(QenSetEditorMode),
    ZW_EXPORT(ZWSetInfoLevel),
    ZW_EXPORT(QenSetRegionDisplayFlags),
    ZW_EXPORT(ZWSetUtilsLocation),
    ZW_EXPORT(ZWActivateStates),
    ZW_EXPORT(ZWMapSetRegionOverride),
    ZW_EXPORT(ZWShakeShip),
    ZW_EXPORT(ZWMapAccessAcquire),
    ZW_EXPORT(ZWMapAccessRelease),
    ZW_EXPORT(ZWAcquireAccess),
    ZW_EXPORT(ZWMapSetArea),
    ZW_EXPORT(ZWMapReplayHistory),
    ZW_EXPORT(ZWCommitGetMessageCount),
    ZW_EXPORT(ZWCommitGetMessageDescription),
    ZW_EXPORT(ZWCommitSetMessageChecked),
    ZW_EXPORT(ZWCommitGetMessageChecked),
    ZW_EXPORT(ZWMapGetArea),
    ZW_EXPORT(ZWMapGetIndexFromUid),
    ZW_EXPORT(ZWMapGetLightUid),
    ZW_EXPORT(ZWMapGetLightPos),
    ZW_EXPORT(ZWMapGetLightIntensity),
    ZW_EXPORT(ZWMapSetLightIntensity),
    ZW_EXPORT(ZWMapGetLightRGB),
    ZW_EXPORT(ZWMapSetLightRGB),
    ZW_EXPORT(ZWMapGetLightSize),
    ZW_EXPORT(ZWMapGetContentUid),
    ZW_EXPORT(ZWMapGetContentPosition),
    ZW_EXPORT(ZWMapGetContentOrientation),
    ZW_EXPORT(ZWMapGetConnectedContentUid),
    ZW_EXPORT(ZWMapGetConnectedContentOrientation),
    ZW_EXPORT(ZWMapGetConnectedContentPosition),
    ZW_EXPORT(ZWMapGetEdgeCount),
    ZW_EXPORT(ZWMapGetEdgeCountForArea),
    ZW_EXPORT(ZWMapGetEdgeUid),
    ZW_EXPORT(ZWMapGetEdgeParent),
    ZW_EXPORT(ZWMapGetEdgeAsset),
    ZW_EXPORT(ZWMapGetEdgeVectors),
    ZW_EXPORT(ZWMapGetEdgeVectorsForArea),
    ZW_EXPORT(ZWMapGetRectangleCount),
    ZW_EXPORT(ZWMapGetRectangleUid),
    ZW_EXPORT(ZWMapGetRectangleAsset),
    ZW_EXPORT(ZWMapGetRectangleRegion),
    ZW_EXPORT(ZWMapGetRectangleVectors),
    ZW_EXPORT(ZWMapRectAtPoint),
    ZW_EXPORT(ZWMapRegionAtPoint),
    ZW_EXPORT(ZWMapGetRegionLightCount),
    ZW_EXPORT(ZWMapGetRegionLightIndex),
    ZW_EXPORT(ZWMapGetRegionMeshed),
    ZW_EXPORT(ZWMapGetRegionModels),
    ZW_EXPORT(ZWMapGetHiddenEdgeDisplay),
    ZW_EXPORT(ZWMapSetHiddenEdgeDisplay),
    ZW_EXPORT(ZWMapGetContentDisplay),
    ZW_EXPORT(ZWMapSetContentDisplay),
    ZW_EXPORT(ZWMapGetConnectedContentDisplay),
    ZW_EXPORT(ZWMapSetConnectedContentDisplay),
    ZW_EXPORT(ZWMapRemesh),
    ZW_EXPORT(ZWMapUpdateMesher),
    ZW_EXPORT(ZWMapGetMesherOutput),
    ZW_EXPORT(ZWSetCamera),
    ZW_EXPORT(ZWSetFreeCamera),
    ZW_EXPORT(ZWMapGetCameraPos),
    ZW_EXPORT(ZWMapGetCameraFwd),
    ZW_EXPORT(ZWMapGetCameraSide),
    ZW_EXPORT(ZWMapGetCameraUp),
    ZW_EXPORT(ZWMapGetRealCameraDistance),
    ZW_EXPORT(ZWMapMatchOffsetToNewFocus),
    ZW_EXPORT(ZWMapTransform),
    ZW_EXPORT(ZWMapGetRay),
    ZW_EXPORT(ZWMapGetScreenRayNearestPointOnInfiniteLine),
    ZW_EXPORT_AS(ZWMapGetRayIntersectionList, int (*)(const float*, const float*, uint32_t*, float*, int, uint32_t)),
    ZW_EXPORT(ZWMapGetScreenRayIntersectionList),
    ZW_EXPORT(ZWMapGetItemPosition),
    ZW_EXPORT(ZWMapGetItemSize),
    ZW_EXPORT(ZWMapGetItemOrientation),
    ZW_EXPORT(ZWMapSetItemOrientation),
    ZW_EXPORT(ZWMapSetItemPosition),
    ZW_EXPORT(ZWMapCommitItemChange),
    ZW_EXPORT(ZWMapCommitItemColour),
    ZW_EXPORT(ZWSetRenderHighlight),
    ZW_EXPORT(ZWRenderHighlightExtras),
    ZW_EXPORT(ZWAssetBuildHasString),
    ZW_EXPORT(_ZWBuildAsset),
};
}  // namespace

const ZWExportEntry* ZWExportTable(size_t* count) {
    *count = sizeof kExports / sizeof kExports[0];
    return kExports;
}
