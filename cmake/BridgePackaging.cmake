# Debian packages, made by CPack from the install components (scripts/package-deb):
#   sonderine-bridge            the VST3 in /usr/lib/vst3, sonderine-doctor and
#                               sonderine-inspect in /usr/bin, the desktop entry
#                               that offers sonderine-inspect for audio files
#   sonderine-bridge-devtools   sonderine-peer, sonderine-conform and
#                               bridge-e2e-report, for the application's developers:
#                               the peer poses as the application, so a user of
#                               the plug-in never needs it
# Both carry the notices of what ships inside them (packaging/NOTICES.txt) and
# a changelog, and their binaries are stripped.

set(BRIDGE_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(BRIDGE_PACKAGE_MAINTAINER "Quorvane <bridge@quorvane.example>")

install(FILES "${BRIDGE_PACKAGING_DIR}/debian/sonderine-inspect.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT bridge)

# The copyright file and the compressed changelog Debian expects of every package.
string(TIMESTAMP bridge_package_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(package_component IN ITEMS "sonderine-bridge;bridge" "sonderine-bridge-devtools;devtools")
    list(GET package_component 0 package)
    list(GET package_component 1 component)
    set(doc_dir "${PROJECT_BINARY_DIR}/packaging/${package}")
    file(READ "${BRIDGE_PACKAGING_DIR}/debian/changelog.in" changelog)
    string(REPLACE "@package@" "${package}" changelog "${changelog}")
    string(REPLACE "@version@" "${PROJECT_VERSION}" changelog "${changelog}")
    string(REPLACE "@maintainer@" "${BRIDGE_PACKAGE_MAINTAINER}" changelog "${changelog}")
    string(REPLACE "@date@" "${bridge_package_date}" changelog "${changelog}")
    file(WRITE "${doc_dir}/changelog" "${changelog}")
    # -n: no name or time stamp inside, so the same changelog gives the same bytes.
    execute_process(COMMAND gzip -9nf "${doc_dir}/changelog" COMMAND_ERROR_IS_FATAL ANY)
    configure_file("${BRIDGE_PACKAGING_DIR}/NOTICES.txt" "${doc_dir}/copyright" COPYONLY)
    install(FILES "${doc_dir}/copyright" "${doc_dir}/changelog.gz"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sonderine-bridge)
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_CONTACT "${BRIDGE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL bridge devtools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binaries link, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_DEBIAN_BRIDGE_PACKAGE_NAME sonderine-bridge)
set(CPACK_DEBIAN_BRIDGE_PACKAGE_SECTION sound)
# Loaded at run time, where the scan of the links cannot see them: JUCE opens
# the X11 libraries itself when the plug-in's window is shown, and
# sonderine-inspect hands its URL to xdg-open.
set(CPACK_DEBIAN_BRIDGE_PACKAGE_DEPENDS
    "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1, xdg-utils")
# The first line is the synopsis; CPack indents the rest and turns an empty
# line into the paragraph mark Debian wants.
set(CPACK_COMPONENT_BRIDGE_DESCRIPTION "live audio from DAW tracks to the Sonderine analyser
Sonderine Bridge is a VST3 plug-in that a DAW puts on each track. It passes
the track's audio through unchanged and, while the Sonderine application runs
on the same computer, streams that audio to it over local TCP together with
the host's transport and the track's name.

The package also holds sonderine-doctor, which walks a Bridge's way to the
application step by step, and sonderine-inspect, which hands audio files to
Sonderine from the file manager.")

set(CPACK_DEBIAN_DEVTOOLS_PACKAGE_NAME sonderine-bridge-devtools)
set(CPACK_DEBIAN_DEVTOOLS_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_DEVTOOLS_DESCRIPTION "tools for developers of the Sonderine application
The reference application that speaks the Sonderine Bridge protocol's
application side (sonderine-peer), the conformance kit that plays bridges
against an application (sonderine-conform), and the report of a recorded run
(bridge-e2e-report). For the developers of the application; a user of the
plug-in needs none of them.")

include(CPack)
