-- Compatibility unit "classes": shift state and alignment constants.
return {
  tshiftstate = 0,
  ssleft = 0,
  tacenter = 0,
}
