-- The bootstrap unit: loads units for the game, keeps the controller picture
-- and the glyphs of the help overlay, and makes the per-frame function that
-- turns buttons into key events, shows help, toggles zoom and ticks timers.
-- It returns the help switch the player uses while it is paused.

-- Units loaded so far, by entry name ("class.lua"), and those being loaded.
local units = {}
local loading = {}

-- Where each button's label goes on the controller picture, and how it is
-- aligned on that point (centred when none is given).
local labelpositions = {
  {"up", 80, 72},
  {"down", 80, 118},
  {"left", 58, 95, "right"},
  {"right", 102, 95, "left"},
  {"a", 368, 96, "left"},
  {"b", 334, 137},
  {"x", 328, 54},
  {"y", 294, 92, "right"},
  {"l1", 76, 6},
  {"r1", 338, 6},
  {"l2", 12, 36},
  {"r2", 402, 36},
  {"select", 167, 144},
  {"start", 232, 144},
}

-- Where each button's key cap goes: the keyboard key bound to it, as the
-- player names it, on the face buttons and beside the others (select's and
-- start's apart, so that two long names never run together).
local cappositions = {
  {"x", 329, 72},
  {"a", 354, 96},
  {"b", 333, 118},
  {"y", 308, 93},
  {"l1", 76, 30},
  {"r1", 338, 30},
  {"select", 190, 122, "right"},
  {"start", 209, 122, "left"},
}

local HELP_LAYER = 30000
local LABEL_LAYER = 30001

return function(M, loadbs_chunk, keynames, host)
  local loadbin = M.loadbin

  -- An error for a game's wrong argument, placed at the game's own line that
  -- led here (not at a line of this unit or of another built-in one).
  local function fail(message)
    error(host.where() .. message, 0)
  end

  -- What a value is, for messages: "nil", "a table", "an image", ...
  local function describe(value)
    local kind = host.kind(value) or type(value)
    if kind == "nil" then
      return "nil"
    elseif kind == "image" then
      return "an " .. kind
    end
    return "a " .. kind
  end

  -- What the built-in units get when they run: the same ways to place and
  -- describe their argument errors.
  local builtin = {fail = fail, describe = describe, kind = host.kind}

  -- The value of the unit `name`: its built-in or ROM source name.lua, or else
  -- its stream name.bs, run once and remembered.
  local function loadunit(name)
    if type(name) ~= "string" then
      fail("loadunit: the unit's name must be a string, got " .. describe(name))
    end
    local entry = name .. ".lua"
    local value = units[entry]
    if value then
      return value
    end
    if loading[entry] then
      fail("loadunit: unit " .. entry .. " loads itself")
    end
    local source = loadbin(entry)
    local chunk, message
    if source ~= nil then
      chunk, message = load(source, entry, "t")
    else
      chunk, message = loadbs_chunk(name .. ".bs", entry)
      if chunk == nil and message == nil then
        fail("loadunit: unit " .. entry .. " not found")
      end
    end
    if not chunk then
      -- A syntax error names the unit's own line; any other (a binary
      -- chunk) is placed at the line that asked for the unit.
      if string.find(message, entry, 1, true) then
        error(message, 0)
      end
      fail("loadunit: unit " .. entry .. ": " .. tostring(message))
    end
    loading[entry] = true
    local ok, result
    if source ~= nil and host.builtin(entry) then
      ok, result = pcall(chunk, builtin)
    else
      ok, result = pcall(chunk)
    end
    loading[entry] = nil
    if not ok then
      error(result, 0) -- as raised, so a failed unit can be tried again
    end
    units[entry] = result
    return result
  end
  M.loadunit = host.keepcaller(loadunit)

  class = M.loadunit("class")

  M.tobject = class.new()
  M.tobject.new = function(...) end

  -- The controller picture, only ever shown through the help overlay's sprite.
  -- These pictures' images stay hidden on the help overlay's layer, where
  -- the LCD look's unlit segments (the game's hidden images) never draw them.
  local controller = M.newimage()
  controller.picture.data = M.loadbin("snes.rle")
  controller.visible = false
  controller.layer = HELP_LAYER

  -- One image per glyph picture, by character; lower-case letters share the
  -- upper-case glyphs.
  local glyphs = {}
  local function addglyph(code)
    local image = M.newimage()
    image.picture.data = M.loadbin(string.format("boxybold_%02x.rle", code))
    image.visible = false
    image.layer = HELP_LAYER
    glyphs[string.char(code)] = image
  end
  for code = 0x20, 0x60 do
    addglyph(code)
  end
  for code = 0x7b, 0x7e do
    addglyph(code)
  end
  for code = string.byte("a"), string.byte("z") do
    glyphs[string.char(code)] = glyphs[string.char(code - 32)]
  end

  -- A label: one hidden sprite per character of text, left, right or centre
  -- aligned on x, its glyphs' tops 8 pixels above y, moved inside a width ×
  -- height background where it would run past its edge. Neighbouring glyphs
  -- overlap by one pixel column.
  local function render(x, y, text, alignment, width, height)
    local pictures, widths = {}, {}
    local len = 1
    for i = 1, #text do
      local image = glyphs[text:sub(i, i)] or glyphs["?"]
      pictures[i] = image.picture
      widths[i] = image.width
      len = len + widths[i] - 1
    end
    local left
    if alignment == "left" then
      left = x
    elseif alignment == "right" then
      left = x - len
    else
      left = x - len // 2
    end
    local top = y - 8
    left = math.max(0, math.min(left, width - len))
    top = math.max(0, math.min(top, height - glyphs[" "].height))
    local label = {text = text}
    for i = 1, #pictures do
      local image = M.newimage()
      image.picture = pictures[i]
      image.left = left
      image.top = top
      image.visible = false
      image.layer = LABEL_LAYER
      left = left + widths[i] - 1
      label[i] = image
    end
    label.setVisible = function(visible)
      for _, image in ipairs(label) do
        image.visible = visible
      end
    end
    return label
  end

  -- The zoom the game asked for last (nil: none). While the help overlay
  -- shows, it is held back: the overlay shows itself whole, at the screen's
  -- own size (a background larger than the 480 × 272 screen would shrink its
  -- labels), and the game's zoom comes back when it is hidden.
  local setzoom = M.setzoom
  local gamezoom = nil
  local helpzoomed = false

  -- A rectangle setzoom takes: four integers (numbers with an integer
  -- value, or strings of them).
  local function isrectangle(rect)
    for i = 1, 4 do
      local value = rect[i]
      if type(value) == "string" then
        value = tonumber(value)
      end
      if type(value) ~= "number" or math.tointeger(value) == nil then
        return false
      end
    end
    return true
  end

  function M.setzoom(rect)
    if type(rect) == "table" and not isrectangle(rect) then
      fail("bad argument #1 to 'setzoom' (a zoom rectangle is four integers: x, y, width, height)")
    end
    if not helpzoomed then
      setzoom(rect)
    end
    gamezoom = rect
  end
  M.setzoom = host.keepcaller(M.setzoom)

  -- The help overlay: the controller centred on a width × height background,
  -- with each button's message written beside it.
  local function createhelp(width, height, msgs)
    local left = (width - controller.width) // 2
    local top = (height - controller.height) // 2
    local sprite = M.newimage()
    sprite.left = left
    sprite.top = top
    sprite.picture = controller.picture
    sprite.visible = false
    sprite.layer = HELP_LAYER
    local labels = {}
    for i, position in ipairs(labelpositions) do
      local text = msgs[position[1]] or ""
      if type(text) ~= "string" then
        text = tostring(text)
      end
      labels[i] = render(left + position[2], top + position[3], text, position[4], width, height)
    end
    local caps = {}
    for _, position in ipairs(cappositions) do
      local name = keynames[position[1]]
      if name then
        caps[position[1]] = render(left + position[2], top + position[3], name, position[4], width, height)
      end
    end
    -- The screen's worth of background around the controller, when the
    -- background is larger than the screen.
    local helprect = nil
    if width > 480 or height > 272 then
      local w, h = math.min(width, 480), math.min(height, 272)
      helprect = {(width - w) // 2, (height - h) // 2, w, h}
    end
    local help = {controller = sprite, labels = labels, caps = caps}
    help.setVisible = function(visible)
      visible = visible and true or false
      if visible ~= helpzoomed then
        helpzoomed = visible
        if visible then
          setzoom(helprect)
        elseif not pcall(setzoom, gamezoom) then
          setzoom(nil)
        end
      end
      sprite.visible = visible
      for _, label in ipairs(labels) do
        label.setVisible(visible)
      end
      for _, cap in pairs(caps) do
        cap.setVisible(visible)
      end
    end
    return help
  end

  -- The help switch of the game's overlay, once system.init has made it.
  local showhelp = function(visible) end

  -- The buttons system.inputstate reports, in the order of their slots.
  local inputstate, buttons = M.inputstate, host.buttons
  local BUTTONS = {
    "up", "down", "left", "right", "a", "b", "x", "y",
    "l1", "r1", "l2", "r2", "l3", "r3", "select", "start",
  }

  -- Called by the game once it has its background: keymap maps each button to
  -- the keys it sends, followed by its help label (taken off the list here).
  -- Returns the function the host calls every frame.
  local function callable(value)
    if type(value) == "function" then
      return true
    end
    local meta = getmetatable(value)
    return type(meta) == "table" and meta.__call ~= nil
  end

  -- init's arguments, checked before anything is made, each error naming
  -- the argument and placed at the game's line.
  local function checkinit(background, keymap, keydown, keyup, timers, zoom)
    if host.kind(background) ~= "image" or background.width == 0 then
      local got = describe(background)
      if host.kind(background) == "image" then
        got = "an image without a picture"
      end
      fail("init: the background must be an image showing a picture, got " .. got)
    end
    if type(keymap) ~= "table" then
      fail("init: the keymap must be a table of buttons, got " .. describe(keymap))
    end
    local anykey = false
    for button, keys in pairs(keymap) do
      if type(keys) ~= "table" then
        fail("init: keymap." .. tostring(button) .. " must be a list of keys ending in a label, got " ..
             describe(keys))
      end
      anykey = anykey or #keys > 1
    end
    -- Functions, or nil while no button has a key to send.
    for _, handler in ipairs({{"keydown", keydown}, {"keyup", keyup}}) do
      if not callable(handler[2]) and (handler[2] ~= nil or anykey) then
        fail("init: " .. handler[1] .. " must be a function, got " .. describe(handler[2]))
      end
    end
    if type(timers) ~= "table" then
      fail("init: the timers must be a list of timers, got " .. describe(timers))
    end
    -- Timers, or anything with a tick method the frame can call.
    for i, timer in ipairs(timers) do
      if host.kind(timer) ~= "timer" and not (type(timer) == "table" and callable(timer.tick)) then
        fail("init: timers[" .. i .. "] must be a timer, got " .. describe(timer))
      end
    end
    if type(zoom) == "table" and not isrectangle(zoom) then
      fail("init: the zoom must be nil or a rectangle of four integers {x, y, width, height}")
    end
  end

  function M.init(background, keymap, keydown, keyup, timers, zoom)
    checkinit(background, keymap, keydown, keyup, timers, zoom)
    local msgs = {}
    for button, keys in pairs(keymap) do
      msgs[button] = table.remove(keys)
    end
    msgs.select = zoom and "Zoom" or ""
    msgs.start = "Help"

    -- What can still go wrong there (memory) is the game's call's too.
    local ok, message = pcall(system.setbackground, background.picture)
    if not ok then
      fail("init: " .. tostring(message))
    end
    local help = createhelp(background.width, background.height, msgs)
    background.picture = nil

    local state, newstate = {}, {}
    -- The pressed buttons (host.buttons' bits) whose changes have all been
    -- passed on; nil before the first frame and while the game reads the
    -- buttons through an inputstate of its own.
    local seen = nil
    local zoomed = false
    showhelp = function(visible)
      if visible == nil then
        visible = state.start or false
      end
      help.setVisible(visible)
    end
    return function()
      -- Most ticks no button changes, and one look at the buttons' bits is
      -- all. A game that put its own inputstate into the system table has it
      -- called every tick, as always.
      local pressed = nil
      if system.inputstate == inputstate then
        pressed = buttons()
        if pressed ~= seen then
          inputstate(newstate)
        end
      else
        system.inputstate(newstate)
      end
      if pressed == nil or pressed ~= seen then
        -- In the buttons' own order, never the table's: that changes from one
        -- Lua state to the next, and buttons that change in the same tick must
        -- reach the game in the same order every time it is played.
        for _, button in ipairs(BUTTONS) do
          local value = newstate[button]
          if value ~= state[button] then
            local keys = keymap[button]
            if keys then
              if value then
                for _, key in ipairs(keys) do
                  keydown(key)
                end
              else
                for _, key in ipairs(keys) do
                  keyup(key)
                end
              end
            end
            state[button] = value
            if button == "start" then
              help.setVisible(state.start)
            end
            if button == "select" and value then
              zoomed = not zoomed
              system.setzoom(zoomed and zoom or nil)
            end
          end
        end
        -- Only now: a key handler's error leaves the rest for the next frame.
        seen = pressed
      end
      for _, timer in ipairs(timers) do
        timer:tick()
      end
      return state
    end
  end
  M.init = host.keepcaller(M.init)

  return function(visible)
    showhelp(visible)
  end
end
