-- Tower Climb: a two-screen LCD game. Climb the tower from the street on the
-- bottom screen to the roof on the top one, dodging the flowerpots that the
-- caretaker drops; each climb is faster. Three misses end the game.
local forms = system.loadunit("forms")
local extctrls = system.loadunit("extctrls")
local fmod = system.loadunit("fmod")
local fmodtypes = system.loadunit("fmodtypes")
local registry = system.loadunit("registry")
local class = system.loadunit("class")
local segments = system.loadunit("segments")

local layout = segments.layout
local TOP_ROW = layout.rows - 1

-- Desktop keys the buttons send besides the arrows.
local KEY_GAME_A = 65 -- A
local KEY_GAME_B = 66 -- B
local KEY_ZOOM = 90   -- Z
local KEY_HELP = 112  -- F1

-- Points: one for every row first reached in a climb, a bonus for the roof,
-- and as much again for surprising the caretaker on his own spot.
local ROOF_BONUS = 10
local CAUGHT_BONUS = 10
local MISS_LIMIT = 3
local MISSES_FORGIVEN_AT = 200
local MAX_SCORE = 9999
local GAME_B_LEVEL = 4

-- The caretaker's step: ms between two moves of the pots, by level.
local function stepinterval(level)
  return math.max(150, 480 - 40 * level)
end

TTowerForm = class.new(forms.tform)

TTowerForm.new = function(self)
  forms.tform.new(self)
  self.lcd = segments.tlcd()
  self.ini = registry.treginifile.create("towerclimb.ini")
  self.hiscore = self.ini.readinteger("TowerClimb", "HiScore", 0)

  self.sounds = {}
  for _, name in ipairs({"step", "move", "hit", "roof", "point", "over", "start"}) do
    local sample = fmodtypes.pfsoundsample()
    sample.data = system.loadbin(name .. ".snd")
    self.sounds[name] = sample
  end

  -- Every field is set here: an instance reads a missing one as a method.
  self.state = "idle" -- idle, play, miss, roof, over
  self.score = 0
  self.misses = 0
  self.level = 0
  self.forgiven = false
  self.newrecord = false
  self.climberrow = 0
  self.climbercolumn = 0
  self.bestrow = 0
  self.roofcolumn = layout.columns - 1
  self.lifting = false
  self.caught = false
  self.bonus = 0
  self.countdown = 0
  self.pots = {}
  self.splashes = {}
  for row = 0, TOP_ROW do
    self.pots[row] = {}
  end
  self.clearpots()

  -- The zoom shows the screen where the action is. Select reaches the form as
  -- KEY_ZOOM just before system.init's frame function toggles the zoom, so
  -- `zoomed` follows the player's choice; zoomrect is the very table given to
  -- system.init, changed in place, so the frame function zooms to it too.
  self.zoomed = false
  self.helpheld = false
  self.zoomrect = {table.unpack(layout.screens.top)}

  self.gametimer = extctrls.ttimer()
  self.gametimer.ontimer = self.ongametimer
  self.gametimer.interval = stepinterval(0)
  self.gametimer.enabled = false
  self.animtimer = extctrls.ttimer()
  self.animtimer.ontimer = self.onanimtimer
  self.animtimer.interval = 100
  self.animtimer.enabled = true

  self.showidle()
end

TTowerForm.play = function(self, name)
  fmod.fsound_playsound(fmodtypes.fsound_free, self.sounds[name])
end

TTowerForm.clearpots = function(self)
  for row = 0, TOP_ROW do
    for column = 0, layout.columns - 1 do
      self.pots[row][column] = false
    end
  end
  for column = 0, layout.columns - 1 do
    self.splashes[column] = false
  end
end

TTowerForm.potcount = function(self)
  local count = 0
  for row = 0, TOP_ROW do
    for column = 0, layout.columns - 1 do
      if self.pots[row][column] then
        count = count + 1
      end
    end
  end
  return count
end

