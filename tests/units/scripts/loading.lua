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

-- A unit that cannot load: the message ends as `message_end` and names the
-- loader, units/system.lua.
local function refused(call, message_end)
  return function()
    define_message()
    local text = eval(call)
    expect_ends(text, message_end, call)
    expect_contains(text, "system.lua", call)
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
  refused("message(system.loadunit, 'nowhere')", ": unit nowhere.lua not found"),
  refused("message(system.loadunit, 'selfish')", ": unit selfish.lua loads itself"),
  refused("message(system.loadunit, 'ping')", ": unit ping.lua loads itself"),
  refused("message(system.loadunit, 'broken')", "broken.lua\"]:1: unexpected symbol near <eof>"),
  refused("message(system.loadunit, 'binary')", "attempt to load a binary chunk (mode is 't')"),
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
