-- Egg Catch: four hens roll their eggs down four chutes and the farmer moves
-- his basket to catch them; a broken egg is a miss, and the third ends the game.
local forms = system.loadunit("forms")
local extctrls = system.loadunit("extctrls")
local fmod = system.loadunit("fmod")
local fmodtypes = system.loadunit("fmodtypes")
local registry = system.loadunit("registry")
local class = system.loadunit("class")
local sysutils = system.loadunit("sysutils")
local windows = system.loadunit("windows")
local messages = system.loadunit("messages")
local layout = system.loadunit("layout")

-- Chutes and the farmer's places share their numbers: 1 upper left, 2 lower
-- left, 3 upper right, 4 lower right.
local CHUTES = 4
local STEPS = 5                  -- places of an egg on its chute
local DIAGONAL = {4, 3, 2, 1}    -- the place farthest from each place
local MAX_MISSES = 3
local SCORE_LIMIT = 9999
local FORGIVING_SCORES = {[200] = true, [500] = true}  -- misses are cleared there
local GAME_B_HEAD_START = 25     -- game B plays as if this many points were scored

-- The keys of the desktop program.
local KEY_GAME_A = 65  -- A
local KEY_GAME_B = 66  -- B

local TICK_MS = 100          -- the animation clock
local START_MS = 900         -- from the start tune to the first beat
local DEMO_BEAT_MS = 400
local TEST_TICKS = 12        -- every segment lit when switched on
local CHICK_FIRST_TICK = 6   -- after a miss: the broken egg alone, then the chick runs
local CHICK_TICKS = 2        -- for each of its four places
local SCORE_SHOW_TICKS = 20  -- after the game: score and high score in turn

-- The bars that each digit lights.
local DIGIT_BARS = {
  [0] = "abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg",
}

tfrmeggcatch = class.new(forms.tform)

-- One segment of the panel, dark until shown. Segments showing the same
-- picture share it.
function tfrmeggcatch:segment(name)
  local place = layout[name]
  local image = extctrls.timage()
  local picture = self.pictures[place[1]]
  if picture then
    image.picture = picture
  else
    image.picture.data = system.loadbin(place[1] .. ".rle")
    self.pictures[place[1]] = image.picture
  end
  image.left = place[2]
  image.top = place[3]
  image.visible = false
  table.insert(self.allsegments, image)
  return image
end

function tfrmeggcatch:sample(name)
  local sample = fmodtypes.pfsoundsample()
  sample.data = system.loadbin(name .. ".snd")
  return sample
end

function tfrmeggcatch:new()
  forms.tform.new(self)
  self.pictures = {}
  self.allsegments = {}

  self.imgbackground = extctrls.timage()
  self.imgbackground.picture.data = system.loadbin("background.rle")

  self.imgegg, self.imghen, self.imghenlay, self.imgfarmer = {}, {}, {}, {}
  for chute = 1, CHUTES do
    self.imgegg[chute] = {}
    for step = 1, STEPS do
      self.imgegg[chute][step] = self.segment("egg" .. chute .. "_" .. step)
    end
    self.imghen[chute] = self.segment("hen" .. chute)
    self.imghenlay[chute] = self.segment("henlay" .. chute)
    self.imgfarmer[chute] = self.segment("farmer" .. chute)
  end
  self.imgbroken, self.imgchick = {}, {}
  for side = 1, 2 do
    self.imgbroken[side] = self.segment("broken" .. side)
    self.imgchick[side] = {}
    for place = 1, 4 do
      self.imgchick[side][place] = self.segment("chick" .. side .. "_" .. place)
    end
  end
  self.imgmiss = {}
  for n = 1, MAX_MISSES do
    self.imgmiss[n] = self.segment("miss" .. n)
  end
  self.imgdigit = {}
  for digit = 1, 4 do
    self.imgdigit[digit] = {}
    for bar in ("abcdefg"):gmatch(".") do
      self.imgdigit[digit][bar] = self.segment("digit" .. digit .. "_" .. bar)
    end
  end
  self.imghi = self.segment("hi")
  self.imggamea = self.segment("gamea")
  self.imggameb = self.segment("gameb")
  self.imggameover = self.segment("gameover")

  self.sndstep = self.sample("step")
  self.sndcatch = self.sample("catch")
  self.sndmiss = self.sample("miss")
  self.sndstart = self.sample("start")
  self.sndbonus = self.sample("bonus")
  self.sndgameover = self.sample("gameover")

  -- The beat of the eggs, and the clock of everything else.
  self.tmrclock = extctrls.ttimer()
  self.tmrclock.enabled = false
  self.tmrclock.interval = DEMO_BEAT_MS
  self.tmrclock.ontimer = self.tmrclocktimer
  self.tmranim = extctrls.ttimer()
  self.tmranim.interval = TICK_MS
  self.tmranim.ontimer = self.tmranimtimer
  self.tmranim.enabled = true

  self.ini = registry.treginifile.create("eggcatch.ini")
