-- Compatibility unit "forms": the form class a game derives its window from,
-- with handlers that do nothing, and the form and virtual-key constants.
local class = system.loadunit("class")
local graphics = system.loadunit("graphics")
local stdctrls = system.loadunit("stdctrls")

local function nothing(...) end

local tform = class.new()
tform.new = function(self)
  self.font = graphics.tfont()
  self.horzscrollbar = stdctrls.tscrollbar()
  self.vertscrollbar = stdctrls.tscrollbar()
end
tform.show = nothing
tform.onactivate = nothing
tform.onclose = nothing
tform.oncreate = nothing
tform.onkeydown = nothing
tform.onkeyup = nothing

local tcloseaction = class.new()
tcloseaction.new = nothing

return {
  tform = tform,
  tcloseaction = tcloseaction,
  cafree = 0,
  bsnone = 0,
  ponone = 0,
  poscreencenter = 1,
  vk_up = -1,
  vk_down = -2,
  vk_left = -3,
  vk_right = -4,
  vk_control = -5,
  vk_menu = -6,
  vk_shift = -7,
  vk_insert = -8,
}
