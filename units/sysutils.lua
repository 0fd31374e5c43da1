-- Compatibility unit "sysutils": the clock, splitting a time into its parts,
-- and integer formatting, all from the system.
return {
  now = system.now,
  decodetime = system.splittime,
  inttostr = system.inttostr,
  -- Day, month and year of a time.
  decodedate = function(time)
    local _, _, _, _, d, m, y = system.splittime(time)
    return d, m, y
  end,
}
