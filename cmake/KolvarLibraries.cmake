# kolvar_add_libraries(NAME) builds the OBJECT library NAME_objects, compiled
# once, into two libraries:
#   NAME           the installed one, static or shared as BUILD_SHARED_LIBS
#                  says. Shared, it exports only what the public headers mark
#                  KOLVAR_API and is versioned by the project (SOVERSION is
#                  the major version).
#   NAME_internal  always static, for the tests and the kolvar command, which
#                  use the private decoders and helpers as well.
# Both ask their users for C++20 at least, so a newer standard stays theirs.
function(kolvar_add_libraries name)
  set(objects ${name}_objects)
  set_target_properties(${objects} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${objects} PRIVATE
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_compile_features(${objects} PRIVATE cxx_std_20)

  add_library(${name} $<TARGET_OBJECTS:${objects}>)
  add_library(${name}_internal STATIC $<TARGET_OBJECTS:${objects}>)
  foreach(library ${name} ${name}_internal)
    target_include_directories(${library} PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_compile_features(${library} PUBLIC cxx_std_20)
  endforeach()
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  # A shared library that needs a symbol no library exports fails to link
  # here rather than in an application. Sanitizer runtimes are linked only
  # into executables, so their builds leave this out.
  if(NOT KOLVAR_SANITIZE AND NOT KOLVAR_FUZZ)
    target_link_options(${name} PRIVATE LINKER:--no-undefined)
  endif()
endfunction()
