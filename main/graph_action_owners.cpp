// The graph actions' front-end rows answered by the device and the security-camera view: the device
// active, the camera view active, the content the view looks through and the door the device
// points at; the HUD map's cypher prompt and freq-key room; the HUD timer's start; a character's screen on the
// device. The hacking and block games are not there: their rows keep the failure codes.
#include "main/graph_action_owners.h"

#include "audio/game/placeholder_texts.h"
#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "frontend/hudmap/hud_map.h"
#include "frontend/zept/zept_state.h"
#include "physics/placement.h"
#include "player/player_record.h"
#include "script/game/graphs/graph_action_fields.h"
#include "script/game/graphs/graph_actions.h"
#include "script/game/graphs/graph_handlers.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

constexpr uint32_t kAssetSecurityCamera = 0x8000;

bool PlayerDead() {
    CActorManager* m = GetActorManager();
    const CActor* p = m ? m->GetPlayer() : nullptr;
    return p && p->IsDead();
}

int FrontEndRow(int row, GSElement* e, ZWMap* map) {
    using namespace GSActions;
    const ZeptState& z = g_ZeptState;
    switch (row) {
    case 496: return Bool(z.deviceOpen && z.activationAllowed);  // Is ZEPT Active
    case 498: return Bool(z.viewingCamera != 0);                 // Is Security Camera Active
    case 201: {  // Security Camera In Use: the view looks through this camera item
        const int index = map ? map->FindIndexByUid(kUidContent, uint32_t(Int(e, row, 0))) : -1;
        ZWContent* c = map ? map->GetContent(index) : nullptr;
        const ZWAsset* a = c ? GetContentAssetCached(map, c) : nullptr;
        return Bool(z.viewingCamera && a && (a->flags & kAssetSecurityCamera) && z.camera.content == index);
    }
    case 217: {  // ZEPT HighLighted: the device points at this door
        const ZWEdge* edge = map ? map->GetEdge(map->FindIndexByUid(kUidEdge, uint32_t(Int(e, row, 0)))) : nullptr;
        return Bool(edge && z.GetTargetDoor() >= 0 && z.GetTargetDoor() == edge->doorRecord);
    }
    case 443:  // Show Cypher Region
        if (!PlayerDead()) g_MiniMap.ShowCypherRegion();
        return kTrue;
    case 444:  // Set Freq Key Region: the node's rectangle uid
        if (!PlayerDead()) g_MiniMap.SetFreqKeyRect(uint32_t(Int(e, row, 1)));
        return kTrue;
    case 429: {  // Access NPC ZEPT: the character's screen on the device, named by the parameter's text
        char name[64] = {};
        GSActions::Text(e, row, 1, name, sizeof name);
        g_Player.OpenNPCZept(name);
        return kTrue;
    }
    case 445:  // Start Timer: the HUD countdown of the value's seconds
        g_Player.StartTimer(Value(e, row, 1));
        return kTrue;
    default:  // no hacking game runs and the screens are not there: controls done, watches false
        return (row >= 294 && row <= 301) || (row >= 414 && row <= 449) ? kTrue : kFalse;
    }
}

}  // namespace

void InstallGraphActionOwners() {
    g_GSActionOwners.frontEndRow = FrontEndRow;
    g_GSTextOwners.setPlaceholderText = SetPlaceholderText;
}
