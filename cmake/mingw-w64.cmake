# Cross-compiles the Windows build with Debian's mingw-w64 toolchain (posix thread model, for std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${CMAKE_BINARY_DIR}/staging)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Boost and nlohmann are header-only: reach them through a staging folder that holds only them, never the
# host's whole /usr/include.
set(FENWA_STAGING ${CMAKE_BINARY_DIR}/staging)
file(MAKE_DIRECTORY ${FENWA_STAGING}/include)
foreach(dir boost nlohmann)
  if(NOT EXISTS ${FENWA_STAGING}/include/${dir})
    file(CREATE_LINK /usr/include/${dir} ${FENWA_STAGING}/include/${dir} SYMBOLIC)
  endif()
endforeach()
