#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace bridge
{

#if JUCE_MAJOR_VERSION >= 8

/** JUCE 8's VST3 wrapper asks the processor's getVST3ClientExtensions(): no
    base is needed. */
struct Vst3ExtensionsBase
{
};

#else

/** JUCE 7's VST3 wrapper finds its extensions by casting the processor itself,
    where JUCE 8 asks the processor's getVST3ClientExtensions(). This base lets
    JUCE 7 reach the same object: it forwards every call to what
    getVST3ClientExtensions() returns. */
class Vst3ExtensionsBase : public juce::VST3ClientExtensions
{
public:
    virtual juce::VST3ClientExtensions* getVST3ClientExtensions() = 0;

    std::int32_t queryIEditController (const Steinberg::TUID id, void** object) override
    {
        return getVST3ClientExtensions()->queryIEditController (id, object);
    }

    std::int32_t queryIAudioProcessor (const Steinberg::TUID id, void** object) override
    {
        return getVST3ClientExtensions()->queryIAudioProcessor (id, object);
    }

    void setIComponentHandler (Steinberg::FUnknown* handler) override
    {
        getVST3ClientExtensions()->setIComponentHandler (handler);
    }

    void setIHostApplication (Steinberg::FUnknown* host) override
    {
        getVST3ClientExtensions()->setIHostApplication (host);
    }

    bool getPluginHasMainInput() const override { return true; }
};

#endif

} // namespace bridge
