-- Compatibility unit "extctrls": images and timers are the system's own.
return {
  timage = system.newimage,
  ttimer = system.newtimer,
}
