/*
 * Checks how the plug-in names its format, its track and its host, and how a host's UTF-16 name
 * becomes UTF-8. The first tests call free functions with fixed inputs and compare the results.
 * The Vst3Host tests pass a fake host application, living on the stack, to setIHostApplication and
 * read back the name that was kept, along with the fake's reference count where it matters. The
 * last test follows the same name through the processor's VST3 extensions into the identity held
 * by its link.
 */
#include "processor/HostIdentity.h"
#include "processor/PluginProcessor.h"

#include <pluginterfaces/vst/ivsthostapplication.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>

using namespace bridge;

TEST (HostIdentity, FormatWordFollowsTheWrapper)
{
    using P = juce::AudioProcessor;
    // The flag outranks the wrapper: with true, even an Audio Unit wrapper gives "clap".
    EXPECT_EQ (formatWord (true, P::wrapperType_VST3), "clap");
    EXPECT_EQ (formatWord (true, P::wrapperType_AudioUnit), "clap");
    EXPECT_EQ (formatWord (false, P::wrapperType_AudioUnit), "au");
    EXPECT_EQ (formatWord (false, P::wrapperType_VST3), "vst3");
    // With the flag false, only wrapperType_AudioUnit gives "au"; AUv3, standalone and undefined
    // all fall back to "vst3".
    EXPECT_EQ (formatWord (false, P::wrapperType_AudioUnitv3), "vst3");
    EXPECT_EQ (formatWord (false, P::wrapperType_Standalone), "vst3");
    EXPECT_EQ (formatWord (false, P::wrapperType_Undefined), "vst3");
}

TEST (HostIdentity, TrackNameReadsThePlainAndTheOptionalForm)
{
    // JUCE 7's TrackProperties, and the optional name JUCE 8.0.5 has.
    juce::AudioProcessor::TrackProperties plain;
    plain.name = "Bass";
    EXPECT_EQ (trackNameOf (plain), "Bass");

    // A local type with an optional name exercises that form whichever JUCE version is in use; an
    // empty optional must read as an empty string.
    struct Optional { std::optional<juce::String> name; };
    EXPECT_EQ (trackNameOf (Optional { juce::String ("Lead Vocals") }), "Lead Vocals");
    EXPECT_EQ (trackNameOf (Optional {}), "");
}

TEST (HostIdentity, AnAudioUnitHostIsAlsoToldOfAProgramChange)
{
    using Processor = juce::AudioProcessor;
    const struct { Processor::WrapperType wrapper; bool programChanged; } cases[] = {
        { Processor::wrapperType_VST3, false },
        { Processor::wrapperType_AudioUnit, true },
        { Processor::wrapperType_Undefined, false },
    };

    for (const auto& c : cases)
    {
        const auto details = savedStateChange (c.wrapper);
        EXPECT_TRUE (details.nonParameterStateChanged);
        EXPECT_EQ (details.programChanged, c.programChanged);
        EXPECT_FALSE (details.latencyChanged);
        EXPECT_FALSE (details.parameterInfoChanged);
    }
}

