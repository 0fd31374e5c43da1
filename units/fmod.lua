-- Compatibility unit "fmod": playing a sample once or looped, and stopping
-- every sound, through the system; the rest does nothing.
-- Argument errors are placed at the game's line (the bootstrap's `fail`).
local builtin = ...
local fmodtypes = system.loadunit("fmodtypes")

local function nothing(...) end

local function fsound_playsound(what, pfs)
  if what ~= fmodtypes.fsound_free and what ~= fmodtypes.fsound_repeat then
    builtin.fail("fsound_playsound can only be called with fsound_free or fsound_repeat, got " ..
                 builtin.describe(what))
  end
  if builtin.kind(pfs) ~= "sound" then
    builtin.fail("fsound_playsound: the sample must be a sound (fmodtypes.pfsoundsample), got " ..
                 builtin.describe(pfs))
  end
  system.playsound(pfs, what == fmodtypes.fsound_repeat)
end

local function fsound_stopsound(what)
  if rawequal(what, fmodtypes.fsound_all) then
    system.stopsounds()
  else
    builtin.fail("fsound_stopsound can only be called with fsound_all, got " .. builtin.describe(what))
  end
end

return {
  fsound_sample_free = nothing,
  fsound_close = nothing,
  fsound_playsound = fsound_playsound,
  fsound_stopsound = fsound_stopsound,
  fsound_setsfxmastervolume = nothing,
}
