# What every library of the kit shares: its name in the kit's CMake package, its version and the
# SONAME that modules record (compatible within a minor version while the major version is 0), and
# a run path that finds its neighbours in an installed kit.
function(tessera_library_properties TARGET EXPORT_NAME)
  set_target_properties(${TARGET} PROPERTIES
    EXPORT_NAME ${EXPORT_NAME}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
    INSTALL_RPATH "$ORIGIN")
endfunction()
