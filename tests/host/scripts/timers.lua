-- Timers made through the system table: when they fire, what rearms them,
-- their interval's range, their callback, their keys and errors, and what a
-- collected timer lets go of.

local T = 1000000000

-- Every case starts at host time T with a fresh timer and a callback that
-- counts its calls and keeps its argument.
local function start()
  set_now(T)
  fired, arg = 0, nil
  tmr = system.newtimer()
  function count(t) fired = fired + 1; arg = t end
end

-- Ticks the timer at host time `now`; how often it has fired.
local function tick_at(now)
  set_now(now)
  expect_eq(run("tmr:tick()"), "")
  return fired
end

test("HostObjectsTimer.FreshTimerIsIdle", function()
  start()
  expect_reads("false,0,nil,function", tmr.enabled, tmr.interval, tmr.ontimer, type(tmr.tick))
  expect_eq(tick_at(T + 10000000), 0)
  -- Each of the three conditions alone keeps it idle.
  local almost = {
    "tmr.interval = 100; tmr.ontimer = count; tmr.enabled = false",
    "tmr.interval = 0; tmr.ontimer = count; tmr.enabled = true",
    "tmr.interval = 100; tmr.ontimer = nil; tmr.enabled = true",
  }
  for _, chunk in ipairs(almost) do
    set_now(T)
    expect_eq(run(chunk), "", chunk)
    expect_eq(tick_at(T + 10000000), 0, chunk)
  end
end)

test("HostObjectsTimer.FiresOncePerIntervalFromTheTickThatFired", function()
  start()
  tmr.interval = 100; tmr.ontimer = count; tmr.enabled = true
  expect_reads("true,100,true", tmr.enabled, tmr.interval, tmr.ontimer == count)
  expect_eq(tick_at(T + 99999), 0)
  expect_eq(tick_at(T + 100000), 1)
  expect_true(rawequal(arg, tmr))
  expect_eq(tick_at(T + 100000), 1)  -- at most once per tick call
  expect_eq(tick_at(T + 199999), 1)
  -- Late by 5 ms: the next one counts from this tick.
  expect_eq(tick_at(T + 205000), 2)
  expect_eq(tick_at(T + 304999), 2)
  expect_eq(tick_at(T + 305000), 3)
  -- A pause of ten intervals fires once, with no catching up.
  expect_eq(tick_at(T + 1305000), 4)
  expect_eq(tick_at(T + 1305001), 4)
  expect_eq(tick_at(T + 1404999), 4)
  expect_eq(tick_at(T + 1405000), 5)
end)

test("HostObjectsTimer.WritingIntervalOrEnabledRearms", function()
  start()
  tmr.interval = 100; tmr.ontimer = count; tmr.enabled = true
  set_now(T + 50000)
  tmr.interval = 100
  expect_eq(tick_at(T + 100000), 0)
  expect_eq(tick_at(T + 150000), 1)
  set_now(T + 200000)
  tmr.enabled = true
  expect_eq(tick_at(T + 250000), 1)
  expect_eq(tick_at(T + 300000), 2)
  -- Disabled and enabled again counts afresh, too.
  tmr.enabled = false
  expect_eq(tick_at(T + 900000), 2)
  tmr.enabled = 1
  expect_eq(tick_at(T + 999999), 2)
  expect_eq(tick_at(T + 1000000), 3)
end)

test("HostObjectsTimer.IntervalRange", function()
  start()
  local cases = {
    {"3000000", "3000000"},  -- past 32 bits in microseconds
    {"'250'", "250"},
    {"0", "0"},
    {"-5", "0"},  -- a negative interval means never, as 0 does
    {"math.mininteger", "0"},
    {"math.maxinteger", "9223372036854775"},  -- the longest the clock can count
  }
  for _, c in ipairs(cases) do
    local value, reads = c[1], c[2]
    expect_eq(run("tmr.interval = " .. value), "", value)
    expect_eq(eval("tmr.interval"), reads, value)
  end
  expect_error(function() tmr.interval = 1.5 end, "number has no integer representation")
  expect_error(function() tmr.interval = {} end, "bad argument #3")

  -- The longest interval armed near the end of time neither overflows nor fires early.
  set_now(math.maxinteger - 10)
  tmr.ontimer = count; tmr.interval = math.maxinteger; tmr.enabled = true
  expect_eq(tick_at(math.maxinteger - 1), 0)
  expect_eq(tick_at(math.maxinteger), 1)
end)

test("HostObjectsTimer.CallbackChanges", function()
  start()
  tmr.interval = 100; tmr.ontimer = count; tmr.enabled = true
  -- A value that is no function is refused and the callback stays.
  expect_error(function() tmr.ontimer = 5 end, "bad argument #3")
  expect_error(function() tmr.ontimer = 'count' end, "function expected")
  expect_eq(tmr.ontimer, count)
  expect_eq(tick_at(T + 100000), 1)

  tmr.ontimer = nil
  expect_reads("nil,true", tmr.ontimer, tmr.enabled)
  expect_eq(tick_at(T + 500000), 1)

  tmr.ontimer = function(t) fired = fired + 10 end
  expect_eq(tick_at(T + 500001), 11)
  getmetatable(tmr).__newindex(tmr, 'ontimer')
  expect_eq(tmr.ontimer, nil)
end)

test("HostObjectsTimer.KeysAndErrors", function()
  start()
  tmr.left = 'anything'; tmr.top = {}
  local cases = {
    {"return tmr.left", "left not found in timer"}, {"return tmr.top", "top not found in timer"},
    {"return tmr.name", "name not found in timer"}, {"tmr.tick = 1", "tick not found in timer"},
    {"tmr.name = 1", "name not found in timer"},
  }
  for _, c in ipairs(cases) do expect_error(c[1], c[2], c[1]) end

  -- An error in the callback goes out of tick to its caller; the timer is
  -- already rescheduled, so it does not fire again at once.
  tmr.interval = 100; tmr.ontimer = function() fired = fired + 1; error('boom') end
  tmr.enabled = true
  set_now(T + 100000)
  expect_error("tmr:tick()", "boom")
  expect_eq(run("tmr:tick()"), "")
  expect_eq(fired, 1)
end)

test("HostObjectsTimer.CollectedTimersReleaseTheirCallbacks", function()
  start()
  -- The callback holds the only reference to a table with a weak-keyed
  -- witness; once the timer is gone, so is the table.
  witness = setmetatable({}, {__mode = 'k'});
  (function() local t = {} witness[t] = true
    local x = system.newtimer(); x.ontimer = function() return t end end)()
  collectgarbage(); collectgarbage()
  expect_eq(next(witness), nil)
  -- Finalising by hand leaves a timer that no longer fires.
  tmr.interval = 100; tmr.ontimer = count; tmr.enabled = true; getmetatable(tmr).__gc(tmr)
  expect_eq(tmr.ontimer, nil)
  expect_eq(tick_at(T + 100000), 0)
end)
