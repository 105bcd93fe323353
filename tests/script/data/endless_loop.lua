ScriptVersion = "1.51"
local n = 0
while true do
  n = n + 1
end
