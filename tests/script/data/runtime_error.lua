ScriptVersion = "1.51"
function Inner()
  Test.Fail({})
end
function Outer()
  Inner()
end
Outer()
