-- Script streams read through the ROM: system.loadbs gives a reader of the
-- stream's pieces, as load takes them.

test("Streams.LoadbsAndLoadunitThroughTheRom", {members = {stream_member("calc.bs", "return 6 * 7")}}, function()
  expect_reads("42", load(system.loadbs('calc.bs'), 'calc.lua', 't')())
  r1 = system.loadbs('calc.bs'); r2 = system.loadbs('calc.bs'); a = r1(); b = r2()
  expect_reads("true,return", a == b, a)
  while r1() do end
  expect_reads("0,0", select('#', r1()), select('#', r1()))
  -- Abandoned readers are collected with their state.
  for i = 1, 100 do system.loadbs('calc.bs')() end collectgarbage()
end)
