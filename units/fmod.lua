-- Compatibility unit "fmod": playing a sample once or looped, and stopping
-- every sound, through the system; the rest does nothing.
local fmodtypes = system.loadunit("fmodtypes")

local function nothing(...) end

local function fsound_playsound(what, pfs)
  if what == fmodtypes.fsound_free or what == fmodtypes.fsound_repeat then
    system.playsound(pfs, what == fmodtypes.fsound_repeat)
  else
    error("fsound_playsound can only be called with fsound_free or fsound_repeat")
  end
end

local function fsound_stopsound(what)
  if rawequal(what, fmodtypes.fsound_all) then
    system.stopsounds()
  else
    error("fsound_stopsound can only be called with fsound_all")
  end
end

return {
  fsound_sample_free = nothing,
  fsound_close = nothing,
  fsound_playsound = fsound_playsound,
  fsound_stopsound = fsound_stopsound,
  fsound_setsfxmastervolume = nothing,
}
