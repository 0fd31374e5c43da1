-- Image objects as scripts read them: a fresh image, and the keys that are
-- unknown or written only.

test("HostObjects.FreshImageReads", function()
  img = system.newimage()
  expect_reads("true,0,0,,integer", img.visible, img.width, img.height, img.hint, math.type(img.width))
end)

test("HostObjects.UnknownAndWriteOnlyKeysRaise", function()
  img = system.newimage()
  local cases = {
    {"return img.left", "left not found in image"},
    {"return img.top", "top not found in image"},
    {"return img.layer", "layer not found in image"},
    {"return img.transparent", "transparent not found in image"},
    {"return img.onclick", "onclick not found in image"},
    {"return img.nothing", "nothing not found in image"},
    {"return img[7]", "7 not found in image"},
    {"img.nothing = 1", "nothing not found in image"},
    {"img.Left = 1", "Left not found in image"},
    {"img[2.5] = 1", "2.5 not found in image"},
    {"return img[{}]", "bad argument #2"},
    {"img[true] = 1", "bad argument #2"},
  }
  for _, c in ipairs(cases) do expect_error(c[1], c[2], c[1]) end
end)
