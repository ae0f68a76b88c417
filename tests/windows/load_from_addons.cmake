# The game loads the library from its addons folder, which is neither the game's folder nor the working
# directory, with FFmpeg's DLLs beside it and nowhere on the search path: the library must still reach
# FFmpeg (its GPU probe does, and reports that this GPU cannot encode) and load and unload cleanly.
# cmake -DWINE=... -DHOST=... -DLIBRARY=... -DFFMPEG_BIN=... -DGAME=... -DWORK=... -P load_from_addons.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/addons" "${WORK}/cwd")
file(GLOB ffmpeg_dlls "${FFMPEG_BIN}/avcodec-*.dll" "${FFMPEG_BIN}/avformat-*.dll" "${FFMPEG_BIN}/avutil-*.dll"
  "${FFMPEG_BIN}/swresample-*.dll")
file(COPY "${LIBRARY}" ${ffmpeg_dlls} DESTINATION "${WORK}/addons")
execute_process(COMMAND ${WINE} ${HOST} --plugin "${WORK}/addons/kelvarin.dll" --game "${GAME}" -- "recorder_encoder_codec"
  WORKING_DIRECTORY "${WORK}/cwd" RESULT_VARIABLE exit_code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT exit_code EQUAL 0)
  message(FATAL_ERROR "the host failed (${exit_code}):\n${out}\n${err}")
endif()
foreach(wanted "PLUGIN_LOADING" "PLUGIN_UNLOADED")
  if(NOT out MATCHES "${wanted}")
    message(FATAL_ERROR "no ${wanted} line:\n${out}\n${err}")
  endif()
endforeach()
message(STATUS "${out}")
