-- Built-in files before the ROM's own: system.loadbin finds a built-in file
-- by its exact name first.

local rom = {
  member("class.lua", "return 'rom class'"),
  member("Class.lua", "return 'rom Class'"),
  member("system.lua", "rom system"),
  member("a.lua", "short"),
  member("empty.dat", ""),
}

test("BuiltinFiles.LoadbinPrefersBuiltInFilesOverTheRom", {members = rom}, function()
  expect_ne(system.loadbin('class.lua'), "return 'rom class'")
  expect_reads("return 'rom Class',rom system,short",
               system.loadbin('Class.lua'), system.loadbin('system.lua'), system.loadbin('a.lua'))
  expect_reads("true,0", system.loadbin('empty.dat') == '', select('#', system.loadbin('nothing')))
  expect_error(function() system.loadbin({}) end)
end)
