# What `cmake --install` puts in place: the two runtime archives, the client
# header tkite.h with the runtime headers it reaches (under include/talvor),
# schemac, the tool talvor, and the CMake package that find_package(Talvor) loads.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TALVOR_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Talvor)

install(TARGETS talvordb talvordb_st schemac talvor EXPORT TalvorTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The headers an application compiles against: tkite.h and every runtime
# header it reaches through quoted includes, whatever their conditions. The
# rest of the runtime's headers are the engine's own and stay out. The
# consumer test (tests/install) proves the list complete: it builds an
# application against the installed headers alone.
function(talvor_public_headers out)
  set(root ${PROJECT_SOURCE_DIR}/runtime)
  set(found tkite.h)
  set(pending tkite.h)
  while(pending)
    list(POP_FRONT pending header)
    file(STRINGS ${root}/${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      if(EXISTS ${root}/${included} AND NOT included IN_LIST found)
        list(APPEND found ${included})
        list(APPEND pending ${included})
      endif()
    endforeach()
  endwhile()
  # An include added to any of them is seen at the next build.
  list(TRANSFORM found PREPEND ${root}/ OUTPUT_VARIABLE paths)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${paths})
  set(${out} ${found} PARENT_SCOPE)
endfunction()

talvor_public_headers(TALVOR_PUBLIC_HEADERS)
foreach(header IN LISTS TALVOR_PUBLIC_HEADERS)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/runtime/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/talvor/${folder})
endforeach()
install(EXPORT TalvorTargets NAMESPACE Talvor:: DESTINATION ${TALVOR_PACKAGE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TalvorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TalvorConfig.cmake INSTALL_DESTINATION ${TALVOR_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TalvorConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TalvorConfig.cmake ${PROJECT_BINARY_DIR}/TalvorConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/TalvorGenerate.cmake DESTINATION ${TALVOR_PACKAGE_DIR})
