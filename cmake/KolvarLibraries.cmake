# kolvar_installed_rpath(TARGET) lets an installed shared library or program
# find the shared libraries it needs in the prefix's library folder, wherever
# the prefix is: a library loaded from a prefix that the system does not
# search still finds the ones beside it.
function(kolvar_installed_rpath name)
  if(WIN32 OR APPLE OR NOT BUILD_SHARED_LIBS)
    return()
  endif()
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "EXECUTABLE")
    file(RELATIVE_PATH up "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
    set(rpath "$ORIGIN/${up}")
  else()
    set(rpath "$ORIGIN")
  endif()
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "${rpath}")
endfunction()

# kolvar_add_libraries(NAME CORE|PLATFORM [DLL_SOURCES source...]) builds the
# OBJECT library NAME_objects, compiled once, into two libraries:
#   NAME           the installed one, static or shared as BUILD_SHARED_LIBS
#                  says. Shared, it exports only what the public headers mark
#                  KOLVAR_API (the core) or KOLVAR_PLATFORM_API (a platform)
#                  and is versioned by the project (SOVERSION is the major
#                  version).
#   NAME_internal  always static, for the tests and the kolvar command, which
#                  use the private decoders and helpers as well.
# Both ask their users for C++20 at least, so a newer standard stays theirs.
#
# On Windows a DLL's objects are compiled apart, with dllexport and
# dllimport, and the static archive's without them (its users define
# KOLVAR_STATIC). DLL_SOURCES are private utilities of the core that a
# platform DLL compiles in, since the core DLL does not export them.
function(kolvar_add_libraries name kind)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DLL_SOURCES")
  set(objects ${name}_objects)
  set_target_properties(${objects} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${objects} PRIVATE
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_compile_features(${objects} PRIVATE cxx_std_20)

  set(windows_dll OFF)
  if(WIN32 AND BUILD_SHARED_LIBS)
    set(windows_dll ON)
    get_target_property(sources ${objects} SOURCES)
    get_target_property(definitions ${objects} COMPILE_DEFINITIONS)
    set(dll_objects ${name}_dll_objects)
    add_library(${dll_objects} OBJECT ${sources} ${arg_DLL_SOURCES})
    target_include_directories(${dll_objects} PRIVATE
      ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
    target_compile_features(${dll_objects} PRIVATE cxx_std_20)
    if(definitions)
      target_compile_definitions(${dll_objects} PRIVATE ${definitions})
    endif()
    target_compile_definitions(${dll_objects} PRIVATE KOLVAR_BUILDING_${kind})
    add_library(${name} SHARED $<TARGET_OBJECTS:${dll_objects}>)
    # kolvar.dll, with the import library libkolvar.dll.a.
    set_target_properties(${name} PROPERTIES PREFIX "")
  else()
    add_library(${name} $<TARGET_OBJECTS:${objects}>)
  endif()
  if(WIN32)
    target_compile_definitions(${objects} PRIVATE KOLVAR_STATIC)
  endif()
  add_library(${name}_internal STATIC $<TARGET_OBJECTS:${objects}>)
  foreach(library ${name} ${name}_internal)
    target_include_directories(${library} PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_compile_features(${library} PUBLIC cxx_std_20)
  endforeach()
  if(WIN32)
    target_compile_definitions(${name}_internal INTERFACE KOLVAR_STATIC)
    if(NOT windows_dll)
      target_compile_definitions(${name} INTERFACE KOLVAR_STATIC)
    endif()
  endif()
  kolvar_installed_rpath(${name})
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  # A shared library that needs a symbol no library exports fails to link
  # here rather than in an application. Sanitizer runtimes are linked only
  # into executables, so their builds leave this out.
  if(NOT KOLVAR_SANITIZE AND NOT KOLVAR_FUZZ)
    target_link_options(${name} PRIVATE LINKER:--no-undefined)
  endif()
endfunction()

# kolvar_version_library(NAME [INTERNAL archive...]) gives a library built
# apart from kolvar_add_libraries (the Qt ones) the same versioning and
# link check. Shared, it takes the private utilities of the core or a
# platform that it uses from their internal archives, since the shared
# core and platform do not export them; they stay hidden in it.
function(kolvar_version_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "INTERNAL")
  kolvar_installed_rpath(${name})
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  if(BUILD_SHARED_LIBS AND arg_INTERNAL)
    target_link_libraries(${name} PRIVATE ${arg_INTERNAL})
  endif()
  if(NOT KOLVAR_SANITIZE AND NOT KOLVAR_FUZZ)
    target_link_options(${name} PRIVATE LINKER:--no-undefined)
  endif()
endfunction()
