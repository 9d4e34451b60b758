# Installation and packaging rules.
#
#   cmake --install BUILD [--strip]   the program, its desktop entry, icons, AppStream metadata,
#                                     manual page, copyright and changelog (GNUInstallDirs paths)
#   cpack -G DEB   (in BUILD)         a .deb of the same files under /usr
include(GNUInstallDirs)

# The application id names the desktop entry, the icons and the metadata; app/Project1.cpp passes
# the same name to QGuiApplication::setDesktopFileName.
set(QUENVO_APP_ID "org.quenvo.Quenvo")
set(quenvo_packaging_source "${PROJECT_SOURCE_DIR}/packaging")
set(quenvo_packaging_binary "${PROJECT_BINARY_DIR}/packaging")
# Debian keeps a package's documents in a folder named after the package.
set(quenvo_docdir "${CMAKE_INSTALL_DATAROOTDIR}/doc/quenvo")

# The home page goes into XML text: an "&" in its query must be escaped there.
string(REPLACE "&" "&amp;" QUENVO_METAINFO_HOME_PAGE "${QUENVO_HOME_PAGE}")
# Software centres fetch screenshots from the web, so the metadata names an address beside the
# home page (without its query and fragment), where docs/screenshot.png is published.
string(REGEX REPLACE "[?#].*$" "" quenvo_home_page_path "${QUENVO_HOME_PAGE}")
if(quenvo_home_page_path MATCHES "^https?://[^/]+$")
    string(APPEND quenvo_home_page_path "/")
endif()
string(FIND "${quenvo_home_page_path}" "/" quenvo_last_slash REVERSE)
math(EXPR quenvo_last_slash "${quenvo_last_slash} + 1")
string(SUBSTRING "${quenvo_home_page_path}" 0 ${quenvo_last_slash} quenvo_home_page_folder)
set(quenvo_default_screenshot "${quenvo_home_page_folder}screenshot.png")
set(QUENVO_SCREENSHOT_URL "" CACHE STRING
    "Web address of the window's screenshot for the AppStream metadata (empty: screenshot.png beside the home page)")
set(quenvo_screenshot "${QUENVO_SCREENSHOT_URL}")
if(quenvo_screenshot STREQUAL "")
    set(quenvo_screenshot "${quenvo_default_screenshot}")
endif()
if(NOT quenvo_screenshot MATCHES "^https?://[A-Za-z0-9.-]+(:[0-9]+)?/[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]*$")
    message(FATAL_ERROR "QUENVO_SCREENSHOT_URL must be an http or https address, got '${quenvo_screenshot}'")
endif()
string(REPLACE "&" "&amp;" QUENVO_METAINFO_SCREENSHOT "${quenvo_screenshot}")

configure_file("${quenvo_packaging_source}/${QUENVO_APP_ID}.metainfo.xml.in"
    "${quenvo_packaging_binary}/${QUENVO_APP_ID}.metainfo.xml" @ONLY)
configure_file("${quenvo_packaging_source}/copyright.in" "${quenvo_packaging_binary}/copyright" @ONLY)
configure_file("${quenvo_packaging_source}/quenvo.1.in" "${quenvo_packaging_binary}/quenvo.1" @ONLY)

# Debian wants the manual page and the changelog compressed to the maximum, without a time stamp.
find_program(QUENVO_GZIP gzip REQUIRED)
add_custom_command(
    OUTPUT "${quenvo_packaging_binary}/quenvo.1.gz" "${quenvo_packaging_binary}/changelog.gz"
    COMMAND "${CMAKE_COMMAND}" -E copy "${quenvo_packaging_source}/changelog"
            "${quenvo_packaging_binary}/changelog"
    COMMAND "${QUENVO_GZIP}" -9nf "${quenvo_packaging_binary}/changelog"
    COMMAND "${QUENVO_GZIP}" -9nfk "${quenvo_packaging_binary}/quenvo.1"
    DEPENDS "${quenvo_packaging_source}/changelog" "${quenvo_packaging_binary}/quenvo.1"
    COMMENT "Compressing the manual page and the changelog"
    VERBATIM)
add_custom_target(quenvo_packaging_files ALL
    DEPENDS "${quenvo_packaging_binary}/quenvo.1.gz" "${quenvo_packaging_binary}/changelog.gz")

install(TARGETS quenvo RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# A stripped install (--strip, and the package) also drops the compiler's notes, as Debian's
# dh_strip does.
if(CMAKE_STRIP)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
        set(quenvo_installed_program "\$ENV{DESTDIR}${CMAKE_INSTALL_BINDIR}/quenvo")
    else()
        set(quenvo_installed_program "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quenvo")
    endif()
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                --remove-section=.note \"${quenvo_installed_program}\" COMMAND_ERROR_IS_FATAL ANY)
        endif()")
endif()
install(FILES "${quenvo_packaging_source}/${QUENVO_APP_ID}.desktop"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${quenvo_packaging_binary}/${QUENVO_APP_ID}.metainfo.xml"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
# The window's 48 × 48 icon, and larger renditions of the same drawing for menus and software
# centres.
foreach(size IN ITEMS 48 64 128 256)
    install(FILES "${PROJECT_SOURCE_DIR}/app/assets/icon-${size}.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
        RENAME "${QUENVO_APP_ID}.png")
endforeach()
install(FILES "${quenvo_packaging_binary}/quenvo.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${quenvo_packaging_binary}/copyright" "${quenvo_packaging_binary}/changelog.gz"
    DESTINATION "${quenvo_docdir}")

# The Debian package. Its files go under /usr (CPack's default for DEB, whatever
# CMAKE_INSTALL_PREFIX is).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quenvo")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quenvo developers")
set(CPACK_PACKAGE_CONTACT "Quenvo developers <dev@quenvo.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "plays short high-pitched tones at an interval while lit")
set(CPACK_PACKAGE_DESCRIPTION
    "Quenvo is a small desktop utility in the shape of a mosquito coil. Light it and
it plays a short, high-pitched tone at a fixed interval, each tone at a
pseudo-random pitch above a base frequency, until you put it out or close the
window. The interval, the base pitch and the length of the tones are set in
its one window, whose labels are in Chinese.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUENVO_HOME_PAGE}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the program links are found by dpkg-shlibdeps (from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Every label of the window is Chinese: without a font that has Chinese letters it shows empty
# boxes. These are the Chinese faces the window asks for (ui/DesignScale.cpp), in its order.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk | fonts-droid-fallback")
# The tones go to the desktop's sound server over its own protocol (libpulse0, found by
# dpkg-shlibdeps), which PulseAudio and PipeWire's pipewire-pulse both serve. xdg-open hands the
# home page to the user's browser; Qt falls back on $BROWSER without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, xdg-utils")

include(CPack)
