-- Careless and hostile scripts against the host's library calls: a
-- string.rep that would run without end, huge results, random bounds
-- outside the generator's range.

test("HostileCalls.StringRepOfNothingEndsAtOnceAndHugeResultsAreRefused", function()
  local start = clock()
  expect_reads("0,0,ab,ab,ab,,", #string.rep('', math.maxinteger), #(''):rep(math.maxinteger, ''),
               ('ab'):rep(3, ','), ('x'):rep(0), ('x'):rep(-5, 'y'))
  expect_true(clock() - start < 2, "seconds taken")
  expect_contains(eval("('x'):rep(1 << 40)"), "resulting string too large")
  expect_contains(eval("string.rep('', math.maxinteger, 'sep')"), "resulting string too large")
end)

test("HostileCalls.RandomBoundsOutsideTheGeneratorsRangeAreRefused", function()
  expect_reads("0,0,0", system.random(1), system.random(0), system.random(2.5))
  expect_reads("ok", (function() for i = 1, 1000 do local r = system.random(2147483647)
                                   if r < 0 or r > 2147483646 then return r end end return 'ok' end)())
  for _, n in ipairs({"-1", "-2147483648", "2147483648", "2^40", "math.mininteger", "math.maxinteger"}) do
    expect_contains(eval("system.random(" .. n .. ")"), "bad argument #1 to 'random'", n)
  end
end)
