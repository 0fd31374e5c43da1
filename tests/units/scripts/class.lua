-- The class library (units/class.lua) in a real host: inheritance and
-- members, constructors, instanceOf, class names, abstract methods, and
-- instances that go when dropped. A list of bodies runs each in a game of
-- its own.

-- A tree of classes: Base, Mid from it, Leaf from Mid, and Other.
local function tree()
  C = system.loadunit('class')
  Base = C.new(); Mid = C.new(Base); Leaf = C.new(Mid); Other = C.new()
end

-- A class of two bases, both with a draw.
local function two_bases()
  C = system.loadunit('class')
  P = C.new(); P.draw = function() return 'P' end; P.flag = false
  Q = C.new(); Q.draw = function() return 'Q' end; Q.only = function() return 'q' end; Q.flag = 'Q'
  PQ = C.new(P, Q); o = PQ()
end

-- A member the base gets after the class was made from it.
local function late()
  C = system.loadunit('class')
  Base = C.new(); Mid = C.new(Base)
  Base.draw = function() return 'late' end
  m = Mid()
end

-- One class with a method, and two instances of it.
local function one()
  C = system.loadunit('class')
  K = C.new(); K.draw = function(self) return 1 end
  a = K(); b = K()
end

test("UnitsClass.InheritanceAndMembers", {
  function()
    tree()
    expect_reads("true,true,true", C.instanceOf(Leaf(), Base), C.instanceOf(Leaf(), Mid), C.instanceOf(Leaf(), Leaf))
  end,
  function()
    tree()
    expect_reads("false,false,false", C.instanceOf(Mid(), Leaf), C.instanceOf(Base(), Mid), C.instanceOf(Leaf(), Other))
  end,
  function()
    tree()
    expect_reads("true,true", Leaf().instanceOf(Base), Leaf.instanceOf(nil, Mid))
  end,
  -- The first base holding a true value wins; a member only one base has is copied.
  function()
    two_bases()
    expect_reads("P,q,Q,true,true", o.draw(), o.only(), PQ.flag, C.instanceOf(o, P), C.instanceOf(o, Q))
  end,
  -- Members are copied when the class is made: a later base member is not seen.
  function()
    late()
    expect_reads("function,nil,false", type(m.draw), rawget(Mid, 'draw'), (pcall(m.draw)))
  end,
  function()
    one()
    expect_reads("true,false,true", a.draw == a.draw, a.draw == b.draw, a.draw() == 1)
  end,
  -- A bound method looks its member up when called.
  function()
    C = system.loadunit('class'); K = C.new(); K.draw = function() return 'old' end
    o = K(); f = o.draw; K.draw = function(self, x) return 'new ' .. tostring(self == o) .. ' ' .. x end
    expect_reads("new true 5,new true 6", f(5), o.draw(6))
  end,
  function()
    one()
    expect_reads("function,function,nil", type(a.nothing), type(a[42]), rawget(a, 'nothing'))
  end,
  function()
    one()
    expect_reads("nil,true,true", next(a), a.getClass() == K, K.getClass() == K)
  end,
  -- obj:m(x) passes the instance twice.
  function()
    C = system.loadunit('class'); K = C.new(); o = K()
    K.who = function(...) local s, t = ...; return select('#', ...), s == o, t == o end
    expect_reads("3,true,true", o:who(9))
  end,
})

test("UnitsClass.Constructors", {
  function()
    C = system.loadunit('class'); E = C.new(); e = E(1, 2)
    expect_reads("nil,true", next(e), C.instanceOf(e, E))
  end,
  function()
    C = system.loadunit('class'); A = C.new()
    A.new = function(self, ...) self.args = table.pack(...); self.me = self end
    a = A(1, nil, 'three')
    expect_reads("3,1,nil,three,true", a.args.n, a.args[1], a.args[2], a.args[3], a.me == a)
  end,
  -- A class's own new does not run its base's; a class without one uses the copied one.
  function()
    C = system.loadunit('class'); B = C.new(); B.new = function(self) self.base = true end
    D = C.new(B); D.new = function(self) self.derived = true end
    E = C.new(B); d = D(); e = E()
    expect_reads("nil,true,true", rawget(d, 'base'), d.derived, e.base)
  end,
  -- What new returns is not the instance.
  function()
    C = system.loadunit('class'); K = C.new(); K.new = function(self) return 5 end; o = K()
    expect_reads("table,true", type(o), C.instanceOf(o, K))
  end,
})

test("UnitsClass.InstanceOfOnOtherValues", function()
  C = system.loadunit('class'); K = C.new()
  expect_reads("false,false,false,nil",
               C.instanceOf(3, K), C.instanceOf('s', K), C.instanceOf(nil, K), C.instanceOf({}, K))
end)

test("UnitsClass.ClassNames", {
  function()
    C = system.loadunit('class'); shapes = {circle = C.new()}
    expect_reads("shapes.circle", shapes.circle().getClassName())
  end,
  function()
    C = system.loadunit('class'); Square = C.new()
    expect_reads("Square,Square", Square.getClassName(), Square().getClassName())
  end,
  function()
    C = system.loadunit('class'); local K = C.new(); k = K()
    expect_reads("nil", k.getClassName())
  end,
  -- Tables keyed by tables or booleans on the way do not stop the search.
  function()
    C = system.loadunit('class'); odd = {[{}] = {}, [true] = {x = {}}}; deep = {a = {b = {c = C.new()}}}
    expect_reads("deep.a.b.c", deep.a.b.c.getClassName())
  end,
})

test("UnitsClass.AbstractMethods", function()
  C = system.loadunit('class'); Shape = C.new(); Shape.area = C.abstract()
  Circle = C.new(Shape); local Hidden = C.new(Shape); hidden = Hidden()
  function message(f) local ok, e = pcall(f); return e end
  local cases = {
    {"message(Shape().area)", "The method Shape.area is abstract, please implement it."},
    {"message(Circle().area)", "The method Circle.area is abstract, please implement it."},
    {"message(hidden.area)", "The method ?.area is abstract, please implement it."},
  }
  for _, c in ipairs(cases) do
    local text = eval(c[1])
    expect_ends(text, ": " .. c[2], c[1])
    expect_contains(text, "class.lua", c[1])
  end
  -- Implementing it in a derived class is the way out.
  Circle.area = function() return 3 end
  expect_reads("3", Circle().area())
end)

test("UnitsClass.InstancesGoWhenDropped", function()
  C = system.loadunit('class'); K = C.new(); K.draw = function() end
  seen = setmetatable({}, {__mode = 'k'})
  do local o = K(); local f = o.draw; local g = o.other; seen[o] = true end
  collectgarbage(); collectgarbage()
  expect_eq(next(seen), nil)
end)
