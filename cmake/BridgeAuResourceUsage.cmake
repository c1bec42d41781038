# The Audio Unit's declaration of what a sandboxed host must grant it.
#
# A version-2 Audio Unit runs inside its host's process, and so inside the
# host's sandbox when the host has one (App Store hosts, and Apple's
# out-of-process Audio Unit hosting). The host lifts that sandbox only as far
# as the Audio Unit's AudioComponents entry asks, in its resourceUsage
# dictionary. Without it the plug-in can neither read the discovery file nor
# connect to the application.
#
# Apple's AudioComponent.h documents four keys for resourceUsage:
# iokit.user-client, mach-lookup.global-name, network.client and
# temporary-exception.files.all.read-write. A host may ignore any other key,
# so a narrower exception (one folder, read only) could leave the plug-in
# unable to read its discovery file in exactly the hosts that need the
# declaration. The exception is therefore the documented one for every file,
# read and write: broader than the Bridge needs, since the plug-in only ever
# reads one file, ~/Library/Application Support/Quorvane/Sonderine
# Bridge/bridge.json, but the only file key a host is bound to honour.
#
# JUCE (7 and 8 alike) writes the Info.plist with juceaide at configure time,
# and writes into the entry either nothing (SUPPRESS_AU_PLIST_RESOURCE_USAGE)
# or its own default. The declaration is the Bridge's, whatever a JUCE
# release writes: the plist is rewritten here, at configure time as well, and
# the target pointed at the result. CMake then puts that file in the bundle
# (Ninja, Makefiles) or hands it to Xcode's own Info.plist step, so the patch
# always precedes the build's signing and survives every re-configure. A
# patch of the bundle after the build would both break the signature's seal
# and be undone by the next configure, which rewrites the bundle's plist.
#
# bridge_au_resource_usage(<target> HOME_READ_ONLY <folder>...): the entry
# declares network.client (outgoing connections) and, when the plug-in reads
# files, the exception for every file. HOME_READ_ONLY names the folders the
# plug-in reads, relative to the home folder with a leading and a trailing
# slash ("/Library/…/"): the call says what the exception is for, even though
# no documented key can say it to the host. Any resourceUsage JUCE wrote is
# replaced, not merged: the entry asks for what the plug-in uses and no more
# than the documented keys allow.
function(bridge_au_resource_usage target)
    cmake_parse_arguments(arg "" "" "HOME_READ_ONLY" ${ARGN})

    get_target_property(source ${target} MACOSX_BUNDLE_INFO_PLIST)
    if(NOT source OR NOT EXISTS "${source}")
        message(FATAL_ERROR "bridge_au_resource_usage: ${target} has no Info.plist yet (${source}); "
                            "JUCE writes it in juce_add_plugin, which must come first")
    endif()
    file(READ "${source}" plist)

    # The entry is the one dict of the AudioComponents array, right after its key.
    set(components_key "<key>AudioComponents</key>")
    string(FIND "${plist}" "${components_key}" key_at)
    string(FIND "${plist}" "${components_key}" last_key_at REVERSE)
    if(key_at EQUAL -1 OR NOT key_at EQUAL last_key_at)
        message(FATAL_ERROR "bridge_au_resource_usage: ${source} needs exactly one AudioComponents key")
    endif()
    string(LENGTH "${components_key}" key_length)
    math(EXPR after_key "${key_at} + ${key_length}")
    string(SUBSTRING "${plist}" 0 ${after_key} head)
    string(SUBSTRING "${plist}" ${after_key} -1 tail)
    if(NOT tail MATCHES "^[ \t\r\n]*<array>[ \t\r\n]*<dict>")
        message(FATAL_ERROR "bridge_au_resource_usage: in ${source} AudioComponents is not an array of dicts")
    endif()
    string(LENGTH "${CMAKE_MATCH_0}" entry_open)
    string(SUBSTRING "${tail}" 0 ${entry_open} opening)
    string(SUBSTRING "${tail}" ${entry_open} -1 entry)

    # JUCE's own resourceUsage, if any: a flat dict (or an empty one) inside
    # the entry. Nothing else in the entry nests a dict, so after it is gone
    # the first closing tag closes the entry.
    if(entry MATCHES "^(([^<]|<[^/d]|<d[^i]|</[^d])*)<key>resourceUsage</key>[ \t\r\n]*(<dict/>|<dict>([^<]|<[^/]|</[^d])*</dict>)")
        string(LENGTH "${CMAKE_MATCH_0}" matched)
        string(LENGTH "${CMAKE_MATCH_1}" kept)
        string(SUBSTRING "${entry}" 0 ${kept} before)
        string(SUBSTRING "${entry}" ${matched} -1 after)
        string(REGEX REPLACE "[ \t\r\n]+$" "" before "${before}")
        set(entry "${before}${after}")
    endif()
    string(FIND "${entry}" "</dict>" entry_end)
    string(FIND "${entry}" "<dict" nested)
    if(entry_end EQUAL -1 OR (NOT nested EQUAL -1 AND nested LESS entry_end))
        message(FATAL_ERROR "bridge_au_resource_usage: the AudioComponents entry of ${source} "
                            "holds a dict other than resourceUsage; this patch does not know its shape")
    endif()
    string(SUBSTRING "${entry}" 0 ${entry_end} fields)
    string(SUBSTRING "${entry}" ${entry_end} -1 rest)
    # Laid out as JUCE lays out the entry: the fields' indent, two more per level.
    string(REGEX MATCH "[ \t\r\n]*$" closing "${fields}")
    string(REGEX REPLACE "[ \t\r\n]+$" "" fields "${fields}")
    string(REGEX MATCH "^[\r\n]*[ \t]*" indent "${fields}")
    string(REGEX REPLACE "[\r\n]" "" indent "${indent}")
    set(i1 "\n${indent}")
    set(i2 "${i1}  ")

    set(usage "${i1}<key>resourceUsage</key>${i1}<dict>${i2}<key>network.client</key>${i2}<true/>")
    if(arg_HOME_READ_ONLY)
        foreach(folder IN LISTS arg_HOME_READ_ONLY)
            if(NOT folder MATCHES "^/.*/$")
                message(FATAL_ERROR "bridge_au_resource_usage: ${folder} is not a home-relative "
                                    "folder with a leading and a trailing slash")
            endif()
        endforeach()
        string(APPEND usage "${i2}<key>temporary-exception.files.all.read-write</key>${i2}<true/>")
    endif()
    string(APPEND usage "${i1}</dict>")

    set(patched "${CMAKE_CURRENT_BINARY_DIR}/${target}_Info.plist")
    file(WRITE "${patched}" "${head}${opening}${fields}${usage}${closing}${rest}")
    set_target_properties(${target} PROPERTIES MACOSX_BUNDLE_INFO_PLIST "${patched}")
endfunction()
