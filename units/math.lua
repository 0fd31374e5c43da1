-- Compatibility unit "math": rounding down and absolute values, taken from
-- Lua's own library as loaded, since a game may put this unit in the place of
-- the global `math`.
local lmath = (require and require("math")) or math

return {
  floor = lmath.floor,
  abs = lmath.abs,
}
