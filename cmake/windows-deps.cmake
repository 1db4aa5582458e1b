# What the Windows build takes from this Debian machine: fmt and nlohmann-json header-only from
# their Debian headers (seen alone, without the rest of /usr/include), GoogleTest from Debian's
# sources (which names its targets GTest::...), zlib from the MinGW-w64 package.
set(shim ${CMAKE_BINARY_DIR}/debian-headers)
file(MAKE_DIRECTORY ${shim})
foreach(dir fmt nlohmann)
  if(NOT EXISTS ${shim}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${shim}/${dir} SYMBOLIC)
  endif()
endforeach()
add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${shim})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${shim})

find_package(Threads REQUIRED)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# zlib from the MinGW-w64 package.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# cpp-httplib as one whole header (Debian's own package is split, its code in a Linux library),
# unpacked from Debian's source package by scripts/windows-sources. The same target name as the
# Linux build's.
set(QUORVANE_HTTPLIB_DIR ${PROJECT_SOURCE_DIR}/build/windows-sources/cpp-httplib
    CACHE PATH "folder of cpp-httplib's whole httplib.h")
if(NOT EXISTS ${QUORVANE_HTTPLIB_DIR}/httplib.h)
  message(FATAL_ERROR "${QUORVANE_HTTPLIB_DIR}/httplib.h is missing: run scripts/windows-sources")
endif()
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
target_include_directories(PkgConfig::HTTPLIB SYSTEM INTERFACE ${QUORVANE_HTTPLIB_DIR})
target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32 crypt32)
