#include "proto/Status.h"

#include <gtest/gtest.h>

using namespace bridge::proto;

TEST (Status, OnlyPresentFieldsInTheFixedKeyOrder)
{
    StatusPatch patch;
    EXPECT_TRUE (patch.empty());
    EXPECT_EQ (statusJson (patch), "{}");

    patch.name = "Bass";
    EXPECT_FALSE (patch.empty());
    EXPECT_EQ (statusJson (patch), R"({"name":"Bass"})");

    StatusPatch pairOnly;
    pairOnly.pair = std::optional<std::string> {};
    EXPECT_EQ (statusJson (pairOnly), R"({"pair":null})");

    // Set in declaration order; written with "name" before "project".
    StatusPatch all;
    all.transport = Transport {};
    all.frame = 1024;
    all.maxFrames = 512;
    all.channels = 2;
    all.rate = 44100.0;
    all.project = std::optional<std::string> ("Album");
    all.name = "Kick";
    all.pair = std::optional<std::string> ("p");
    all.role = "live";
    EXPECT_EQ (statusJson (all),
               R"({"role":"live","pair":"p","name":"Kick","project":"Album","rate":44100,"channels":2,"maxFrames":512,"frame":1024,)"
               R"("transport":{"known":false,"playing":false,"recording":false,"looping":false,"offline":false,)"
               R"("samples":null,"seconds":null,"ppq":null,"bpm":null,"loop":null,"timeSig":null}})");
}

TEST (Status, TextsAreCutAndRateRounded)
{
    StatusPatch patch;
    patch.name = std::string (255, 'n') + "\xc3\xa9";
    patch.project = std::optional<std::string> (std::string (1030, 'p'));
    patch.rate = 44100.5;
    EXPECT_EQ (statusJson (patch),
               R"({"name":")" + std::string (255, 'n') + R"(","project":")" + std::string (1024, 'p') + R"(","rate":44101})");
}

TEST (Transport, AllElevenKeysWithValues)
{
    Transport t;
    t.known = true;
    t.recording = true;
    t.looping = true;
    t.offline = true;
    t.samples = -5;
    t.seconds = 0.1;
    t.ppq = 1.0 / 3.0;
    t.bpm = 97.5;
    t.loop = std::pair { 8.0, 16.0 };
    t.timeSig = std::pair { 7, 8 };
    std::string out;
    json::transport (out, t);
    EXPECT_EQ (out, R"({"known":true,"playing":false,"recording":true,"looping":true,"offline":true,"samples":-5,)"
                    R"("seconds":0.1,"ppq":0.3333333333333333,"bpm":97.5,"loop":[8,16],"timeSig":[7,8]})");

    Transport knownOnly;
    knownOnly.known = true;
    out.clear();
    json::transport (out, knownOnly);
    EXPECT_EQ (out, R"({"known":true,"playing":false,"recording":false,"looping":false,"offline":false,)"
                    R"("samples":null,"seconds":null,"ppq":null,"bpm":null,"loop":null,"timeSig":null})");
}

TEST (Transport, FromHostKeepsOnlyUsableValues)
{
    Host host;
    host.flags = Host::known | Host::playing | Host::looping | Host::hasSamples | Host::hasBpm | Host::hasPpq | Host::hasLoop | Host::hasTimeSig;
    host.samples = std::int64_t { 1 } << 53; // one past the largest exact position
    host.bpm = 0.0;
    host.ppq = 12.5;
    host.loopStart = 4.0;
    host.loopEnd = 8.0;
    host.timeSigNumerator = 6;
    host.timeSigDenominator = 8;

    const auto t = transportOf (host);
    EXPECT_TRUE (t.known);
    EXPECT_TRUE (t.playing);
    EXPECT_TRUE (t.looping);
    EXPECT_FALSE (t.recording);
    EXPECT_FALSE (t.offline);
    EXPECT_FALSE (t.samples.has_value());
    EXPECT_FALSE (t.bpm.has_value());
    EXPECT_FALSE (t.seconds.has_value());
    EXPECT_EQ (t.ppq, 12.5);
    EXPECT_EQ (t.loop, (std::pair { 4.0, 8.0 }));
    EXPECT_EQ (t.timeSig, (std::pair { 6, 8 }));

    host.samples = Host::maxSamples;
    EXPECT_EQ (transportOf (host).samples, Host::maxSamples);
    EXPECT_FALSE (transportOf (Host {}).known);
}
