# What `make install` puts under the prefix: the programs, their man
# pages, MIME descriptions and bash completions, the C headers, both
# libraries, pkg-config files and CMake package configurations. Every file is relocatable: the pkg-config files find the
# prefix from their own place, so a tree staged under DESTDIR or moved
# elsewhere works as it is.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake)
set(INSTALL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# From the pkg-config folder back up to the prefix.
file(RELATIVE_PATH PKGCONFIG_TO_PREFIX
     /prefix/${INSTALL_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" PKGCONFIG_TO_PREFIX "${PKGCONFIG_TO_PREFIX}")

foreach(program qelp vlx vlxmeta)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

# What a desktop reads: the file kinds by their content and names, and the
# commands' completions for bash (its own folder under the data folder).
foreach(kind qelp vlx)
  install(FILES ${PROJECT_SOURCE_DIR}/share/mime/packages/${kind}.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
endforeach()
foreach(program qelp vlx vlxmeta)
  if(TARGET ${program})
    install(FILES ${PROJECT_SOURCE_DIR}/share/bash-completion/completions/${program}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  endif()
endforeach()

# One library: its static and shared targets (exported as NAME::NAME_static
# and NAME::NAME), its header include/NAME.h, NAME.pc and NAME's package
# configuration.
#   install_library(NAME VERSION DESCRIPTION)
function(install_library name version description)
  set_target_properties(${name}_shared PROPERTIES EXPORT_NAME ${name})
  set_target_properties(${name}_static PROPERTIES EXPORT_NAME ${name}_static)
  # The archive's objects are C++: a project whose only language is C links
  # with the C driver, which does not add the C++ runtime that CMake's
  # record of the archive's language would ask for. Name it, as the
  # pkg-config file's Libs.private does.
  set_property(TARGET ${name}_static APPEND PROPERTY INTERFACE_LINK_LIBRARIES stdc++ m)
  install(TARGETS ${name}_static ${name}_shared EXPORT ${name}Targets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/include/${name}.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT ${name}Targets NAMESPACE ${name}::
          DESTINATION ${INSTALL_CMAKE_DIR}/${name})

  set(PACKAGE_NAME ${name})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/package-config.cmake.in
                                ${PROJECT_BINARY_DIR}/package/${name}Config.cmake
                                INSTALL_DESTINATION ${INSTALL_CMAKE_DIR}/${name})
  if(M32)
    # -m32 comes as a compile option, after CMake measured a 64-bit
    # compiler; the version file must name the word size of the libraries.
    set(CMAKE_SIZEOF_VOID_P 4)
  endif()
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/${name}ConfigVersion.cmake
                                   VERSION ${version} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/package/${name}Config.cmake
                ${PROJECT_BINARY_DIR}/package/${name}ConfigVersion.cmake
          DESTINATION ${INSTALL_CMAKE_DIR}/${name})

  set(PC_NAME ${name})
  set(PC_VERSION ${version})
  set(PC_DESCRIPTION "${description}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in
                 ${PROJECT_BINARY_DIR}/package/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/${name}.pc DESTINATION ${INSTALL_PKGCONFIG_DIR})
endfunction()

if(TARGET vlx_static AND TARGET vlx_shared)
  install_library(vlx 3.96 "Lossless compression of PCM WAV audio")
endif()
if(TARGET qelp_static AND TARGET qelp_shared)
  install_library(qelp 1.12 "Block-sorting compression of byte streams")
endif()

# The uninstall target: removes what the last install of this build folder
# wrote, under the DESTDIR of the environment.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing the installed files")
