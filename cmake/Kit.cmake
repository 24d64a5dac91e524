# The house warnings, one interface target that every target of the project links privately (the
# installed kit's targets carry none of it, so a game team's own flags rule its modules).
add_library(tessera_warnings INTERFACE)
target_compile_options(tessera_warnings INTERFACE -Wall -Wextra -Wpedantic $<$<BOOL:${TESSERA_WERROR}>:-Werror>)

# What every library of the kit shares: its name in the kit's CMake package, its version and the
# SONAME that modules record (compatible within a minor version while the major version is 0), and
# a run path that finds its neighbours in an installed kit, and hidden visibility.
set(LAUNCHER_SONAME_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
function(tessera_library_properties TARGET EXPORT_NAME)
  set_target_properties(${TARGET} PROPERTIES
    EXPORT_NAME ${EXPORT_NAME}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${LAUNCHER_SONAME_VERSION}
    INSTALL_RPATH "$ORIGIN"
    # Only what the headers mark for export (engine/Export.h, runtime/Export.h, Main/Export.h) leaves
    # the library.
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${TARGET} PRIVATE $<BUILD_INTERFACE:tessera_warnings>)
endfunction()
