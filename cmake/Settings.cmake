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

# The Ed25519 public key whose signature the boot controller requires on the entry module's
# archive: a PEM file ("-----BEGIN PUBLIC KEY-----", from `openssl pkey -pubout`). Empty: any intact
# archive boots, signed or not.
set(TRUSTED_MODULE_KEY "" CACHE FILEPATH "PEM file of the Ed25519 public key that entry modules must be signed with (empty: integrity only)")
set(TRUSTED_MODULE_KEY_PEM "")
if(TRUSTED_MODULE_KEY)
  if(NOT EXISTS "${TRUSTED_MODULE_KEY}")
    message(FATAL_ERROR "TRUSTED_MODULE_KEY: no file ${TRUSTED_MODULE_KEY}")
  endif()
  file(READ "${TRUSTED_MODULE_KEY}" TRUSTED_MODULE_KEY_PEM)
  if(NOT TRUSTED_MODULE_KEY_PEM MATCHES "-----BEGIN PUBLIC KEY-----[A-Za-z0-9+/=\r\n]+-----END PUBLIC KEY-----")
    message(FATAL_ERROR "TRUSTED_MODULE_KEY: ${TRUSTED_MODULE_KEY} holds no PEM public key "
                        "(make one with: openssl pkey -in KEY.pem -pubout -out KEY.pub.pem)")
  endif()
  string(REGEX MATCH "-----BEGIN PUBLIC KEY-----[A-Za-z0-9+/=\r\n]+-----END PUBLIC KEY-----"
         TRUSTED_MODULE_KEY_PEM "${TRUSTED_MODULE_KEY_PEM}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TRUSTED_MODULE_KEY}")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/shell/BuildSettings.h @ONLY)
