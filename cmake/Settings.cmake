# Settings shared by the shell and the packaging step. They have this one source: the shell reads
# them from the generated header, and `launcher pack` reads them from the shell.
set(BUNDLENAME_AM "assets.buildcache.assetbundlesourcedata.assetmanager.dll"
    CACHE STRING "Asset path of the entry module in the packaging step's output")
set(BUNDLE_KEY "quartzmist@417"
    CACHE STRING "Password of the sealed bundle-information resource")
set(KEY_SALT_HEX "5a656c76616e6531"
    CACHE STRING "8-byte key-derivation salt of the sealed envelope, as 16 hex digits")

if(NOT KEY_SALT_HEX MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "KEY_SALT_HEX must be 16 hex digits")
endif()
string(LENGTH "${KEY_SALT_HEX}" _salt_len)
if(NOT _salt_len EQUAL 16)
  message(FATAL_ERROR "KEY_SALT_HEX must be 16 hex digits")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/shell/BuildSettings.h @ONLY)
