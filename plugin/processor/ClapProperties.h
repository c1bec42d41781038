#pragma once

// The base class through which the CLAP wrapper marks the instances it
// creates. Builds with the CLAP extensions use theirs; every other build gets
// this stand-in, in which nothing ever sets the flag.
#if BRIDGE_HAS_CLAP_EXTENSIONS
 #include <clap-juce-extensions/clap-juce-extensions.h>
#else

namespace clap_juce_extensions
{

/** The CLAP wrapper sets the class-wide `building_clap` while it constructs an
    instance; each instance copies it into `is_clap` at construction, so the
    flag stays true for the life of every instance the wrapper made. */
struct clap_properties
{
    static inline bool building_clap = false;

    clap_properties() noexcept : is_clap (building_clap) {}
    virtual ~clap_properties() = default;

    bool is_clap = false;
};

} // namespace clap_juce_extensions

#endif
