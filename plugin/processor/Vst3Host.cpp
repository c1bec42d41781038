/*
 * Asks a VST3 host for its name through the interface query and keeps it as UTF-8 under a lock, so
 * getHostName can copy it from another thread.
 */
#include "processor/HostIdentity.h"
#include "processor/PluginProcessor.h"

#include <pluginterfaces/vst/ivsthostapplication.h>

namespace bridge
{

BridgeProcessor::Vst3Host::~Vst3Host() = default;

void BridgeProcessor::Vst3Host::setIHostApplication (Steinberg::FUnknown* host)
{
    if (host == nullptr)
        return;

    void* queried = nullptr;

    if (host->queryInterface (Steinberg::Vst::IHostApplication_iid, &queried) != Steinberg::kResultOk || queried == nullptr)
        return;

    auto* application = static_cast<Steinberg::Vst::IHostApplication*> (queried);
    Steinberg::Vst::String128 name {};

    if (application->getName (name) == Steinberg::kResultOk)
    {
        // Read no further than the buffer, even if the host left no terminator.
        auto text = utf8FromUtf16 (reinterpret_cast<const char16_t*> (name), std::size (name));
        // The text is converted before the lock is taken, so a reader waits only for a move.
        const std::lock_guard guard (lock);
        hostName = std::move (text);
    }

    // A successful queryInterface added a reference, which is given back here whether or not
    // getName succeeded.
    application->release();
}

std::string BridgeProcessor::Vst3Host::getHostName() const
{
    const std::lock_guard guard (lock);
    return hostName;
}

} // namespace bridge
