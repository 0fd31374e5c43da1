-- Compatibility unit "controls": mouse button and cursor constants.
return {
  tmousebutton = 0,
  mbleft = 0,
  crhelp = 0,
  crhandpoint = 0,
  crdefault = 0,
}
