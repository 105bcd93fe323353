ScriptVersion = "1.51"
if bOnLoad then
  nLoads, nUnloads, nEnters, nExits, nUpdates = 0, 0, 0, 0, 0
  fClock = 0
end
nUpdates = nUpdates + 1
fClock = fClock + fTimeDelta
function OnScriptLoad() nLoads = nLoads + 1 end
function OnScriptUnload() nUnloads = nUnloads + 1 end
function OnRegionEnter() nEnters = nEnters + 1 end
function OnRegionExit() nExits = nExits + 1 end
function Ping() nPings = (nPings or 0) + 1 end
