/*
 * Takes a test from an announced application to a running session in steps: the constructor
 * announces the application and prepares the capture, startLink creates and starts the Link, and
 * connectAndWelcome plays the application's side of the handshake. The Link runs on its own thread
 * meanwhile, so tests poll its view until the expected state shows.
 */
#pragma once

#include "ScriptedApp.h"

#include "link/Link.h"
#include "capture/Capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

/** A real Link thread against a scripted application on 127.0.0.1, with a
    prepared capture and a clock `speed` times faster than real time, so
    pauses of seconds pass in tens of milliseconds. */
class LinkFixture : public ::testing::Test
{
protected:
    explicit LinkFixture (double speed = 20.0) : clock (speed)
    {
        app.announce();
        prepare (48000.0, 2, 512);
    }

    void prepare (double rate, int channels, int maxFrames)
    {
        capture.install (std::make_unique<bridge::Ring> (bridge::Ring::capacityFor (rate, channels, maxFrames)),
                         { rate, channels, maxFrames });
    }

    void startLink (const std::string& id = "0123456789abcdef0123456789abcdef", const std::string& name = "Vox")
    {
        link = std::make_unique<bridge::Link> (capture, clock, app.discoveryFolder);
        /* Set before start(), so that no change of id goes uncounted. */
        link->idChanged.set ([this] { ++idChanges; });
        link->setId (id);
        bridge::Link::Identity identity;
        identity.name = name;
        link->start (identity);
    }

    /** Polls the view until `accept` holds; false after `realMs`. */
    bool viewBecomes (const std::function<bool (const bridge::Link::View&)>& accept, int realMs = 10000)
    {
        /* The limit is real time, not the scaled clock's: at speed 20, the default 10 s give the
           Link 200 s. */
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (realMs);
        while (std::chrono::steady_clock::now() < until)
        {
            if (accept (link->currentView()))
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return false;
    }

    /* All three fields must match, so a state without an application needs an empty `version`. A
       timeout is recorded as a test failure here, which lets callers ignore the result. */
    bool viewIs (bridge::Link::State state, const std::string& reason = {}, const std::string& version = "2.1", int realMs = 10000)
    {
        const bridge::Link::View wanted { state, reason, version };
        const bool reached = viewBecomes ([&] (const bridge::Link::View& v) { return v == wanted; }, realMs);
        if (! reached)
        {
            const auto v = link->currentView();
            ADD_FAILURE() << "view is " << static_cast<int> (v.state) << " \"" << v.reason << "\" \"" << v.appVersion
                          << "\", wanted " << static_cast<int> (state) << " \"" << reason << "\" \"" << version << "\"";
        }
        return reached;
    }

    /** Accepts, runs the handshake and answers the Hello with an accepting Welcome. */
    std::string connectAndWelcome (bool audio = false)
    {
        EXPECT_TRUE (app.accept());
        const auto hello = app.handshake();
        EXPECT_FALSE (hello.empty());
        app.sendWelcome (true);
        /* With audio on, the view goes to Measuring instead of Connected. */
        if (audio)
            app.sendFrame (4, R"({"audio":true})");
        return hello;
    }

    ScriptedApp app;
    bridge::Capture capture;
    bridge::ScaledClock clock;
    std::atomic<int> idChanges { 0 };
    /* Declared last, so destroyed first: its callback uses idChanges. */
    std::unique_ptr<bridge::Link> link;
};
