-- Compatibility unit "registry": the settings file class, whose integers are
-- the values the system keeps for the game, by lower-case key.
-- Argument errors are placed at the game's line (the bootstrap's `fail`).
local builtin = ...
local class = system.loadunit("class")

-- Keys are strings (or numbers, as their text), read in lower case.
local function keyof(method, key)
  if type(key) ~= "string" and type(key) ~= "number" then
    builtin.fail(method .. ": the key must be a string, got " .. builtin.describe(key))
  end
  return string.lower(key)
end

local treginifile = class.new()
treginifile.new = function(...) end

-- A new settings file, whatever it is asked to open.
treginifile.create = function(...)
  return treginifile()
end

-- The stored value under the key, or value when none is stored. Sections do
-- not exist: every key is one of the game's values.
treginifile.readinteger = function(self, section, key, value)
  local stored = system.loadvalue(keyof("readinteger", key))
  return stored or value
end

treginifile.writeinteger = function(self, section, key, value)
  system.savevalue(keyof("writeinteger", key), value)
end

return {treginifile = treginifile}
