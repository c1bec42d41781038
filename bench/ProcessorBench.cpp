#include "FloorTimer.h"

#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <vector>

using namespace bridge;

namespace
{
/** A host's play head that plays on from wherever the benchmark sets it. */
class PlayingHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (samples);
        info.setTimeInSeconds (static_cast<double> (samples) / 48000.0);
        info.setPpqPosition (static_cast<double> (samples) / 24000.0);
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        return info;
    }

    std::int64_t samples = 0;
};

/** The floor: a plain interleaving copy of the same stereo block into a buffer. */
void interleaveCopy (const juce::AudioBuffer<float>& block, std::vector<float>& out)
{
    const auto* left = block.getReadPointer (0);
    const auto* right = block.getReadPointer (1);
    const auto n = static_cast<std::size_t> (block.getNumSamples());

    for (std::size_t i = 0; i < n; ++i)
    {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
}

/** Empties the rings as the capture's reader would, outside the timed part. */
void drain (Capture& capture)
{
    Capture::Format format;
    if (auto* ring = capture.reader (format))
        while (ring->peek() != nullptr)
            ring->release();
}

/** processBlock for one stereo block of `frames`, beside the floor copy. With
    `captured` the application wants audio and the block becomes an audio
    record; without it only the transport is followed (no record is due).
    The second argument says whether the host's audio thread already flushes
    denormals, as most hosts' do, or leaves the switch to the block. */
void runProcessBlock (benchmark::State& state, bool captured)
{
    const auto frames = static_cast<int> (state.range (0));
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (state.range (1) != 0);

    PlayingHead head;
    BridgeProcessor processor;
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, frames);
    processor.getCapture().setSwitches ({ .audio = captured });

    juce::AudioBuffer<float> block (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            block.setSample (c, i, 0.5f * std::sin (0.01f * static_cast<float> (i + 100 * c)));

    std::vector<float> copy (2 * static_cast<std::size_t> (frames));
    juce::MidiBuffer midi;
    FloorTimer timer (state);

    // Blocks in a row between two clock reads, about 4096 frames' worth: a
    // 128-frame copy takes less time than reading the clock.
    const auto blocksTimedTogether = std::max (1, 4096 / frames);

    for (auto _ : state)
    {
        timer.iteration (
            [&] {
                interleaveCopy (block, copy);
                benchmark::DoNotOptimize (copy.data());
                benchmark::ClobberMemory();
            },
            [&] {
                processor.processBlock (block, midi);
                benchmark::ClobberMemory();
                head.samples += frames;
            },
            blocksTimedTogether);

        drain (processor.getCapture());
    }

    state.SetItemsProcessed (state.iterations() * frames * blocksTimedTogether);
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
}

void BM_ProcessBlockCapturing (benchmark::State& state) { runProcessBlock (state, true); }
void BM_ProcessBlockTransportOnly (benchmark::State& state) { runProcessBlock (state, false); }
} // namespace

/** Frames per block, and whether the host's thread already flushes denormals. */
void blocks (benchmark::internal::Benchmark* bench)
{
    bench->ArgsProduct ({ { 64, 128, 512, 4096 }, { 0, 1 } })->ArgNames ({ "frames", "host_flushes" });
    bench->UseManualTime()->Unit (benchmark::kNanosecond);
}

BENCHMARK (BM_ProcessBlockCapturing)->Apply (blocks);
BENCHMARK (BM_ProcessBlockTransportOnly)->Apply (blocks);
