ScriptVersion = "1.51"
local speed = = 4
