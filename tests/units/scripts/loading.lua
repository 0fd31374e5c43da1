-- Loading units (system.loadunit, from units/system.lua): from built-in files
-- and the ROM, as text or stream, remembered or run again, and the errors of
-- units that cannot load; and the tools the bootstrap leaves. A list of
-- bodies runs each in a game of its own.

local rom = {
  member("mine.lua", "runs = (runs or 0) + 1; return {name = 'mine'}"),
  stream_member("streamed.bs", "return {name = 'streamed'}"),
  member("both.lua", "return {name = 'text'}"),
  stream_member("both.bs", "return {name = 'stream'}"),
  member("forms.lua", "return {name = 'rom forms'}"),
  stream_member("forms.bs", "return {name = 'rom forms stream'}"),
  member("nothing.lua", "nothings = (nothings or 0) + 1"),
  member("selfish.lua", "return system.loadunit('selfish')"),
  member("ping.lua", "return system.loadunit('pong')"),
  member("pong.lua", "return system.loadunit('ping')"),
  member("flaky.lua", "tries = (tries or 0) + 1; if tries == 1 then error('first try', 0) end; return {tries = tries}"),
  member("broken.lua", "return {"),
  member("binary.lua", "\27Lua"),
}

local function define_message()
  function message(f, ...) local ok, e = pcall(f, ...); return e end
end

-- A unit that cannot load: the message ends as `message_end` and is placed
-- at `place`, the line that asked for the unit or the unit's own, never in
-- the loader, units/system.lua.
local function refused(call, message_end, place)
  return function()
    define_message()
    local text = eval(call)
    expect_ends(text, message_end, call)
    expect_contains(text, place, call)
    expect_reads("nil", string.find(text, "system.lua", 1, true))
  end
end

test("UnitsLoading.WhereUnitsComeFrom", {members = rom}, {
  function()
    expect_reads("true,1,mine", system.loadunit('mine') == system.loadunit('mine'), runs, system.loadunit('mine').name)
  end,
  function() expect_reads("streamed", system.loadunit('streamed').name) end,
  function() expect_reads("text", system.loadunit('both').name) end,
  function() expect_reads("nil,table", system.loadunit('forms').name, type(system.loadunit('forms').tform)) end,
  -- A unit that gives nothing is not remembered, so it runs again.
  function()
    system.loadunit('nothing'); system.loadunit('nothing')
    expect_reads("nil,3", system.loadunit('nothing'), nothings)
  end,
  -- A unit that failed can be loaded again.
  function()
    define_message()
    expect_reads("first try,2", message(system.loadunit, 'flaky'), system.loadunit('flaky').tries)
  end,
  refused("message(system.loadunit, 'nowhere')", ": loadunit: unit nowhere.lua not found", "loading.lua:"),
  refused("message(system.loadunit, 'selfish')", ": loadunit: unit selfish.lua loads itself",
          "[string \"selfish.lua\"]:1:"),
  refused("message(system.loadunit, 'ping')", ": loadunit: unit ping.lua loads itself", "[string \"pong.lua\"]:1:"),
  refused("message(system.loadunit, 'broken')", "broken.lua\"]:1: unexpected symbol near <eof>", "broken.lua"),
  refused("message(system.loadunit, 'binary')", ": loadunit: unit binary.lua: attempt to load a binary chunk (mode is 't')",
          "loading.lua:"),
  refused("message(system.loadunit, 42)", ": loadunit: the unit's name must be a string, got a number", "loading.lua:"),
})

test("UnitsLoading.BootstrapLeavesItsTools", {
  function()
    expect_reads("true,function,function", class == system.loadunit('class'), type(system.init), type(system.loadunit))
  end,
  function()
    o = system.tobject(1, 2)
    expect_reads("nil,true", next(o), class.instanceOf(o, system.tobject))
  end,
})
