-- Compatibility unit "graphics": the font class, the picture constructor the
-- system offers (none), and colour and character set constants.
local class = system.loadunit("class")

local tfont = class.new()
tfont.new = function(...) end

return {
  tfont = tfont,
  tpicture = system.newpicture,
  default_charset = 0,
  clwhite = 0xffffffff,
  clfuchsia = 0xffff00ff,
  clwindowtext = 0xff000000,
}
