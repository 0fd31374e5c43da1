-- The game's state as its scripts find it: the libraries and globals, a
-- sandbox that holds, and a memory limit that fails inside the script.

test("Host.LibrariesAndGlobals", function()
  expect_reads("true,nil,nil,true,true", _DEBUG, io, os, require('math') == math, require('string') == string)
end)

-- Every way out of the game's sandbox fails with an error and the host survives.
test("Host.SandboxHoldsAgainstEscapes", function()
  local escapes = {
    "package.loadlib('libc.so.6', 'system')",
    "dofile('/etc/passwd')",
    "loadfile('/etc/passwd')",
    "require('io')",
    "require('socket')",
    "assert(load(string.dump(function() end), 'x', 'b'))",
    "assert(load(string.dump(function() end)))",
    "debug.setmetatable(1, {})",
    "debug.setupvalue(print, 1, 1)",
    "debug.upvaluejoin(function() end, 1, function() end, 1)",
    "debug.setuservalue(system.newimage(), {})",
    "debug.getregistry()",
    "debug.sethook()",
    "getmetatable(system.newimage()).__index(system.newsound(), 'visible')",
    "getmetatable(system.newtimer()).__newindex(system.newimage(), 'enabled', true)",
    "getmetatable(system.newimage()).__gc('not an image')",
    "system.setbackground(system.newimage())",
    "system.playsound(system.newtimer())",
  }
  for _, escape in ipairs(escapes) do expect_error(escape, nil, escape) end
  expect_reads("function,function,1", type(debug.traceback), type(debug.getinfo), load('return 1')())
  tick(1)
  expect_eq(eval("1 + 1"), "2")
end)

test("Host.MemoryLimitFailsInsideTheScript", function()
  expect_contains(run("local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 1000) .. i end"), "not enough memory")
  expect_eq(run("collectgarbage()"), "")
  expect_eq(eval("#string.rep('y', 1000)"), "1000")
end)
