-- Compatibility unit "fmodtypes": the sound sample constructor is the
-- system's, and the play modes and the "every channel" marker.
return {
  pfsoundsample = system.newsound,
  fsound_free = 0,
  fsound_repeat = 1,
  fsound_all = {}, -- compared by identity
}
