# launcher_add_game_module(NAME SOURCES file... [OUTPUT_DIRECTORY dir] [RUN_ARGS arg...])
#
# Builds a game module: a shared object that the hot-update runtime loads from bytes. It links
# against the shell, the runtime and the engine that the host has loaded already, so it binds to
# the same instances of them. The module file is OUTPUT_DIRECTORY/NAME.so (default: the build's
# modules/ folder); `launcher pack --module` takes it from there.
#
# Also adds the target run-NAME, the development loop: it builds the module and starts
# `launcher run --watch` on it with the app folder NAME-app in the current build folder and
# RUN_ARGS (for example --window or --remote), so that each rebuild of the module (from another
# terminal, or an editor) reboots the running app with it.
#
# Works the same inside this project and in a game team's project after
# find_package(LauncherShell): both name the libraries Launcher::shell, Tessera::runtime and
# Tessera::engine.
function(launcher_add_game_module NAME)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "SOURCES;RUN_ARGS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "launcher_add_game_module(${NAME}) needs SOURCES")
  endif()
  if(NOT TARGET Launcher::shell)
    message(FATAL_ERROR "launcher_add_game_module(${NAME}) builds against the kit's shell: "
                        "find_package(LauncherShell) without COMPONENTS, or with the component shell")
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
    VISIBILITY_INLINES_HIDDEN ON
    # No run path: the host loads the module from bytes and has the libraries loaded already, so
    # the kit's folder on the developer's machine would only travel inside the shipped module.
    SKIP_BUILD_RPATH ON
    INSTALL_RPATH "")
  # Every symbol must resolve against the shell, runtime and engine. Sanitizer runtimes live in
  # the host program instead, so sanitized builds cannot check this at link time.
  if(NOT TESSERA_SANITIZE AND NOT TESSERA_FUZZ)
    target_link_options(${NAME} PRIVATE -Wl,--no-undefined)
  endif()
  if(TESSERA_SANITIZE OR TESSERA_FUZZ OR TESSERA_TSAN)
    # The instrumentation keeps libraries the module's code does not use among its needs (the shell
    # for a runtime test's module), which a test program that has not loaded them finds by the
    # build's run path. Sanitized builds are the project's own and are never shipped.
    set_target_properties(${NAME} PROPERTIES SKIP_BUILD_RPATH OFF)
  endif()

  set(_app ${CMAKE_CURRENT_BINARY_DIR}/${NAME}-app)
  if(TARGET Launcher::launcher)
    _launcher_add_run_target(${NAME} ${_app} ${ARG_RUN_ARGS})
  else()
    # Inside this project the sample module comes before the host; its run target follows once
    # the whole project is configured, if the host is part of the build at all. (A deferred
    # call reads its arguments when it runs, so they are written into it now.)
    set(_call "_launcher_add_run_target_if_host [[${NAME}]] [[${_app}]]")
    foreach(_arg IN LISTS ARG_RUN_ARGS)
      string(APPEND _call " [[${_arg}]]")
    endforeach()
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL ${_call})")
  endif()
endfunction()

function(_launcher_add_run_target NAME APP)
  add_custom_target(run-${NAME}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${APP}
    COMMAND Launcher::launcher run --watch $<TARGET_FILE:${NAME}> --app ${APP} ${ARGN}
    USES_TERMINAL
    COMMENT "Running ${NAME} with launcher run --watch: rebuild ${NAME} to reboot the app, Ctrl-C to stop"
    VERBATIM)
  add_dependencies(run-${NAME} ${NAME})
endfunction()

function(_launcher_add_run_target_if_host NAME APP)
  if(TARGET Launcher::launcher)
    _launcher_add_run_target(${NAME} ${APP} ${ARGN})
  endif()
endfunction()
