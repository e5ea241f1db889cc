# Manual pages, desktop integration and the Debian package.

find_program(SCDOC scdoc REQUIRED)
find_program(GZIP gzip REQUIRED)

set(man_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
# Both pages are written by hand; a test checks that the sender's names
# every option its --help lists.
foreach(page tarvolin tarvolin-send)
  add_custom_command(
    OUTPUT ${man_dir}/${page}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND sh -c "${SCDOC} < ${CMAKE_CURRENT_LIST_DIR}/${page}.1.scd | ${GZIP} -9n > ${man_dir}/${page}.1.gz"
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${page}.1.scd
    VERBATIM)
endforeach()
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  COMMAND sh -c "${GZIP} -9nc ${CMAKE_CURRENT_LIST_DIR}/changelog > ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz"
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  VERBATIM)
add_custom_target(package_files ALL
  DEPENDS ${man_dir}/tarvolin-send.1.gz ${man_dir}/tarvolin.1.gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)

install(FILES ${man_dir}/tarvolin.1.gz ${man_dir}/tarvolin-send.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tarvolin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# What software centres show and which devices they offer it for.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tarvolin.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME example.tarvolin.tarvolin.metainfo.xml)
# The icon at every size assets/make-artwork draws, and scalable.
file(GLOB icon_sizes RELATIVE ${PROJECT_SOURCE_DIR}/assets/icons ${PROJECT_SOURCE_DIR}/assets/icons/*x*)
foreach(size ${icon_sizes})
  install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/${size}/tarvolin.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/assets/tarvolin.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The FT232H and FT2232H for the seat's user and plugdev, and no other chip,
# where this system's udev reads its packages' rules: its pkg-config file
# says, else Debian's release (under /usr from Debian 13 on).
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_get_variable(udev_dir udev udevdir)
endif()
if(NOT udev_dir)
  cmake_host_system_information(RESULT distribution QUERY DISTRIB_ID)
  cmake_host_system_information(RESULT release QUERY DISTRIB_VERSION_ID)
  if(distribution STREQUAL "debian" AND release AND release VERSION_LESS 13)
    set(udev_dir /lib/udev)
  else()
    set(udev_dir /usr/lib/udev)
  endif()
endif()
set(TARVOLIN_UDEV_RULES_DIR ${udev_dir}/rules.d CACHE PATH "Where the package puts its udev rule")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/70-tarvolin-ftdi.rules DESTINATION ${TARVOLIN_UDEV_RULES_DIR})

install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# As dh_strip leaves them: without the compilers' notes of their versions,
# which no user needs.
install(CODE "
  foreach(program tarvolin tarvolin-send)
    execute_process(
      COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvolin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tarvolin developers <dev@tarvolin.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "programmer for Tarvolin devices on the parallel port or USB")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Sets a Tarvolin device's clock and calendar, relay mode (monostable or\n\
bistable), reset mode (manual or auto) and two-digit key by sending a\n\
pulse train on the data lines of a PC parallel port through the kernel's\n\
ppdev interface, or through a USB adapter with an FTDI FT232H or FT2232H\n\
in MPSSE mode, whose chip times every pulse itself.\n\
.\n\
The package holds the window, tarvolin, and its command-line twin,\n\
tarvolin-send, which can also simulate a run, measure its pulses, write\n\
it as a waveform and decode a capture of the port's lines, and a protocol\n\
decoder with which PulseView and sigrok-cli name every pulse and field of\n\
such a capture.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.tarvolin.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-wine)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pulseview | sigrok-cli")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
