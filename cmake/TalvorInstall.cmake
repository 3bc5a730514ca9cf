# What `cmake --install` puts in place: the two runtime archives, the client
# header tkite.h with the runtime headers it includes (under include/talvor),
# schemac, the tool talvor, and the CMake package that find_package(Talvor) loads.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TALVOR_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Talvor)

install(TARGETS talvordb talvordb_st schemac talvor EXPORT TalvorTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/runtime/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/talvor
  FILES_MATCHING PATTERN "*.h")
install(EXPORT TalvorTargets NAMESPACE Talvor:: DESTINATION ${TALVOR_PACKAGE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TalvorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TalvorConfig.cmake INSTALL_DESTINATION ${TALVOR_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TalvorConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TalvorConfig.cmake ${PROJECT_BINARY_DIR}/TalvorConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/TalvorGenerate.cmake DESTINATION ${TALVOR_PACKAGE_DIR})
