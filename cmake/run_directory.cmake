# The run directory build/run/: what qvplay finds in its current directory
# (roms/, img/, snd/, high/, tahoma.ttf) and the program itself, so that
# `cd build/run && ./qvplay` plays the bundled games.
#
# Bundled games add their packed ROM files with
#   set_property(TARGET run_directory APPEND PROPERTY QVPLAY_ROMS FILE.qvr)
#   add_dependencies(run_directory THE_TARGET_THAT_PACKS_IT)
# and keep their menu pictures in games/GAME/menu/ (ROMNAME.jpg, 480 × 212, and
# ROMNAME_mini.png, 128 × 96, named after the ROM file), copied to img/ as they are.

# The menu font, QVPLAY_MENU_FONT (shell/CMakeLists.txt finds it): copied under
# the name the menu opens.

set(QVPLAY_RUN_DIR ${CMAKE_BINARY_DIR}/run)
file(GLOB run_directory_inputs CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/assets/img/* ${PROJECT_SOURCE_DIR}/assets/snd/* ${PROJECT_SOURCE_DIR}/games/*/menu/*)

# Runs at every build (copies only what changed), so the directory follows the sources.
add_custom_target(run_directory ALL
  COMMAND ${CMAKE_COMMAND}
    -DRUN_DIR=${QVPLAY_RUN_DIR}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DFONT=${QVPLAY_MENU_FONT}
    -DPROGRAM=$<TARGET_FILE:qvplay>
    "-DROMS=$<JOIN:$<TARGET_PROPERTY:run_directory,QVPLAY_ROMS>,|>"
    -P ${PROJECT_SOURCE_DIR}/cmake/assemble_run_directory.cmake
  SOURCES ${run_directory_inputs}
  COMMENT "Assembling the run directory ${QVPLAY_RUN_DIR}"
  VERBATIM)
add_dependencies(run_directory qvplay)
