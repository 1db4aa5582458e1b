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
