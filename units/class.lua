-- The class library: classes are plain tables of members, instances read the
-- members they lack as methods bound to themselves, and abstract methods
-- complain by name when called.

-- Every instance's bound methods, by member name; weak keys so an instance
-- goes when the game drops it.
local cache = setmetatable({}, {__mode = "k"})

-- The global table, as the game's state has it.
local globals = _ENV

-- Errors of the game's making are placed at the game's line (the bootstrap's
-- `fail`, given to built-in units as they load).
local builtin = ...
local fail = type(builtin) == "table" and builtin.fail or error

local function new(...)
  local bases = table.pack(...)
  local class = {}

  -- Members of the bases, the first base holding a member winning.
  for i = 1, bases.n do
    for k, v in pairs(bases[i]) do
      if not class[k] then
        class[k] = v
      end
    end
  end

  class.instanceOf = function(self, klass)
    if rawequal(klass, class) then
      return true
    end
    for i = 1, bases.n do
      if bases[i].instanceOf(self, klass) then
        return true
      end
    end
    return false
  end

  class.getClass = function()
    return class
  end

  -- The dotted path under which the class is reachable from the globals,
  -- found depth first, or nil.
  class.getClassName = function()
    local visited = {}
    local function search(t, name)
      if visited[t] then
        return nil
      end
      visited[t] = true
      for k, v in pairs(t) do
        -- Keys that cannot be joined into a path (tables, booleans) still
        -- get searched under their printed form rather than failing.
        local key = (type(k) == "string" or type(k) == "number") and k or tostring(k)
        if rawequal(v, class) then
          return name .. "." .. key
        end
        if type(v) == "table" then
          local found = search(v, name .. "." .. key)
          if found then
            return found
          end
        end
      end
      return nil
    end
    local path = search(globals, "_G")
    if path then
      return path:sub(4)
    end
    return nil
  end

  -- A missing field of an instance: the class member of that name, bound to
  -- the instance and looked up when called, made once per instance and name.
  local function lookup(instance, name)
    local function bound(...)
      return class[name](instance, ...)
    end
    if name == nil or name ~= name then
      return bound -- nil and NaN cannot be table keys
    end
    local methods = cache[instance]
    if not methods then
      methods = {}
      cache[instance] = methods
    end
    local method = methods[name]
    if method == nil then
      method = bound
      methods[name] = method
    end
    return method
  end

  local instancemeta = {__index = lookup}

  local function makeInstance(t)
    cache[t] = {}
    setmetatable(t, instancemeta)
    return t
  end
  class.makeInstance = makeInstance

  setmetatable(class, {
    __call = function(_, ...)
      local o = {}
      makeInstance(o)
      local constructor = class.new
      if constructor then
        constructor(o, ...)
      end
      return o
    end
  })

  return class
end

-- false for a value that is not a table, nil for a table that is not an
-- instance, otherwise whether it is an instance of klass or of a class
-- derived from it.
local function instanceOf(value, klass)
  if type(value) ~= "table" then
    return false
  end
  if value.instanceOf == nil then
    return nil
  end
  return value.instanceOf(klass)
end

-- A member to be implemented by derived classes: calling it raises an error
-- naming the class and the member.
local function abstract()
  local method = {}
  method.__call = function(_, instance)
    local klass, classname
    if type(instance) == "table" and type(instance.getClass) == "function" then
      klass = instance.getClass()
      classname = instance.getClassName()
    end
    local methodname = "?"
    if type(klass) == "table" then
      for k, v in pairs(klass) do
        if rawequal(v, method) then
          methodname = tostring(k)
          break
        end
      end
    end
    fail("The method " .. (classname or "?") .. "." .. methodname .. " is abstract, please implement it.")
  end
  return setmetatable(method, method)
end

return {new = new, instanceOf = instanceOf, abstract = abstract}
