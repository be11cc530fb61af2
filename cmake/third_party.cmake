# The third-party libraries of the program, each found the way its system provides it and offered under one name,
# so that a library of ours links the same target on every system:
#
#   vexu::json            nlohmann-json, header only
#   vexu::re2             RE2
#   vexu::curl            libcurl, with OpenSSL for TLS (on Windows, with the system's own: Schannel)
#   vexu::brotli_decoder  Brotli's decoder
#   vexu::crypto, vexu::ssl  OpenSSL's libraries
#
# On Linux they are Debian's packages. On Windows they are the static libraries that scripts/windows-deps
# cross-builds from Debian's source packages of the same versions (the toolchain's VEXU_WINDOWS_DEPS).

function(vexu_third_party name)
  add_library(vexu::${name} INTERFACE IMPORTED GLOBAL)
  set_property(TARGET vexu::${name} PROPERTY INTERFACE_LINK_LIBRARIES ${ARGN})
endfunction()

find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto SSL)

if(WIN32)
  # nlohmann-json is plain headers: the Linux package's serve, through a folder that holds nothing else, so that
  # no other header of the build machine's can be reached.
  set(json_root ${CMAKE_BINARY_DIR}/third-party-include/json)
  if(NOT EXISTS ${json_root}/nlohmann)
    file(MAKE_DIRECTORY ${json_root})
    file(CREATE_LINK /usr/include/nlohmann ${json_root}/nlohmann SYMBOLIC)
  endif()
  add_library(vexu_json_headers INTERFACE)
  target_include_directories(vexu_json_headers SYSTEM INTERFACE ${json_root})
  vexu_third_party(json vexu_json_headers)

  find_package(re2 CONFIG REQUIRED)
  vexu_third_party(re2 re2::re2)

  # Static OpenSSL needs the system libraries its code calls, named by its own target so that they follow it
  # on every link line.
  set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt)
  vexu_third_party(crypto OpenSSL::Crypto)
  vexu_third_party(ssl OpenSSL::SSL OpenSSL::Crypto)

  find_path(CURL_INCLUDE_DIR curl/curl.h REQUIRED)
  find_library(CURL_LIBRARY NAMES libcurl.a curl REQUIRED)
  add_library(vexu_curl_static STATIC IMPORTED)
  # The static library names the system libraries its code calls itself (the certificate functions that Schannel's
  # chain checks need, the random numbers, sockets), so that they follow it on every link line. Schannel's own
  # interface it loads at run time.
  set_target_properties(vexu_curl_static PROPERTIES IMPORTED_LOCATION ${CURL_LIBRARY}
                        INTERFACE_INCLUDE_DIRECTORIES ${CURL_INCLUDE_DIR}
                        INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
                        INTERFACE_LINK_LIBRARIES "crypt32;bcrypt;advapi32;ws2_32")
  vexu_third_party(curl vexu_curl_static)

  find_path(BROTLI_INCLUDE_DIR brotli/decode.h REQUIRED)
  find_library(BROTLI_DECODER_LIBRARY NAMES libbrotlidec-static.a libbrotlidec.a brotlidec REQUIRED)
  find_library(BROTLI_COMMON_LIBRARY NAMES libbrotlicommon-static.a libbrotlicommon.a brotlicommon REQUIRED)
  add_library(vexu_brotli_decoder STATIC IMPORTED)
  set_target_properties(vexu_brotli_decoder PROPERTIES IMPORTED_LOCATION ${BROTLI_DECODER_LIBRARY}
                        INTERFACE_INCLUDE_DIRECTORIES ${BROTLI_INCLUDE_DIR}
                        INTERFACE_LINK_LIBRARIES ${BROTLI_COMMON_LIBRARY})
  vexu_third_party(brotli_decoder vexu_brotli_decoder)
else()
  find_package(nlohmann_json 3 REQUIRED)
  vexu_third_party(json nlohmann_json::nlohmann_json)
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET GLOBAL re2)
  vexu_third_party(re2 PkgConfig::RE2)
  vexu_third_party(crypto OpenSSL::Crypto)
  vexu_third_party(ssl OpenSSL::SSL)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET GLOBAL libcurl)
  vexu_third_party(curl PkgConfig::CURL)
  pkg_check_modules(BROTLI_DECODER REQUIRED IMPORTED_TARGET GLOBAL libbrotlidec)
  vexu_third_party(brotli_decoder PkgConfig::BROTLI_DECODER)
endif()
