include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/kel)

install(TARGETS kel EXPORT kel)
install(DIRECTORY include/kel platform/include/ TYPE INCLUDE FILES_MATCHING PATTERN "*.h")
install(EXPORT kel NAMESPACE kel:: FILE kelConfig.cmake DESTINATION ${package_dir})

write_basic_package_version_file(kelConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kelConfigVersion.cmake DESTINATION ${package_dir})

file(RELATIVE_PATH pkgconfig_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(cmake/kel.pc.in kel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
