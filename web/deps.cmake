# Lua 5.3 and bzip2 compiled to WebAssembly from Debian's sources (with
# Debian's patches applied), which scripts/setup-web fetches into its cache.
# The desktop build links Debian's binary packages instead; this file serves
# the emscripten build only.
#
#   QVPLAY_LUA_SOURCE    the unpacked lua5.3 source package
#   QVPLAY_BZIP2_SOURCE  the unpacked bzip2 source package

set(web_source_cache "$ENV{HOME}/.cache/qvplay-web/src")
if(DEFINED ENV{XDG_CACHE_HOME})
  set(web_source_cache "$ENV{XDG_CACHE_HOME}/qvplay-web/src")
endif()
if(DEFINED ENV{QVPLAY_WEB_CACHE})
  set(web_source_cache "$ENV{QVPLAY_WEB_CACHE}/src")
endif()
set(QVPLAY_LUA_SOURCE "${web_source_cache}/lua5.3" CACHE PATH "Debian's lua5.3 source package, unpacked")
set(QVPLAY_BZIP2_SOURCE "${web_source_cache}/bzip2" CACHE PATH "Debian's bzip2 source package, unpacked")

if(NOT EXISTS "${QVPLAY_LUA_SOURCE}/src/lapi.c" OR NOT EXISTS "${QVPLAY_LUA_SOURCE}/src/luaconf.h")
  message(FATAL_ERROR "No Lua 5.3 source at QVPLAY_LUA_SOURCE=${QVPLAY_LUA_SOURCE}: run scripts/setup")
endif()
if(NOT EXISTS "${QVPLAY_BZIP2_SOURCE}/bzlib.c")
  message(FATAL_ERROR "No bzip2 source at QVPLAY_BZIP2_SOURCE=${QVPLAY_BZIP2_SOURCE}: run scripts/setup")
endif()

# ---- Lua 5.3, built as Debian builds liblua5.3: C (gnu99), LUA_COMPAT_5_2
# and the POSIX features. Debian's "linux" target also defines LUA_USE_DLOPEN
# and LUA_USE_READLINE; the first has no meaning in a static WebAssembly
# module and the second serves the interpreter only, so both are left out.

# The public headers as Debian installs them (/usr/include/lua5.3), beside
# the header that Debian's build generates and luaconf.h includes for the
# multiarch library folder of package.cpath.
set(lua_include_dir ${CMAKE_BINARY_DIR}/web-deps/lua5.3)
foreach(header lua.h luaconf.h lualib.h lauxlib.h lua.hpp)
  configure_file(${QVPLAY_LUA_SOURCE}/src/${header} ${lua_include_dir}/${header} COPYONLY)
endforeach()
file(CONFIGURE OUTPUT ${lua_include_dir}/lua5.3-deb-multiarch.h CONTENT
"#ifndef _LUA_DEB_MULTIARCH_
#define _LUA_DEB_MULTIARCH_
#define DEB_HOST_MULTIARCH \"wasm32-unknown-emscripten\"
#endif
")

set(lua_library_sources
  # core
  lapi.c lcode.c lctype.c ldebug.c ldo.c ldump.c lfunc.c lgc.c llex.c
  lmem.c lobject.c lopcodes.c lparser.c lstate.c lstring.c ltable.c
  ltm.c lundump.c lvm.c lzio.c
  # standard libraries (the interpreter lua.c and the compiler luac.c are not built)
  lauxlib.c lbaselib.c lbitlib.c lcorolib.c ldblib.c liolib.c
  lmathlib.c loslib.c lstrlib.c ltablib.c lutf8lib.c loadlib.c linit.c)
list(TRANSFORM lua_library_sources PREPEND ${QVPLAY_LUA_SOURCE}/src/)
add_library(lua53_wasm STATIC ${lua_library_sources})
set_target_properties(lua53_wasm PROPERTIES C_STANDARD 99 C_EXTENSIONS ON)
# Private, as in Debian's package: its headers do not define them for users.
target_compile_definitions(lua53_wasm PRIVATE LUA_COMPAT_5_2 LUA_USE_POSIX)
# Not our code: its warnings are not for this build to show.
target_compile_options(lua53_wasm PRIVATE -w)
# Users include the copies; the library's own files find their headers beside
# them, and the multiarch header here.
target_include_directories(lua53_wasm PUBLIC ${lua_include_dir})

# ---- bzip2: the library files only (no bzip2, bzip2recover).
set(bzip2_include_dir ${CMAKE_BINARY_DIR}/web-deps/bzip2)
configure_file(${QVPLAY_BZIP2_SOURCE}/bzlib.h ${bzip2_include_dir}/bzlib.h COPYONLY)
set(bzip2_library_sources blocksort.c huffman.c crctable.c randtable.c compress.c decompress.c bzlib.c)
list(TRANSFORM bzip2_library_sources PREPEND ${QVPLAY_BZIP2_SOURCE}/)
add_library(bz2_wasm STATIC ${bzip2_library_sources})
target_compile_options(bz2_wasm PRIVATE -w)
target_include_directories(bz2_wasm PRIVATE ${QVPLAY_BZIP2_SOURCE} PUBLIC ${bzip2_include_dir})
