# launcher_add_game_module(NAME SOURCES file... [OUTPUT_DIRECTORY dir])
#
# Builds a game module: a shared object that the hot-update runtime loads from bytes. It links
# against the shell, the runtime and the engine that the host has loaded already, so it binds to
# the same instances of them. The module file is OUTPUT_DIRECTORY/NAME.so (default: the build's
# modules/ folder); `launcher pack --module` takes it from there.
#
# Works the same inside this project and in a game team's project after
# find_package(LauncherShell): both name the libraries Launcher::shell, Tessera::runtime and
# Tessera::engine.
function(launcher_add_game_module NAME)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "launcher_add_game_module(${NAME}) needs SOURCES")
  endif()
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules)
  endif()
  add_library(${NAME} MODULE ${ARG_SOURCES})
  target_link_libraries(${NAME} PRIVATE Launcher::shell Tessera::runtime Tessera::engine)
  if(TARGET tessera_warnings)  # inside this project: its house warnings
    target_link_libraries(${NAME} PRIVATE tessera_warnings)
  endif()
  set_target_properties(${NAME} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # Every symbol must resolve against the shell, runtime and engine. Sanitizer runtimes live in
  # the host program instead, so sanitized builds cannot check this at link time.
  if(NOT TESSERA_SANITIZE AND NOT TESSERA_FUZZ)
    target_link_options(${NAME} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
