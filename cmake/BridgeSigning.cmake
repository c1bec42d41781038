# Code signing on Apple. One identity signs every bundle: "-" signs ad hoc,
# enough to run on the machine that built it; a "Developer ID Application: …"
# identity signs for distribution, with a secure timestamp, so that the
# bundles can be notarised (scripts/notarize).
set(BRIDGE_SIGNING_IDENTITY "-" CACHE STRING
    "Identity that signs the bundles (\"-\" signs ad hoc)")
set(BRIDGE_DEVELOPMENT_TEAM "" CACHE STRING
    "Apple team id, for Xcode's own signing with a Developer ID")

# bridge_sign_bundle(<target> [ENTITLEMENTS <file>] [COPIED_BY_BUILD]): signs
# the target's bundle after every build with the hardened runtime on, which
# notarisation requires. With Ninja or Makefiles a command after the build
# signs it. Under Xcode the same settings go to Xcode's own signing step,
# which follows every build phase: the command is added there too only for a
# bundle that a step of the build copies elsewhere (COPIED_BY_BUILD: the
# plug-ins' install step), so that the copy carries the signature. Any other
# bundle is signed once, by Xcode alone.
function(bridge_sign_bundle target)
    cmake_parse_arguments(arg "COPIED_BY_BUILD" "ENTITLEMENTS" "" ${ARGN})

    set(flags --force --sign "${BRIDGE_SIGNING_IDENTITY}" --options runtime)
    if(NOT BRIDGE_SIGNING_IDENTITY STREQUAL "-")
        list(APPEND flags --timestamp)
        set_property(TARGET ${target} APPEND PROPERTY XCODE_ATTRIBUTE_OTHER_CODE_SIGN_FLAGS "--timestamp")
    endif()
    if(arg_ENTITLEMENTS)
        list(APPEND flags --entitlements "${arg_ENTITLEMENTS}")
        set_target_properties(${target} PROPERTIES XCODE_ATTRIBUTE_CODE_SIGN_ENTITLEMENTS "${arg_ENTITLEMENTS}")
    endif()

    set_target_properties(${target} PROPERTIES
        XCODE_ATTRIBUTE_CODE_SIGN_IDENTITY "${BRIDGE_SIGNING_IDENTITY}"
        XCODE_ATTRIBUTE_CODE_SIGN_STYLE Manual
        XCODE_ATTRIBUTE_DEVELOPMENT_TEAM "${BRIDGE_DEVELOPMENT_TEAM}"
        XCODE_ATTRIBUTE_ENABLE_HARDENED_RUNTIME YES)

    if(NOT CMAKE_GENERATOR STREQUAL "Xcode" OR arg_COPIED_BY_BUILD)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND codesign ${flags} "$<TARGET_BUNDLE_DIR:${target}>"
            VERBATIM)
    endif()
endfunction()
