# The Windows build (cross-compiled with mingw-w64; see
# cmake/mingw-w64-x86_64.cmake): link flags and the dependencies that the
# cross toolchain cannot find by itself.

# Programs and DLLs carry the GCC runtime inside, so they need no mingw DLLs
# beside them, under Wine or on a Windows PC.
add_link_options(-static)

# CLI11 and nlohmann/json are header-only. Their Debian headers live in
# /usr/include, which must never be on the cross compiler's include path
# (the C library headers there are Linux's): the two folders alone are
# linked into the build tree and used from there.
set(kolvar_header_deps ${PROJECT_BINARY_DIR}/windows-deps/include)
foreach(dependency CLI nlohmann)
  if(NOT EXISTS ${kolvar_header_deps}/${dependency})
    if(NOT IS_DIRECTORY /usr/include/${dependency})
      message(FATAL_ERROR "/usr/include/${dependency} is missing: "
                          "./scripts/setup installs it")
    endif()
    file(MAKE_DIRECTORY ${kolvar_header_deps})
    file(CREATE_LINK /usr/include/${dependency}
         ${kolvar_header_deps}/${dependency} SYMBOLIC)
  endif()
endforeach()
foreach(target CLI11::CLI11 nlohmann_json::nlohmann_json)
  if(NOT TARGET ${target})
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES ${kolvar_header_deps})
  endif()
endforeach()
set(CLI11_FOUND TRUE)
set(nlohmann_json_FOUND TRUE)

# GoogleTest, built for Windows from Debian's source package.
if(KOLVAR_BUILD_TESTS AND NOT TARGET GTest::gtest_main)
  set(kolvar_googletest /usr/src/googletest)
  if(NOT EXISTS ${kolvar_googletest}/CMakeLists.txt)
    message(FATAL_ERROR "${kolvar_googletest} is missing: ./scripts/setup "
                        "installs the package googletest")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(kolvar_shared ${BUILD_SHARED_LIBS})
  set(BUILD_SHARED_LIBS OFF)
  add_subdirectory(${kolvar_googletest} ${PROJECT_BINARY_DIR}/googletest
                   EXCLUDE_FROM_ALL SYSTEM)
  set(BUILD_SHARED_LIBS ${kolvar_shared})
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
  set(GTest_FOUND TRUE)
endif()

# The programs run under Wine (ctest's emulator), in a prefix of the build
# tree's own: wine-run makes it on first use.
if(KOLVAR_WINE64 AND KOLVAR_WINESERVER)
  set(KOLVAR_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in
                 ${PROJECT_BINARY_DIR}/wine-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                  GROUP_READ GROUP_EXECUTE WORLD_READ
                                  WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)
endif()
# The Linux build whose programs the Wine tests use on the Linux side of a
# link: the simulator behind a pseudo-terminal, the console's black-box
# tests. Without it those tests are not registered.
set(KOLVAR_HOST_BUILD_DIR "" CACHE PATH
    "A Linux build of Kolvar, for the Wine tests' Linux side")
