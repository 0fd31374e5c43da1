-- The system table's plain functions, and math.random drawing from the
-- host's generator with Lua's own arguments and errors.

test("System.Functions", function()
  expect_reads("2.0,4.0,-2.0,3.0,7.0",
               system.round(2.5), system.round(3.5), system.round(-2.5), system.round(2.6), system.round(7))
  expect_reads("0.0,2.0,-0.0", system.round(0.5), system.round(1.5), system.round(-0.5))
  expect_reads("float", math.type(system.round(7)))
  expect_reads("0,0,0", system.random(1), system.random(0), system.random(2.5))
  expect_reads("5,nil,2.0,x", system.inttostr(5), system.inttostr(nil), system.inttostr(2.0), system.inttostr('x'))
  expect_reads("integer", math.type(system.now()))
  expect_reads("0", select('#', system.loadbin('nothing here')))
  expect_reads("0", select('#', system.loadbs('nothing.bs')))
  expect_error("system.round('x')")
  expect_error("system.loadbs(1, 2) system.loadbs({})")
  expect_error("system.splittime(2^62)")
end)

-- math.random keeps Lua's arguments and errors but draws from the host's own
-- generator, whose state a record of the game keeps.
test("System.MathRandomIsTheHostsAndRepeats", function()
  expect_reads("true", (function() local r = math.random() return r >= 0 and r < 1 end)())
  expect_reads("ok", (function() for _ = 1, 200 do local r = math.random(6) if r < 1 or r > 6 then return r end end
                                 return 'ok' end)())
  expect_reads("3,-2", math.random(3, 3), math.random(-2, -2))
  expect_reads("true", math.random(0, math.maxinteger) >= 0)
  for _, bad in ipairs({"math.random(2, 1)", "math.random(1, 2, 3)", "math.random('x')",
                        "math.random(math.mininteger, math.maxinteger)"}) do
    expect_eq(eval(bad):sub(1, 7), "error: ", bad)
  end
  expect_contains(eval("math.random(2, 1)"), "interval is empty")

  local sequence = "math.random(1000), math.random(1000), math.random()"
  math.randomseed(42)
  local first = eval(sequence)
  math.randomseed(42.9)  -- as Lua's own: the integer part
  expect_eq(eval(sequence), first)
  math.randomseed(1e300)  -- far too large to convert: still a seed
end)
