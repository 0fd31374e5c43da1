-- The compatibility units in a real host: forms and controls, the empty and
-- constant units, math and sysutils, registry values and fmod sounds. A list
-- of bodies runs each in a game of its own.

test("UnitsCompat.FormsAndControls", {
  function()
    C = system.loadunit('class'); forms = system.loadunit('forms'); graphics = system.loadunit('graphics')
    stdctrls = system.loadunit('stdctrls'); f = forms.tform()
    expect_reads("true,true,true,true,true",
                 C.instanceOf(f.font, graphics.tfont), C.instanceOf(f.horzscrollbar, stdctrls.tscrollbar),
                 C.instanceOf(f.vertscrollbar, stdctrls.tscrollbar), f.horzscrollbar ~= f.vertscrollbar,
                 C.instanceOf(stdctrls.tlabel().font, graphics.tfont))
  end,
  -- A game's form overrides a handler and keeps the rest doing nothing.
  function()
    forms = system.loadunit('forms'); C = system.loadunit('class')
    Game = C.new(forms.tform); function Game.onkeydown(self, sender, key) self.key = key end
    g = Game(); g.onkeydown(g, forms.vk_left); g.show()
    expect_reads("-3,true,0,true", g.key, g.font ~= nil, select('#', g.onkeyup(g, 1)), C.instanceOf(g, forms.tform))
  end,
  function()
    forms = system.loadunit('forms')
    expect_reads("-1,-2,-4,-5,-6,-7,-8,1,0,0,0",
                 forms.vk_up, forms.vk_down, forms.vk_right, forms.vk_control, forms.vk_menu, forms.vk_shift,
                 forms.vk_insert, forms.poscreencenter, forms.cafree, forms.bsnone, forms.ponone)
  end,
  function()
    graphics = system.loadunit('graphics')
    expect_reads("4294967295,4294902015,4278190080,integer,nil,0",
                 graphics.clwhite, graphics.clfuchsia, graphics.clwindowtext, math.type(graphics.clwhite),
                 graphics.tpicture, graphics.default_charset)
  end,
  function()
    e = system.loadunit('extctrls')
    expect_reads("true,true", e.timage == system.newimage, e.ttimer == system.newtimer)
  end,
})

test("UnitsCompat.EmptyAndConstantUnits", {
  function()
    expect_reads("nil,nil,nil,nil",
                 next(system.loadunit('messages')), next(system.loadunit('jpeg')), next(system.loadunit('windows')),
                 next(system.loadunit('dialogs')))
  end,
  function()
    c = system.loadunit('controls'); k = system.loadunit('classes')
    expect_reads("0,0,0,0,0,0,0,0",
                 c.tmousebutton, c.mbleft, c.crhelp, c.crhandpoint, c.crdefault, k.tshiftstate, k.ssleft, k.tacenter)
  end,
})

test("UnitsCompat.MathSysutils", {
  -- The unit still works once a game has put it in the place of Lua's library.
  function()
    math = system.loadunit('math')
    expect_reads("-2,3,2.5,nil", math.floor(-1.5), math.abs(-3), math.abs(2.5), math.max)
  end,
  function()
    s = system.loadunit('sysutils')
    expect_reads("true,true,12", s.now == system.now, s.decodetime == system.splittime, s.inttostr(12))
  end,
  -- decodedate asks the system when called.
  function()
    s = system.loadunit('sysutils')
    system.splittime = function(t) return 1, 2, 3, 0, t, 12, 2023 end
    expect_reads("24,12,2023", s.decodedate(24))
  end,
  function()
    expect_reads("3", select('#', system.loadunit('sysutils').decodedate(0)))
    expect_reads("true", table.concat({system.loadunit('sysutils').decodedate(86400 * 40)}, ' ') ==
                         table.concat({select(5, system.splittime(86400 * 40))}, ' '))
  end,
})

-- The runner starts every game with an empty value store.
test("UnitsCompat.RegistryValues", function()
  registry = system.loadunit('registry'); C = system.loadunit('class')
  a = registry.treginifile.create('scores.ini', 'ignored')
  b = registry.treginifile()
  a.writeinteger('Section', 'HiScore', 42)
  a.writeinteger('Section', 'Flag', false)
  expect_reads("true,true", C.instanceOf(a, registry.treginifile), a ~= b)
  expect_reads("42,42", b.readinteger('Other', 'hiscore', 0), a.readinteger('Section', 'HISCORE', 0))
  expect_reads("42,nil", system.loadvalue('hiscore'), system.loadvalue('HiScore'))
  expect_reads("7,8", b.readinteger('Section', 'missing', 7), b.readinteger('Section', 'flag', 8))
  expect_reads("0", select('#', a.writeinteger('s', 'x', 1)))
end)

test("UnitsCompat.FmodSounds", function()
  fmod = system.loadunit('fmod'); types = system.loadunit('fmodtypes')
  calls = {}
  local a, b = system.newsound(), system.newsound()
  system.playsound = function(s, loop) calls[#calls + 1] = (s == a and 'a' or 'b') .. ' ' .. tostring(loop) end
  system.stopsounds = function(...) calls[#calls + 1] = 'stop ' .. select('#', ...) end
  function message(f, ...) local ok, e = pcall(f, ...); return e end
  expect_reads("0,1,true", types.fsound_free, types.fsound_repeat, types.pfsoundsample == system.newsound)
  fmod.fsound_playsound(types.fsound_repeat, a); fmod.fsound_playsound(types.fsound_free, b)
  fmod.fsound_stopsound(types.fsound_all); fmod.fsound_sample_free(a); fmod.fsound_close()
  fmod.fsound_setsfxmastervolume(100)
  expect_reads("a true,b false,stop 0", table.concat(calls, ','))

  -- Errors name the argument and are placed at the caller's line, not in fmod.lua.
  local error = message(fmod.fsound_playsound, 2, a)
  expect_ends(error, ": fsound_playsound can only be called with fsound_free or fsound_repeat, got a number")
  expect_contains(error, "compat.lua:")
  expect_reads("nil", string.find(error, "fmod.lua", 1, true))
  error = message(fmod.fsound_playsound, types.fsound_free, 'c')
  expect_ends(error, ": fsound_playsound: the sample must be a sound (fmodtypes.pfsoundsample), got a string")
  error = message(fmod.fsound_stopsound, {})
  expect_ends(error, ": fsound_stopsound can only be called with fsound_all, got a table")
  expect_reads("3", #calls)
end)