-- Lights the segments that show the game's state, and darkens the rest.
TTowerForm.redraw = function(self)
  local lcd = self.lcd
  for row = 0, TOP_ROW do
    for column = 0, layout.columns - 1 do
      lcd.pot[row][column].visible = self.pots[row][column]
      local climber = lcd.climber[row][column]
      if climber then
        climber.visible = self.state ~= "roof" and row == self.climberrow and column == self.climbercolumn
      end
    end
  end
  for column = 0, layout.columns - 1 do
    local cheering = self.state == "roof" and column == self.climbercolumn
    lcd.cheer[column].visible = cheering
    local onroof = column == self.roofcolumn and not (cheering and self.caught)
    lcd.roofman[column].visible = onroof and not self.lifting
    lcd.roofmanlift[column].visible = onroof and self.lifting
    lcd.splash[column].visible = self.splashes[column]
  end
  lcd.showmisses(self.misses)
  lcd.showscore(self.score)
  lcd.gameover.visible = self.state == "over"
end

TTowerForm.showidle = function(self)
  self.lcd.clear()
  self.climberrow = 0
  self.climbercolumn = 0
  self.redraw()
  self.lcd.showscore(self.hiscore)
  self.lcd.hi.visible = true
  self.followzoom()
end

-- ---- Zoom

-- The screen where the action is: the climber's, or the top one (score and
-- roof) between games and while he stands on the roof.
TTowerForm.actionscreen = function(self)
  if self.helpheld then
    return layout.screens.middle
  end
  if self.state == "play" or self.state == "miss" then
    if self.climberrow <= layout.lastbottomrow then
      return layout.screens.bottom
    end
  end
  return layout.screens.top
end

TTowerForm.followzoom = function(self)
  local screen = self.actionscreen()
  for i = 1, 4 do
    self.zoomrect[i] = screen[i]
  end
  if self.zoomed then
    system.setzoom(self.zoomrect)
  end
end

-- ---- The game

TTowerForm.startgame = function(self, level)
  self.score = 0
  self.misses = 0
  self.level = level
  self.forgiven = false
  self.newrecord = false
  self.lcd.hi.visible = false
  self.play("start")
  self.newclimb()
end

-- The climber back on the street, the sky clear, at the level's pace.
TTowerForm.newclimb = function(self)
  self.state = "play"
  self.climberrow = 0
  self.climbercolumn = 0
  self.bestrow = 0
  self.lifting = false
  self.caught = false
  self.clearpots()
  self.gametimer.interval = stepinterval(self.level)
  self.gametimer.enabled = true
  self.redraw()
  self.followzoom()
end

TTowerForm.addscore = function(self, points)
  local before = self.score
  self.score = math.min(MAX_SCORE, self.score + points)
  if before < MISSES_FORGIVEN_AT and self.score >= MISSES_FORGIVEN_AT and not self.forgiven then
    self.forgiven = true
    self.misses = 0
  end
end

TTowerForm.hitcheck = function(self)
  if self.pots[self.climberrow][self.climbercolumn] then
    self.pots[self.climberrow][self.climbercolumn] = false
    self.state = "miss"
    self.countdown = 12
    self.gametimer.enabled = false
    self.play("hit")
    self.redraw()
    return true
  end
  return false
end

TTowerForm.moveclimber = function(self, row, column)
  if not self.lcd.canhold(row, column) then
    return
  end
  self.climberrow = row
  self.climbercolumn = column
  if row > self.bestrow then
    self.bestrow = row
    self.addscore(1)
  end
  self.play("move")
  self.redraw()
  if not self.hitcheck() then
    self.followzoom()
  end
end

TTowerForm.reachroof = function(self)
  self.state = "roof"
  self.caught = self.climbercolumn == self.roofcolumn
  self.bonus = ROOF_BONUS + (self.caught and CAUGHT_BONUS or 0)
  self.countdown = 6
  self.gametimer.enabled = false
  self.lifting = false
  self.clearpots()
  self.play("roof")
  self.redraw()
  self.followzoom()
end

TTowerForm.gameover = function(self)
  self.state = "over"
  self.gametimer.enabled = false
  if self.score > self.hiscore then
    self.hiscore = self.score
    self.newrecord = true
    self.ini.writeinteger("TowerClimb", "HiScore", self.hiscore)
  end
  self.play("over")
  self.redraw()
  self.followzoom()
end

-- Where the caretaker goes next: mostly towards the climber.
TTowerForm.moveroofman = function(self)
  local column = self.roofcolumn
  if system.random(10) < 6 then
    if self.climbercolumn < column then
      column = column - 1
    elseif self.climbercolumn > column then
      column = column + 1
    end
  else
    column = column + (system.random(2) == 0 and -1 or 1)
  end
  self.roofcolumn = math.max(0, math.min(layout.columns - 1, column))
