# The device-free part of the player: records, loader, sequencer, effects,
# mixer and the block renderer. The music library and the loader's fuzzer
# both build it.
set(VANTOREL_MUSIC_PLAYER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/effects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/envelopes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_callbacks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mixer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/play_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sequencer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/song_length.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voice_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xm_loader.cpp
)