TEST (HostIdentity, HostNamesFromTheFrameworksDescription)
{
    const struct
    {
        const char* description;
        const char* name;
    } cases[] = {
        { "Apple GarageBand", "GarageBand" },
        { "Apple Logic", "Logic Pro" },
        { "Apple MainStage", "MainStage" },
        { "FruityLoops", "FL Studio" },
        { "Reaper", "REAPER" },
        { "Bitwig Studio", "Bitwig Studio" },
        { "Steinberg Cubase", "Steinberg Cubase" },
        { "Unknown", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hostNameFor (c.description), c.name) << c.description;

    EXPECT_EQ (hostName ("My DAW"), "My DAW") << "a VST3 host's own name wins";
    // With no name from the host, the result depends on the process running the test, so the
    // expected value is worked out from the same description instead of being written down.
    EXPECT_EQ (hostName (""), hostNameFor (juce::PluginHostType().getHostDescription()));
}

TEST (HostIdentity, Utf16TextsBecomeValidUtf8)
{
    EXPECT_EQ (utf8FromUtf16 (u"REAPER", 128), "REAPER");
    EXPECT_EQ (utf8FromUtf16 (u"Gr\u00fcn \u20ac", 128), "Gr\xc3\xbcn \xe2\x82\xac");
    // Outside the basic plane a character takes two units: 0xd83c and 0xdfb5 combine to U+1F3B5,
    // which is four bytes in UTF-8.
    EXPECT_EQ (utf8FromUtf16 (u"\U0001F3B5", 128), "\xf0\x9f\x8e\xb5");
    EXPECT_EQ (utf8FromUtf16 (u"ab\0cd", 5), "ab") << "ends at the terminator";
    EXPECT_EQ (utf8FromUtf16 (u"abcdef", 3), "abc") << "never reads past the limit";

    const char16_t loneHigh[] = { u'a', 0xd83c, u'b', 0 };
    // The unpaired half becomes U+FFFD (ef bf bd) and the b after it survives. The literal is
    // split because b is a hex digit and would otherwise be read as part of the \xbd escape.
    EXPECT_EQ (utf8FromUtf16 (loneHigh, 4), "a\xef\xbf\xbd" "b");
    const char16_t loneLow[] = { 0xdfb5, 0 };
    EXPECT_EQ (utf8FromUtf16 (loneLow, 2), "\xef\xbf\xbd");
    // The pair is whole, but a limit of 1 hides its second half, so the first counts as unpaired.
    // The array has no terminator, so only the limit ends the read.
    const char16_t highAtTheLimit[] = { 0xd83c, 0xdfb5 };
    EXPECT_EQ (utf8FromUtf16 (highAtTheLimit, 1), "\xef\xbf\xbd");
}

// The SDK's interfaces have no virtual destructors: their objects are only
// ever released through their reference counts.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace
{
/** A VST3 host application object of the test's own. */
class FakeHostApplication final : public Steinberg::Vst::IHostApplication
{
public:
    enum class Answer
    {
        name,
        failure,
        unterminated
    };

    // Keeps the pointer, not a copy, so the text must outlive the object; the tests pass string
    // literals.
    FakeHostApplication (const char16_t* nameToGive, Answer answerToGive, bool offersInterface)
        : name (nameToGive), answer (answerToGive), offers (offersInterface)
    {
    }

    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 out) override
    {
        if (answer == Answer::failure)
            return Steinberg::kResultFalse;

        if (answer == Answer::unterminated)
        {
            // Fills all 128 units of the String128 and leaves no room for a terminator, yet still
            // reports success.
            for (int i = 0; i < 128; ++i)
                out[i] = u'x';
            return Steinberg::kResultOk;
        }

        // The added 1 copies the terminator too. Nothing checks the length, so a name may have at
        // most 127 units.
        std::char_traits<char16_t>::copy (out, name, std::char_traits<char16_t>::length (name) + 1);
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID, Steinberg::TUID, void** object) override
    {
        *object = nullptr;
        return Steinberg::kNotImplemented;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** object) override
    {
        if (offers && (Steinberg::FUnknownPrivate::iidEqual (queried, Steinberg::Vst::IHostApplication_iid)
                       || Steinberg::FUnknownPrivate::iidEqual (queried, Steinberg::FUnknown_iid)))
        {
            // The caller receives a reference of its own and has to release it.
            addRef();
            *object = this;
            return Steinberg::kResultOk;
        }

        *object = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return static_cast<Steinberg::uint32> (++references); }
    // Only counts down and never deletes, as the objects are on the stack.
    Steinberg::uint32 PLUGIN_API release() override { return static_cast<Steinberg::uint32> (--references); }

    // Starts at 1 for the test's own reference, so a balanced query and release goes 1, 2, 1.
    std::atomic<int> references { 1 };

private:
    const char16_t* name;
    Answer answer;
    bool offers;
};
} // namespace

TEST (Vst3Host, KeepsTheNameTheHostGives)
{
    BridgeProcessor::Vst3Host host;
    EXPECT_EQ (host.getHostName(), "");

    FakeHostApplication reaper (u"REAPER \u00e9", FakeHostApplication::Answer::name, true);
    host.setIHostApplication (&reaper);
    EXPECT_EQ (host.getHostName(), "REAPER \xc3\xa9");
    EXPECT_EQ (reaper.references.load(), 1) << "the interface is released again";

    // Hosts that give nothing leave the name as it was.
    host.setIHostApplication (nullptr);
    // This host does hand out its interface and fails only in getName, so the reference must be
    // given back on that path as well.
    FakeHostApplication failing (u"Other", FakeHostApplication::Answer::failure, true);
    host.setIHostApplication (&failing);
    FakeHostApplication withoutInterface (u"Other", FakeHostApplication::Answer::name, false);
    host.setIHostApplication (&withoutInterface);
    EXPECT_EQ (host.getHostName(), "REAPER \xc3\xa9");
    EXPECT_EQ (failing.references.load(), 1);

    // A name that fills the whole buffer without a terminator is cut at 128.
    FakeHostApplication unterminated (u"", FakeHostApplication::Answer::unterminated, true);
    host.setIHostApplication (&unterminated);
    EXPECT_EQ (host.getHostName(), std::string (128, 'x'));
}

namespace
{
/** The VST3 client extensions as the wrapper of the JUCE in use finds them:
    JUCE 8 asks the processor, JUCE 7 casts it. */
juce::VST3ClientExtensions* extensionsTheWrapperFinds (juce::AudioProcessor& processor)
{
   #if JUCE_MAJOR_VERSION >= 8
    return processor.getVST3ClientExtensions();
   #else
    // Yields null unless the processor also derives from the extensions class.
    return dynamic_cast<juce::VST3ClientExtensions*> (&processor);
   #endif
}
} // namespace

TEST (Vst3Host, TheVst3WrapperReachesItThroughTheProcessor)
{
    BridgeProcessor processor;
    auto* extensions = extensionsTheWrapperFinds (processor);
    // Stops the test here on null, as the pointer is dereferenced next.
    ASSERT_NE (extensions, nullptr);
    EXPECT_TRUE (extensions->getPluginHasMainInput());

    FakeHostApplication host (u"Studio One", FakeHostApplication::Answer::name, true);
    extensions->setIHostApplication (&host);
    // The host's name is set before prepareToPlay and the identity is read after it, the order in
    // which the name is expected to reach the link.
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.getLink().currentIdentity().hostName, "Studio One");
}
