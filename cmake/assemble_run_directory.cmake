# Fills the run directory (cmake -P): RUN_DIR, SOURCE_DIR, FONT, PROGRAM and
# ROMS (paths joined by "|") come from cmake/run_directory.cmake.
foreach(sub roms img snd high)
  file(MAKE_DIRECTORY ${RUN_DIR}/${sub})
endforeach()

function(copy_into directory)
  foreach(source ${ARGN})
    if(NOT IS_DIRECTORY ${source})
      get_filename_component(name ${source} NAME)
      file(COPY_FILE ${source} ${directory}/${name} ONLY_IF_DIFFERENT)
    endif()
  endforeach()
endfunction()

file(GLOB menu_pictures ${SOURCE_DIR}/assets/img/*.png ${SOURCE_DIR}/assets/img/*.jpg)
file(GLOB menu_sounds ${SOURCE_DIR}/assets/snd/*.mp3 ${SOURCE_DIR}/assets/snd/*.wav)
file(GLOB game_pictures ${SOURCE_DIR}/games/*/menu/*.png ${SOURCE_DIR}/games/*/menu/*.jpg)
copy_into(${RUN_DIR}/img ${menu_pictures} ${game_pictures})
copy_into(${RUN_DIR}/snd ${menu_sounds})

if(ROMS)
  string(REPLACE "|" ";" rom_list "${ROMS}")
  copy_into(${RUN_DIR}/roms ${rom_list})
endif()

file(COPY_FILE ${FONT} ${RUN_DIR}/tahoma.ttf ONLY_IF_DIFFERENT)

# The program itself, as a relative link, so the directory always runs the latest build.
file(RELATIVE_PATH target ${RUN_DIR} ${PROGRAM})
file(CREATE_LINK ${target} ${RUN_DIR}/qvplay SYMBOLIC)