end

-- One step: the pots fall a row, the caretaker drops, lifts or walks.
TTowerForm.ongametimer = function(self, sender)
  if self.state ~= "play" then
    return
  end
  for column = 0, layout.columns - 1 do
    self.splashes[column] = false
  end
  for row = 0, TOP_ROW do
    for column = 0, layout.columns - 1 do
      if self.pots[row][column] then
        self.pots[row][column] = false
        if row == 0 then
          self.splashes[column] = true
        else
          self.pots[row - 1][column] = true
        end
      end
    end
  end
  if self.lifting then
    self.pots[TOP_ROW][self.roofcolumn] = true
    self.lifting = false
  else
    local free = true
    for row = TOP_ROW - 1, TOP_ROW do
      free = free and not self.pots[row][self.roofcolumn]
    end
    local chance = math.min(80, 50 + 6 * self.level)
    if free and self.potcount() < 3 + self.level and system.random(100) < chance then
      self.lifting = true
    elseif system.random(2) == 0 then
      self.moveroofman()
    end
  end
  self.play("step")
  self.redraw()
  self.hitcheck()
end

-- Animations: the hit climber blinking, the count of the roof bonus; between
-- games the random numbers are stirred, so each game falls differently.
TTowerForm.onanimtimer = function(self, sender)
  local lcd = self.lcd
  if self.state == "miss" then
    self.countdown = self.countdown - 1
    lcd.climber[self.climberrow][self.climbercolumn].visible = self.countdown % 2 == 1
    if self.countdown == 0 then
      self.misses = self.misses + 1
      if self.misses >= MISS_LIMIT then
        self.gameover()
      else
        self.newclimb()
      end
    end
  elseif self.state == "roof" then
    if self.countdown > 0 then
      self.countdown = self.countdown - 1
    elseif self.bonus > 0 then
      self.bonus = self.bonus - 1
      self.addscore(1)
      self.play("point")
      self.redraw()
    else
      self.level = self.level + 1
      self.newclimb()
    end
  elseif self.state == "over" and self.newrecord then
    self.countdown = (self.countdown + 1) % 8
    lcd.hi.visible = self.countdown < 4
  end
  if self.state == "idle" or self.state == "over" then
    system.random(2)
  end
end

TTowerForm.onkeydown = function(self, sender, key)
  if key == KEY_ZOOM then
    self.zoomed = not self.zoomed
    self.followzoom()
  elseif key == KEY_HELP then
    self.helpheld = true
    self.followzoom()
  elseif self.state == "idle" or self.state == "over" then
    if key == KEY_GAME_A then
      self.startgame(0)
    elseif key == KEY_GAME_B then
      self.startgame(GAME_B_LEVEL)
    end
  elseif self.state == "play" then
    local row, column = self.climberrow, self.climbercolumn
    if key == forms.vk_up then
      if row == TOP_ROW then
        self.reachroof()
      else
        self.moveclimber(row + 1, column)
      end
    elseif key == forms.vk_down then
      self.moveclimber(row - 1, column)
    elseif key == forms.vk_left then
      self.moveclimber(row, column - 1)
    elseif key == forms.vk_right then
      self.moveclimber(row, column + 1)
    end
  end
end

TTowerForm.onkeyup = function(self, sender, key)
  if key == KEY_HELP then
    self.helpheld = false
    self.followzoom()
  end
end

towerform = TTowerForm()
towerform.show()

local background = extctrls.timage()
background.picture.data = system.loadbin("background.rle")

local keymap = {
  up = {forms.vk_up, "Climb"},
  down = {forms.vk_down, "Down"},
  left = {forms.vk_left, "Left"},
  right = {forms.vk_right, "Right"},
  b = {KEY_GAME_A, "Game A"},
  a = {KEY_GAME_B, "Game B"},
  select = {KEY_ZOOM, "Zoom"},
  start = {KEY_HELP, "Help"},
}

local function keydown(key)
  towerform.onkeydown(towerform, key)
end

local function keyup(key)
  towerform.onkeyup(towerform, key)
end

return system.init(background, keymap, keydown, keyup, {towerform.gametimer, towerform.animtimer},
  towerform.zoomrect)
