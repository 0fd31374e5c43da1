-- Compatibility unit "registry": the settings file class, whose integers are
-- the values the system keeps for the game, by lower-case key.
local class = system.loadunit("class")

local treginifile = class.new()
treginifile.new = function(...) end

-- A new settings file, whatever it is asked to open.
treginifile.create = function(...)
  return treginifile()
end

-- The stored value under the key, or value when none is stored. Sections do
-- not exist: every key is one of the game's values.
treginifile.readinteger = function(self, section, key, value)
  local stored = system.loadvalue(string.lower(key))
  return stored or value
end

treginifile.writeinteger = function(self, section, key, value)
  system.savevalue(string.lower(key), value)
end

return {treginifile = treginifile}
