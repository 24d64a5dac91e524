# The development kit: what `cmake --install` puts under a prefix and `cpack -G DEB` packs.
#
#   bin/launcher                              the host
#   lib/lib{tessera_engine,tessera_runtime,launcher_shell}.so.X.Y.Z   with their SONAMEs and links
#   lib/launcher/libbootstrap.so              the native bootstrap library, opened by name
#   lib/launcher/AssetManager.so              the sample entry module `launcher run` boots
#   share/launcher/tessera_java.jar           the Java stand-ins the desktop JVM loads
#   include/launcher-shell/                   the headers a game module may include
#   lib/cmake/LauncherShell/                  find_package(LauncherShell): Tessera::engine,
#                                             Tessera::runtime, Launcher::shell, Launcher::launcher
#                                             and launcher_add_game_module()
#   lib/pkgconfig/launcher-shell.pc
#
# Every path inside the kit is relative to where it was unpacked, so the kit can be moved.
include(CMakePackageConfigHelpers)
set(_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/LauncherShell)

install(TARGETS tessera_engine tessera_runtime EXPORT TesseraTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS launcher_shell EXPORT LauncherTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS launcher EXPORT LauncherTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS bootstrap LIBRARY DESTINATION ${LAUNCHER_PRIVATE_LIBDIR} NAMELINK_SKIP)
install(TARGETS AssetManager LIBRARY DESTINATION ${LAUNCHER_PRIVATE_LIBDIR})
install(FILES ${TESSERA_JAVA_JAR} DESTINATION ${LAUNCHER_DATADIR})

# Headers: the engine's and the runtime's public folders whole, and the shell's public classes.
install(DIRECTORY engine/include/ runtime/include/ DESTINATION ${LAUNCHER_INCLUDEDIR})
foreach(_header IN LISTS LAUNCHER_SHELL_PUBLIC_HEADERS LAUNCHER_SHELL_TRANSITION_HEADERS)
  get_filename_component(_folder ${_header} DIRECTORY)
  install(FILES shell/${_header} DESTINATION ${LAUNCHER_INCLUDEDIR}/${_folder})
endforeach()

# The CMake package. Engine and runtime carry the engine's namespace, the shell and the host ours.
install(EXPORT TesseraTargets NAMESPACE Tessera:: DESTINATION ${_cmake_dir})
install(EXPORT LauncherTargets NAMESPACE Launcher:: DESTINATION ${_cmake_dir})
configure_package_config_file(cmake/LauncherShellConfig.cmake.in
  ${CMAKE_BINARY_DIR}/kit/LauncherShellConfig.cmake INSTALL_DESTINATION ${_cmake_dir})
# While the major version is 0, a minor version may change the module boundary.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kit/LauncherShellConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kit/LauncherShellConfig.cmake
              ${CMAKE_BINARY_DIR}/kit/LauncherShellConfigVersion.cmake
              cmake/LauncherGameModule.cmake
        DESTINATION ${_cmake_dir})

# pkg-config, relative to the .pc file's own folder.
file(RELATIVE_PATH _prefix_from_pc /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" _prefix_from_pc "${_prefix_from_pc}")
configure_file(cmake/launcher-shell.pc.in ${CMAKE_BINARY_DIR}/kit/launcher-shell.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kit/launcher-shell.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# cpack -G DEB: the kit as one Debian package. Shared-library dependencies are read off the
# binaries; what is opened at run time (the JVM, the fonts, the window library, and libdw, FreeType,
# libpng and libjpeg, which the engine opens at first use) is declared by hand.
set(CPACK_PACKAGE_NAME launcher-shell)
set(CPACK_PACKAGE_VENDOR "The launcher shell team")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Launcher shell and Tessera engine: the host and the kit to build game modules")
set(CPACK_PACKAGE_CONTACT "The launcher shell team <launcher-shell@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "openjdk-17-jre-headless, fonts-dejavu-core, fonts-wqy-microhei, libsdl2-2.0-0, libedit2, libdw1, libfreetype6, libpng16-16, libjpeg62-turbo")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cmake (>= 3.25), g++ (>= 4:12), pkg-config")
include(CPack)
