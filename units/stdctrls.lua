-- Compatibility unit "stdctrls": the label and scroll bar classes, which
-- show nothing.
local class = system.loadunit("class")
local graphics = system.loadunit("graphics")

local tlabel = class.new()
tlabel.new = function(self)
  self.font = graphics.tfont()
end

local tscrollbar = class.new()
tscrollbar.new = function(...) end

return {tlabel = tlabel, tscrollbar = tscrollbar}
