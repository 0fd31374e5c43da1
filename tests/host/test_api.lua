-- The test API of the scripts that test the host and the units from Lua,
-- loaded by the runner (lua_scripts_test.cpp) into every state it makes.
--
--   test(name, [options,] body)   declares the case "Suite.Name". body is a
--       function, or a list of functions that each run in a game of their
--       own. The game's main.bs is "return function() end"; options.members
--       lists the ROM's members after it (member, stream_member).
--   member(name, contents), stream_member(name, lua)   a ROM member as it
--       is, or as a compressed script stream.
--   expect_eq(actual, expected, [what])   the same type (integer or float
--       for numbers) and the same value.
--   expect_ne(actual, other, [what]), expect_true(value, [what])
--   expect_reads(expected, ...)   the values through tostring, joined by
--       ",", read as `expected` (as eval reads an expression's results).
--   expect_contains(text, part, [what]), expect_ends(text, tail, [what])
--   expect_error(code, [part], [what])   code (a function, or a chunk run as
--       run runs it) raises an error whose message contains `part`.
--   run(chunk)   runs a chunk named "test" in the game's globals: "" or the
--       error message, as the C++ harness's game_t::run.
--   eval(expression)   its results through tostring joined by ",", or
--       "error: " and the message, as game_t::eval.
--   tick(now)   the game's tick at host time `now` (microseconds), run by the
--       runner from outside any script, as a front end runs it.
--   set_now(now)   the host's time between ticks.
--   clock()   seconds of a steady clock.
--
-- A script's top level only declares: it runs once without a host to list
-- the cases, then again in every game a case runs in. Its globals are the
-- game's (reads fall through to them, new globals go to them), so chunks given
-- to run and eval see what the script made.
local native = ...

-- What a test replaces (a unit in the place of math, say) the checks do not use.
local error, ipairs, pcall, rawequal, select, tostring, type = error, ipairs, pcall, rawequal, select, tostring, type
local format, find, sub, concat = string.format, string.find, string.sub, table.concat
local math_type, getinfo, traceback = math.type, debug.getinfo, debug.traceback

local cases = {}
local api = {}

function api.test(name, options, body)
  if body == nil then options, body = {}, options end
  if type(name) ~= "string" or not find(name, "^[%w_]+%.[%w_]+$") then
    error("test: the name must read Suite.Name, not " .. tostring(name), 2)
  end
  local parts = type(body) == "table" and body or {body}
  for _, part in ipairs(parts) do
    if type(part) ~= "function" then error("test " .. name .. ": a body is a function or a list of them", 2) end
  end
  cases[#cases + 1] = {name = name, line = getinfo(2, "l").currentline, members = options.members or {}, parts = parts}
end

function api.member(name, contents) return {name = name, contents = contents} end
function api.stream_member(name, lua) return {name = name, script = lua} end

local function show(value)
  if type(value) == "string" then return format("%q", value) end
  if math_type(value) == "float" then return format("%s (a float)", tostring(value)) end
  return tostring(value)
end

-- A failed check, reported at the line of the script that made it (`level`
-- counts from the check's caller), with the calls that led there.
local function fail(text, what, level)
  local at = getinfo(level + 1, "Sl")
  if what ~= nil then text = tostring(what) .. ": " .. text end
  native.fail(text .. "\n" .. traceback("", level + 1):gsub("^\n", ""), sub(at.source, 2), at.currentline)
end

local function same(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) == "number" then return math_type(a) == math_type(b) and a == b end
  return rawequal(a, b)
end

function api.expect_eq(actual, expected, what)
  if not same(actual, expected) then fail("expected " .. show(expected) .. ", got " .. show(actual), what, 2) end
end

function api.expect_ne(actual, other, what)
  if same(actual, other) then fail("expected anything but " .. show(other), what, 2) end
end

function api.expect_true(value, what)
  if value ~= true then fail("expected true, got " .. show(value), what, 2) end
end

function api.expect_reads(expected, ...)
  local texts = {}
  for i = 1, select("#", ...) do texts[i] = tostring((select(i, ...))) end
  local read = concat(texts, ",")
  if read ~= expected then fail("expected the values to read " .. show(expected) .. ", they read " .. show(read), nil, 2) end
end

function api.expect_contains(text, part, what)
  if type(text) ~= "string" or not find(text, part, 1, true) then
    fail("expected text containing " .. show(part) .. ", got " .. show(text), what, 2)
  end
end

function api.expect_ends(text, tail, what)
  if type(text) ~= "string" or #text < #tail or sub(text, -#tail) ~= tail then
    fail("expected text ending in " .. show(tail) .. ", got " .. show(text), what, 2)
  end
end

function api.expect_error(code, part, what)
  local message
  if type(code) == "string" then
    message = native.run(code)
    if message == "" then
      fail("expected an error from " .. show(code) .. ", it ran", what, 2)
      return
    end
  else
    local ok, raised = pcall(code)
    if ok then
      fail("expected an error, none was raised", what, 2)
      return
    end
    message = tostring(raised)
  end
  if part ~= nil and not find(message, part, 1, true) then
    fail("expected an error containing " .. show(part) .. ", got " .. show(message), what, 2)
  end
end

api.run, api.eval, api.tick, api.set_now, api.clock = native.run, native.eval, native.tick, native.set_now, native.clock

-- The environment of the scripts: the API, then the game's globals.
local environment = setmetatable(api, {__index = _G, __newindex = _G})

-- Loads a script and lists its cases.
local function declare(source, chunkname)
  local chunk, problem = load(source, chunkname, "t", environment)
  if chunk == nil then error(problem, 0) end
  chunk()
  return cases
end

return declare
