ScriptVersion = "1.51"
nCallbacks = 0
function OnCallback()
  nCallbacks = nCallbacks + 1
end
Test.CallBack()
while true do
end
