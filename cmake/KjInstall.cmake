# Installation of the two libraries: `cmake --install <build> --prefix <dir>` puts
#   lib/        libkcore, libkjson (package kjson) and libktransport, libtrak (package trak)
#   include/kjharness/  the public headers, laid out as the code includes them ("kjson/kj_ops.h")
#   lib/cmake/kjson, lib/cmake/trak   find_package(kjson) -> kjson::kjson, find_package(trak) -> trak::trak
#   lib/pkgconfig/kjson.pc, trak.pc
# Static libraries unless BUILD_SHARED_LIBS is ON; shared ones carry VERSION and SOVERSION.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KJ_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/kjharness)
set(KJ_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake)

# Each package: its targets (the library its users link first) and the source folders whose
# headers it installs.
set(KJ_PACKAGE_kjson_TARGETS kjson kcore)
set(KJ_PACKAGE_kjson_HEADERS core json persistence kjson ajo)
set(KJ_PACKAGE_trak_TARGETS trak ktransport)
set(KJ_PACKAGE_trak_HEADERS log transport)

# In the build tree the libraries name the source folder (and header-only helpers such as
# protozero) as include folders and link the warning flags privately. Installed, their one include
# folder is the prefix's (the public headers need nothing else that their linked targets do not
# bring), and the warnings stay behind.
function(kj_prepare_for_install target)
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(kept "$<INSTALL_INTERFACE:${KJ_INSTALL_INCLUDEDIR}>")
  foreach(dir IN LISTS dirs)
    list(APPEND kept "$<BUILD_INTERFACE:${dir}>")
  endforeach()
  set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${kept}")
  get_target_property(libs ${target} INTERFACE_LINK_LIBRARIES)
  if(libs)
    list(REMOVE_ITEM libs "$<LINK_ONLY:kj_warnings>")
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES "${libs}")
  endif()
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    # An installed shared library finds its siblings (libtrak needs libkjson) beside itself.
    INSTALL_RPATH "$ORIGIN")
endfunction()

# pkg-config: with static libraries every dependency is needed by every user, so all go to
# Requires/Libs; with shared ones only what the headers need stays public.
function(kj_pc_link_lines out libs requires requires_private)
  if(BUILD_SHARED_LIBS)
    set(lines "Requires: ${requires}\nRequires.private: ${requires_private}\nLibs: -L\${libdir} ${libs}\nLibs.private: -pthread")
  else()
    set(lines "Requires: ${requires} ${requires_private}\nLibs: -L\${libdir} ${libs} -pthread")
  endif()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()
set(KJ_PC_kjson_LIBS "-lkjson -lkcore")
set(KJ_PC_kjson_REQUIRES "nlohmann_json")
set(KJ_PC_kjson_REQUIRES_PRIVATE "libpcre2-8 libcurl")
set(KJ_PC_trak_LIBS "-ltrak -lktransport")
set(KJ_PC_trak_REQUIRES "kjson libzmq")
set(KJ_PC_trak_REQUIRES_PRIVATE "zlib")

foreach(package kjson trak)
  foreach(target IN LISTS KJ_PACKAGE_${package}_TARGETS)
    kj_prepare_for_install(${target})
  endforeach()
  install(TARGETS ${KJ_PACKAGE_${package}_TARGETS} EXPORT ${package}Targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(dir IN LISTS KJ_PACKAGE_${package}_HEADERS)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/${dir}/ DESTINATION ${KJ_INSTALL_INCLUDEDIR}/${dir}
      FILES_MATCHING PATTERN "*.h")
  endforeach()
  install(EXPORT ${package}Targets NAMESPACE ${package}:: DESTINATION ${KJ_INSTALL_CMAKEDIR}/${package})
  configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/${package}Config.cmake.in
    ${PROJECT_BINARY_DIR}/cmake/${package}Config.cmake INSTALL_DESTINATION ${KJ_INSTALL_CMAKEDIR}/${package})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/${package}ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/cmake/${package}Config.cmake
    ${PROJECT_BINARY_DIR}/cmake/${package}ConfigVersion.cmake ${CMAKE_CURRENT_LIST_DIR}/KjFindDependencies.cmake
    DESTINATION ${KJ_INSTALL_CMAKEDIR}/${package})

  kj_pc_link_lines(KJ_PC_LINK_LINES "${KJ_PC_${package}_LIBS}" "${KJ_PC_${package}_REQUIRES}"
    "${KJ_PC_${package}_REQUIRES_PRIVATE}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${package}.pc.in ${PROJECT_BINARY_DIR}/cmake/${package}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/cmake/${package}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