end

function tfrmeggcatch:formcreate(sender)
  self.hiscore = self.ini.readinteger("EggCatch", "HiScore", 0)
  self.score = 0
  self.misses = 0
  self.game = "A"
  self.position = 1
  self.eggs = {}
  self.animticks = 0
  self.missside = 1
  self.showinghi = false
  -- Switched on: every segment lights for a moment.
  self.mode = "test"
  for _, image in ipairs(self.allsegments) do
    image.visible = true
  end
end

-- ---- What the panel shows

function tfrmeggcatch:showdigits(value)
  local text = sysutils.inttostr(value)
  text = string.rep(" ", 4 - #text) .. text
  for digit = 1, 4 do
    local bars = DIGIT_BARS[tonumber(text:sub(digit, digit))] or ""
    for bar, image in pairs(self.imgdigit[digit]) do
      image.visible = bars:find(bar, 1, true) ~= nil
    end
  end
end

function tfrmeggcatch:showscore()
  self.imghi.visible = self.showinghi
  self.showdigits(self.showinghi and self.hiscore or self.score)
end

function tfrmeggcatch:showfarmer()
  for place = 1, CHUTES do
    self.imgfarmer[place].visible = place == self.position
  end
end

function tfrmeggcatch:showeggs()
  for chute = 1, CHUTES do
    for step = 1, STEPS do
      self.imgegg[chute][step].visible = false
    end
  end
  for _, egg in ipairs(self.eggs) do
    self.imgegg[egg.chute][egg.step].visible = true
  end
end

function tfrmeggcatch:showhens(laying)
  for chute = 1, CHUTES do
    self.imghen[chute].visible = chute ~= laying
    self.imghenlay[chute].visible = chute == laying
  end
end

function tfrmeggcatch:showmisses()
  for n = 1, MAX_MISSES do
    self.imgmiss[n].visible = n <= self.misses
  end
end

function tfrmeggcatch:hidechick()
  for side = 1, 2 do
    self.imgbroken[side].visible = false
    for place = 1, 4 do
      self.imgchick[side][place].visible = false
    end
  end
end

function tfrmeggcatch:play(sample)
  if self.mode ~= "demo" then
    fmod.fsound_playsound(fmodtypes.fsound_free, sample)
  end
end

-- ---- The rules

-- How far the game has come: the speed and the number of eggs follow it.
function tfrmeggcatch:level()
  if self.game == "B" then
    return self.score + GAME_B_HEAD_START
  end
  return self.score
end

function tfrmeggcatch:beatinterval()
  if self.mode == "demo" then
    return DEMO_BEAT_MS
  end
  return math.max(150, math.floor(440 * 0.988 ^ self.level()))
end

function tfrmeggcatch:mosteggs()
  if self.mode == "demo" then
    return 2
  end
  local level = self.level()
  if level >= 40 then
    return 4
  elseif level >= 8 then
    return 3
  end
  return 2
end

-- A hen may lay an egg at the top of her chute. An egg laid right after
-- another never asks the farmer to cross from one corner to the other.
function tfrmeggcatch:layegg()
  local laying = nil
  if #self.eggs < self.mosteggs() and (#self.eggs == 0 or system.random(100) < 55) then
    local previous = nil
    for _, egg in ipairs(self.eggs) do
      if egg.step == 2 then
        previous = egg.chute
      end
    end
    repeat
      laying = system.random(CHUTES) + 1
    until previous == nil or laying ~= DIAGONAL[previous]
    table.insert(self.eggs, {chute = laying, step = 1})
  end
  self.showhens(laying)
end

-- One more point; returns the sound that goes with it.
function tfrmeggcatch:addpoint()
  self.score = math.min(self.score + 1, SCORE_LIMIT)
  local sound = self.sndcatch
  if FORGIVING_SCORES[self.score] and self.misses > 0 then
    self.misses = 0
    self.showmisses()
    sound = self.sndbonus
  end
  if self.score > self.hiscore then
    self.hiscore = self.score
    self.ini.writeinteger("EggCatch", "HiScore", self.hiscore)
  end
  self.showscore()
  return sound
end

-- The farmer of the demonstration is always where the next egg comes down.
function tfrmeggcatch:autofarmer()
  local best = nil
  for _, egg in ipairs(self.eggs) do
    if best == nil or egg.step > best.step then
      best = egg
    end
  end
  if best then
    self.position = best.chute
    self.showfarmer()
  end
end

-- A beat: the egg at the end of its chute drops, into the basket or onto the
-- ground; the others roll one place on, and a hen may lay.
function tfrmeggcatch:beat()
  local sound = self.sndstep
  for i = #self.eggs, 1, -1 do
    local egg = self.eggs[i]
    if egg.step == STEPS then
      table.remove(self.eggs, i)
      if egg.chute == self.position then
        if self.mode == "play" then
          sound = self.addpoint()
        end
      else
        self.showeggs()
        self.miss(egg.chute)
        return
      end
    end
  end
  for _, egg in ipairs(self.eggs) do
    egg.step = egg.step + 1
  end
  self.layegg()
  self.showeggs()
  if self.mode == "demo" then
    self.autofarmer()
  end
  self.play(sound)
  self.tmrclock.interval = self.beatinterval()
end

function tfrmeggcatch:miss(chute)
  self.misses = self.misses + 1
  self.showmisses()
  self.showhens(nil)
  self.missside = chute <= 2 and 1 or 2
  self.imgbroken[self.missside].visible = true
  self.mode = "miss"
  self.animticks = 0
  self.tmrclock.enabled = false
  self.play(self.sndmiss)
end

-- After a miss the chick hatches from the broken egg and runs off; then the
-- game goes on, or ends with the last miss.
function tfrmeggcatch:chickrun()
  self.animticks = self.animticks + 1
  local place = (self.animticks - CHICK_FIRST_TICK) // CHICK_TICKS + 1
  if place > 4 then
    self.hidechick()
    if self.misses >= MAX_MISSES then
      self.gameover()
    else
      self.mode = "play"
      self.tmrclock.interval = self.beatinterval()
      self.tmrclock.enabled = true
    end
    return
  end
  if place >= 1 then
    local chicks = self.imgchick[self.missside]
    if not chicks[place].visible then
      for n = 1, 4 do
        chicks[n].visible = n == place
      end
      self.imgbroken[self.missside].visible = place == 1
      self.play(self.sndstep)
    end
  end
end

function tfrmeggcatch:gameover()
  self.mode = "over"
  self.animticks = 0
  self.imggameover.visible = true
  self.tmrclock.enabled = false
  self.play(self.sndgameover)
end

function tfrmeggcatch:startgame(game)
  self.game = game
  self.mode = "play"
  self.score = 0
  self.misses = 0
  self.eggs = {}
  self.showinghi = false
  for _, image in ipairs(self.allsegments) do
    image.visible = false
  end
  self.imggamea.visible = game == "A"
  self.imggameb.visible = game == "B"
  self.showscore()
  self.showfarmer()
  self.showhens(nil)
  self.play(self.sndstart)
  self.tmrclock.interval = START_MS
  self.tmrclock.enabled = true
end

function tfrmeggcatch:startdemo()
  self.mode = "demo"
  self.eggs = {}
  self.showinghi = true
  for _, image in ipairs(self.allsegments) do
    image.visible = false
  end
  self.showscore()
  self.showfarmer()
  self.showhens(nil)
  self.tmrclock.interval = DEMO_BEAT_MS
  self.tmrclock.enabled = true
end

-- ---- Events

function tfrmeggcatch:tmrclocktimer(sender)
  if self.mode == "play" or self.mode == "demo" then
    self.beat()
  end
end

function tfrmeggcatch:tmranimtimer(sender)
  if self.mode == "test" then
    self.animticks = self.animticks + 1
    if self.animticks >= TEST_TICKS then
      self.startdemo()
    end
  elseif self.mode == "miss" then
    self.chickrun()
  elseif self.mode == "over" then
    self.animticks = self.animticks + 1
    if self.animticks % SCORE_SHOW_TICKS == 0 then
      self.showinghi = not self.showinghi
      self.showscore()
    end
  end
end

function tfrmeggcatch:moveto(side, arm)
  if self.mode == "play" or self.mode == "miss" or self.mode == "over" then
    local oldside = (self.position - 1) // 2
    local oldarm = (self.position - 1) % 2
    self.position = (side or oldside) * 2 + (arm or oldarm) + 1
    self.showfarmer()
  end
end

function tfrmeggcatch:onkeydown(sender, key, shift)
  if key == forms.vk_left then
    self.moveto(0, nil)
  elseif key == forms.vk_right then
    self.moveto(1, nil)
  elseif key == forms.vk_up then
    self.moveto(nil, 0)
  elseif key == forms.vk_down then
    self.moveto(nil, 1)
  elseif (key == KEY_GAME_A or key == KEY_GAME_B) and self.mode ~= "play" and self.mode ~= "miss" then
    self.startgame(key == KEY_GAME_A and "A" or "B")
  end
end

frmeggcatch = tfrmeggcatch()
frmeggcatch.formcreate(frmeggcatch)
frmeggcatch.show()

local keymap = {
  left = {forms.vk_left, "LEFT"},
  right = {forms.vk_right, "RIGHT"},
  up = {forms.vk_up, "UP"},
  down = {forms.vk_down, "DOWN"},
  b = {KEY_GAME_A, "GAME A"},
  a = {KEY_GAME_B, "GAME B"},
}

local function keydown(key)
  frmeggcatch.onkeydown(frmeggcatch, key, 0)
end

local function keyup(key)
  frmeggcatch.onkeyup(frmeggcatch, key, 0)
end

return system.init(frmeggcatch.imgbackground, keymap, keydown, keyup,
                   {frmeggcatch.tmrclock, frmeggcatch.tmranim}, nil)
