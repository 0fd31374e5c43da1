# Writes OUTPUT, a C++ source holding every file of the runtime units and the
# built-in pictures as a constant byte array, and the table of built-in files.
# Run as: cmake -DOUTPUT=... -DUNITS_DIR=... -P embed_files.cmake
file(GLOB units RELATIVE ${UNITS_DIR} ${UNITS_DIR}/*.lua)
file(GLOB pictures RELATIVE ${UNITS_DIR}/pictures ${UNITS_DIR}/pictures/*.rle)
list(SORT units)
list(SORT pictures)

set(source "// Generated from units/ by cmake/embed_files.cmake: do not edit.\n")
string(APPEND source "#include \"host/builtin.h\"\n\n")
set(entries "")

function(embed path array_name out_var)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  # A trailing zero keeps even an empty file's array non-empty.
  set(${out_var} "extern const unsigned char ${array_name}[];\nconst unsigned char ${array_name}[] = {\n${bytes}0};\n" PARENT_SCOPE)
  set(embedded_size ${size} PARENT_SCOPE)
endfunction()

foreach(unit ${units})
  string(REGEX REPLACE "\\.lua$" "" stem ${unit})
  embed(${UNITS_DIR}/${unit} qvlua_lua_${stem}_lua array)
  string(APPEND source "${array}")
  if(unit STREQUAL "system.lua")
    string(APPEND source "extern const size_t qvlua_lua_system_lua_len;\nconst size_t qvlua_lua_system_lua_len = ${embedded_size};\n\n")
  else()
    string(APPEND entries "    {\"${unit}\", qvlua_lua_${stem}_lua, ${embedded_size}},\n")
  endif()
endforeach()

foreach(picture ${pictures})
  string(REGEX REPLACE "\\.rle$" "" stem ${picture})
  embed(${UNITS_DIR}/pictures/${picture} qvlua_png_${stem}_rle array)
  string(APPEND source "${array}")
  string(APPEND entries "    {\"${picture}\", qvlua_png_${stem}_rle, ${embedded_size}},\n")
endforeach()

string(APPEND source "\nextern const builtin_file_t builtin_files[];\nconst builtin_file_t builtin_files[] = {\n${entries}    {nullptr, nullptr, 0},\n};\n")
file(WRITE ${OUTPUT}.new "${source}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
