# pkg-config files for the two libraries: kolvar.pc (the control) and
# kolvar-posix.pc (the Linux host, which requires kolvar). They sit in
# LIBDIR/pkgconfig beside the CMake package and find the prefix from their
# own place, so they hold wherever `cmake --install --prefix` puts them. They
# give no -std flag: the application chooses its standard, C++20 or later.
find_package(Threads REQUIRED)
file(RELATIVE_PATH pc_up
  "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
set(pc_prefix "\${pcfiledir}/${pc_up}")
foreach(dir LIBDIR INCLUDEDIR)
  string(TOLOWER ${dir} name)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(pc_${name} "${CMAKE_INSTALL_${dir}}")
  else()
    set(pc_${name} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# Static linking needs the thread library where it is not in libc.
set(pc_libs_private "")
if(CMAKE_THREAD_LIBS_INIT)
  set(pc_libs_private "Libs.private: ${CMAKE_THREAD_LIBS_INIT}")
endif()
foreach(pc kolvar kolvar-posix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Kolvar_Development)
endforeach()
