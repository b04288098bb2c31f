# The Linux build's installed files and its Debian package (cpack -G DEB in the build folder).
include(GNUInstallDirs)

# Installed the way the desktop looks for it: the program, its menu entry, its icon at each
# size of the hicolor theme, and the AppStream description that software centres show.
install(TARGETS quintarel-ping)
# Its ICMP helper, the one file the package gives the raw ICMP socket's capability: a program's
# own folder under lib, where the program looks for it beside its own path, never on PATH.
install(TARGETS quintarel-ping-icmp DESTINATION lib/quintarel-ping)
install(FILES ${PROJECT_SOURCE_DIR}/resources/quintarel-ping.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48 256)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icon-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME quintarel-ping.png)
endforeach()
# The drawing the PNGs are rendered from, for every other size.
install(FILES ${PROJECT_SOURCE_DIR}/resources/icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME quintarel-ping.svg)
set(QP_RELEASE_DATE "2026-12-22" CACHE STRING "The date of this release, for the AppStream data")
string(REGEX REPLACE "/$" "" QP_HOME_PAGE_BASE "${QP_HOME_PAGE}")
set(QP_SCREENSHOT "${QP_HOME_PAGE_BASE}/screenshots/window.png")
configure_file(${PROJECT_SOURCE_DIR}/resources/quintarel-ping.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/ui/org.example.quintarel.ping.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ui/org.example.quintarel.ping.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page and the package's own documents, compressed as Debian ships them: gzip -9n
# keeps no name or time stamp, so the same sources give the same files.
find_program(QP_GZIP gzip REQUIRED)
set(QP_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quintarel-ping)
file(STRINGS packaging/changelog QP_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT QP_CHANGELOG_TOP MATCHES "^quintarel-ping \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with '${QP_CHANGELOG_TOP}', not with "
                      "version ${PROJECT_VERSION}")
endif()
set(compressed)
foreach(doc docs/quintarel-ping.1 packaging/changelog)
  get_filename_component(name ${doc} NAME)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${name}.gz
    COMMAND sh -c "${QP_GZIP} -9n < \"$1\" > \"$2\"" gzip ${CMAKE_SOURCE_DIR}/${doc}
            ${CMAKE_BINARY_DIR}/${name}.gz
    DEPENDS ${doc} VERBATIM)
  list(APPEND compressed ${CMAKE_BINARY_DIR}/${name}.gz)
endforeach()
add_custom_target(qp_docs ALL DEPENDS ${compressed})
install(FILES ${CMAKE_BINARY_DIR}/quintarel-ping.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz packaging/copyright DESTINATION ${QP_DOC_DIR})

set(CPACK_PACKAGE_NAME quintarel-ping)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# A Debian package: cpack -G DEB in the build directory. Its library dependencies are worked
# out from the program itself.
set(CPACK_PACKAGE_VENDOR "Quintarel")
set(CPACK_PACKAGE_CONTACT "Quintarel Ping developers <ping@quintarel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Tells whether a host answers ICMP echo requests, and how fast")
# Debian's tools want the extended description in lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop utility: type a host name, an IPv4 or an IPv6 address, press\n\
Ping, and one echo goes out every 750 ms, each reply listed with its time\n\
and status, above the share of answered and lost echoes and the average\n\
round-trip time. A Details window charts the round trips over a chosen\n\
span beside the session's statistics (loss, mdev, jitter, 95th percentile,\n\
outages), and can notify when the host goes down or comes back. A session\n\
can be saved as text or CSV, or logged echo by echo to a CSV file with\n\
--log.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The home-page link needs the desktop's opener; the layout is drawn for these metrics; setcap
# gives the ICMP helper the raw ICMP socket's capability when the package is configured.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-liberation2, libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
