# The development kit: what `cmake --install` puts under a prefix, in install components that are
# the Debian packages of debian/ one for one (`cmake --install BUILD --component NAME`):
#
#   engine    LIBDIR/libtessera_engine.so.X.Y.Z      with its SONAME link (libtessera-engineX.Y)
#   runtime   LIBDIR/libtessera_runtime.so.X.Y.Z     (libtessera-runtimeX.Y)
#   shell     LIBDIR/liblauncher_shell.so.X.Y.Z      and LIBDIR/launcher/libbootstrap.so, the native
#                                                    bootstrap library it opens by name
#                                                    (liblauncher-shellX.Y)
#   dev       include/launcher-shell/                the headers a game module may include
#             LIBDIR/lib*.so                         the development links
#             LIBDIR/cmake/LauncherShell/            find_package(LauncherShell): Tessera::engine,
#                                                    Tessera::runtime, Launcher::shell,
#                                                    Launcher::launcher, launcher_add_game_module()
#             LIBDIR/pkgconfig/launcher-shell.pc     (liblauncher-shell-dev)
#   launcher  bin/launcher, its manual page          the host (launcher-shell)
#             LIBDIR/launcher/AssetManager.so        the sample entry module `launcher run` boots
#             share/launcher/tessera_java.jar        the Java stand-ins the desktop JVM loads
#
# LIBDIR is lib unless the builder names another (the Debian build names the multiarch folder).
# Every path inside the kit but the pkg-config file's is relative to where it was unpacked, so the kit
# can be moved.
include(CMakePackageConfigHelpers)
set(_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/LauncherShell)

install(TARGETS tessera_engine EXPORT TesseraEngineTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT engine NAMELINK_COMPONENT dev)
install(TARGETS tessera_runtime EXPORT TesseraRuntimeTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(TARGETS launcher_shell EXPORT LauncherShellTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT shell NAMELINK_COMPONENT dev)
install(TARGETS bootstrap LIBRARY DESTINATION ${LAUNCHER_PRIVATE_LIBDIR} COMPONENT shell NAMELINK_SKIP)
install(TARGETS launcher EXPORT LauncherHostTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT launcher)
install(TARGETS AssetManager LIBRARY DESTINATION ${LAUNCHER_PRIVATE_LIBDIR} COMPONENT launcher)
install(FILES ${TESSERA_JAVA_JAR} DESTINATION ${LAUNCHER_DATADIR} COMPONENT launcher)

# The manual page, which the host prints from the table its help comes from (tools/launcher).
install(FILES ${LAUNCHER_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT launcher)

# Headers: the engine's and the runtime's public folders whole, and the shell's public classes.
install(DIRECTORY engine/include/ runtime/include/ DESTINATION ${LAUNCHER_INCLUDEDIR} COMPONENT dev)
foreach(_header IN LISTS LAUNCHER_SHELL_PUBLIC_HEADERS LAUNCHER_SHELL_TRANSITION_HEADERS)
  get_filename_component(_folder ${_header} DIRECTORY)
  install(FILES shell/${_header} DESTINATION ${LAUNCHER_INCLUDEDIR}/${_folder} COMPONENT dev)
endforeach()

# The CMake package, one targets file for each of its components, so that a kit without the host
# still finds the libraries (LauncherShellConfig.cmake checks what each component needs). Engine
# and runtime carry the engine's namespace, the shell and the host ours.
install(EXPORT TesseraEngineTargets NAMESPACE Tessera:: DESTINATION ${_cmake_dir} COMPONENT dev)
install(EXPORT TesseraRuntimeTargets NAMESPACE Tessera:: DESTINATION ${_cmake_dir} COMPONENT dev)
install(EXPORT LauncherShellTargets NAMESPACE Launcher:: DESTINATION ${_cmake_dir} COMPONENT dev)
install(EXPORT LauncherHostTargets NAMESPACE Launcher:: DESTINATION ${_cmake_dir} COMPONENT dev)
configure_package_config_file(cmake/LauncherShellConfig.cmake.in
  ${CMAKE_BINARY_DIR}/kit/LauncherShellConfig.cmake INSTALL_DESTINATION ${_cmake_dir}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_BINDIR)
# While the major version is 0, a minor version may change the module boundary.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kit/LauncherShellConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kit/LauncherShellConfig.cmake
              ${CMAKE_BINARY_DIR}/kit/LauncherShellConfigVersion.cmake
              cmake/LauncherGameModule.cmake
        DESTINATION ${_cmake_dir} COMPONENT dev)

# pkg-config, with the prefix that this install goes to (`--prefix` included), so that its flags are
# plain paths. A kit moved afterwards is found with `pkg-config --define-prefix`.
set(_pc_prefix @prefix@)  # left for the install step
configure_file(cmake/launcher-shell.pc.in ${CMAKE_BINARY_DIR}/kit/launcher-shell.pc.in @ONLY)
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file([[${CMAKE_BINARY_DIR}/kit/launcher-shell.pc.in]] [[${CMAKE_BINARY_DIR}/kit/launcher-shell.pc]] @ONLY)"
  COMPONENT dev)
install(FILES ${CMAKE_BINARY_DIR}/kit/launcher-shell.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
