-- Tower Climb's LCD: every position of every moving thing is its own image,
-- dark until lit, placed where layout.lua says; and the four-digit score.
local class = system.loadunit("class")
local extctrls = system.loadunit("extctrls")
local layout = system.loadunit("layout")

-- The segments of each digit, a (top) to g (middle), for 0 to 9.
local DIGIT_SEGMENTS = {
  [0] = "abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg",
}
local SEGMENT_NAMES = {"a", "b", "c", "d", "e", "f", "g"}

-- Picture bytes by name: each file is read once, whatever shares it.
local picturebytes = {}

-- An image for one segment {picture, left, top}, dark; false stays false (a
-- position that cannot be reached has no segment).
local function newsegment(place)
  if not place then
    return false
  end
  local name = place[1]
  local bytes = picturebytes[name]
  if not bytes then
    bytes = system.loadbin(name .. ".rle")
    picturebytes[name] = bytes
  end
  local image = extctrls.timage()
  image.picture.data = bytes
  image.left = place[2]
  image.top = place[3]
  image.visible = false
  return image
end

-- The segments of a list of places, indexed from `first`.
local function newsegments(places, first)
  local list = {}
  for i, place in ipairs(places) do
    list[first + i - 1] = newsegment(place)
  end
  return list
end

local tlcd = class.new()

-- Images made earlier are drawn over later ones: the pots and the roof go
-- first, so a pot falling past the climber shows whole.
tlcd.new = function(self)
  self.pot = {}
  for row = 0, layout.rows - 1 do
    self.pot[row] = newsegments(layout.pot[row + 1], 0)
  end
  self.cheer = newsegments(layout.cheer, 0)
  self.roofman = newsegments(layout.roofman, 0)
  self.roofmanlift = newsegments(layout.roofman_lift, 0)
  self.climber = {}
  for row = 0, layout.rows - 1 do
    self.climber[row] = newsegments(layout.climber[row + 1], 0)
  end
  self.splash = newsegments(layout.splash, 0)
  self.miss = newsegments(layout.miss, 1)
  self.digits = {}
  for i, places in ipairs(layout.digits) do
    local digit = {}
    for _, name in ipairs(SEGMENT_NAMES) do
      digit[name] = newsegment(places[name])
    end
    self.digits[i] = digit
  end
  self.hi = newsegment(layout.hi)
  self.gameover = newsegment(layout.gameover)
end

-- Whether the climber can hold on at a cell.
tlcd.canhold = function(self, row, column)
  return row >= 0 and row < layout.rows and column >= 0 and column < layout.columns
    and self.climber[row][column] ~= false
end

-- Every segment dark.
tlcd.clear = function(self)
  local function darken(list)
    for _, image in pairs(list) do
      if image then
        image.visible = false
      end
    end
  end
  for row = 0, layout.rows - 1 do
    darken(self.pot[row])
    darken(self.climber[row])
  end
  for _, list in ipairs({self.cheer, self.roofman, self.roofmanlift, self.splash, self.miss}) do
    darken(list)
  end
  for _, digit in ipairs(self.digits) do
    darken(digit)
  end
  self.hi.visible = false
  self.gameover.visible = false
end

-- The number, right aligned, without leading zeros (0 shows as one 0).
tlcd.showscore = function(self, value)
  local count = #self.digits
  local rest = value
  for i = count, 1, -1 do
    local lit = ""
    if i == count or rest > 0 then
      lit = DIGIT_SEGMENTS[rest % 10]
    end
    rest = rest // 10
    for _, name in ipairs(SEGMENT_NAMES) do
      self.digits[i][name].visible = lit:find(name, 1, true) ~= nil
    end
  end
end

-- The first `count` miss marks lit.
tlcd.showmisses = function(self, count)
  for i, image in ipairs(self.miss) do
    image.visible = i <= count
  end
end

return {tlcd = tlcd, layout = layout}
