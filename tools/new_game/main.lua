-- Catch: a ball falls down one of three lanes; move the man under it.
local class = system.loadunit("class")

local LANES = {115, 205, 305}            -- left edge of the man and the ball in each lane
local ROWS = {40, 80, 120, 160, 200}     -- the ball's top on its way down
local MAN_TOP = 222

-- Keys are any Lua values: the keymap below sends these to keydown and keyup.
local KEY_LEFT, KEY_RIGHT, KEY_PLAY = "left", "right", "play"

-- The bytes of a ROM member. system.loadbin gives nil for a missing one,
-- which would only fail later, far from the misspelt name.
local function member(name)
  local bytes = system.loadbin(name)
  if bytes == nil then
    error(name .. " is not in the ROM", 2)
  end
  return bytes
end

-- A new image showing NAME.rle with its top-left corner at x, y.
local function sprite(name, x, y)
  local image = system.newimage()
  image.picture.data = member(name .. ".rle")
  image.left, image.top = x, y
  return image
end

local tgame = class.new()

function tgame:new()
  self.background = sprite("background", 0, 0)
  self.man = sprite("man", LANES[2], MAN_TOP)
  self.ball = sprite("ball", LANES[1], ROWS[1])
  self.ball.visible = false
  -- Ten hidden images hold the digits' pictures; the score's three images
  -- show them without copying.
  self.digits = {}
  for d = 0, 9 do
    local holder = sprite("digit" .. d, 0, 0)
    holder.visible = false
    self.digits[d] = holder.picture
  end
  self.places = {}
  for i = 1, 3 do
    local place = system.newimage()
    place.left, place.top = 382 + 22 * i, 12
    self.places[i] = place
  end
  self.beep = system.newsound()
  self.beep.data = member("beep.snd")
  self.clock = system.newtimer()
  self.clock.interval = 250              -- milliseconds of the game's clock
  self.clock.ontimer = function() self.step() end
  -- Every field the game reads is set here: a field never set reads as a
  -- function, not nil.
  self.lane, self.balllane, self.row, self.score = 2, 1, 1, 0
  self.playing = false
  self.hiscore = system.loadvalue("hiscore") or 0
  self.show(self.hiscore)
end

-- The number on the three digits.
function tgame:show(number)
  for i = 3, 1, -1 do
    self.places[i].picture = self.digits[number % 10]
    number = number // 10
  end
end

function tgame:drop()
  self.balllane = system.random(#LANES) + 1
  self.row = 1
  self.ball.left, self.ball.top = LANES[self.balllane], ROWS[1]
  self.ball.visible = true
end

function tgame:start()
  self.playing = true
  self.score = 0
  self.show(0)
  self.drop()
  self.clock.enabled = true
end

function tgame:over()
  self.playing = false
  self.clock.enabled = false
  self.ball.visible = false
  if self.score > self.hiscore then
    self.hiscore = self.score
    system.savevalue("hiscore", self.hiscore)  -- written to high/NAME.sco when the game ends
  end
  self.show(self.hiscore)
end

-- One beat of the clock: the ball falls a row, or is caught or missed.
function tgame:step()
  if self.row < #ROWS then
    self.row = self.row + 1
    self.ball.top = ROWS[self.row]
  elseif self.balllane == self.lane then
    self.score = self.score + 1
    self.show(self.score)
    system.playsound(self.beep, false)
    self.drop()
  else
    self.over()
  end
end

function tgame:keydown(key)
  if key == KEY_LEFT and self.lane > 1 then
    self.lane = self.lane - 1
  elseif key == KEY_RIGHT and self.lane < #LANES then
    self.lane = self.lane + 1
  elseif key == KEY_PLAY and not self.playing then
    self.start()
  end
  self.man.left = LANES[self.lane]
end

local game = tgame()   -- methods are called with a dot: game.keydown(key)

local keymap = {
  left = {KEY_LEFT, "Left"},     -- a button's keys, then its label on the help overlay
  right = {KEY_RIGHT, "Right"},
  b = {KEY_PLAY, "Play"},        -- Cross; Start always shows the help overlay
}

return system.init(game.background, keymap,
  function(key) game.keydown(key) end,
  function(key) end,
  {game.clock},
  nil)                           -- or {x, y, w, h}: the rectangle Select zooms to
