#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

/** Times a subject against a floor (a plain copy of the same bytes) inside one
    benchmark iteration, so that the figure quoted is a ratio measured under
    the same load on a shared, noisy machine. The benchmark must be registered
    with UseManualTime(): the reported time is the subject's alone. */
class FloorTimer
{
public:
    explicit FloorTimer (benchmark::State& s) : state (s) {}

    ~FloorTimer()
    {
        // Subject speed as a fraction of the floor's: 1 means as fast as memcpy.
        state.counters["vs_floor"] = subjectSeconds > 0.0 ? floorSeconds / subjectSeconds : 0.0;
        // The same the other way round: the subject's time in floors, 2 meaning twice the copy's.
        state.counters["x_floor"] = floorSeconds > 0.0 ? subjectSeconds / floorSeconds : 0.0;
        // One subject run's time, however many each iteration timed together.
        state.counters["subject_ns"] = runs > 0 ? subjectSeconds * 1e9 / static_cast<double> (runs) : 0.0;
    }

    /** Runs the floor `count` times, then the subject `count` times, each run
        between two clock reads. A subject far shorter than a microsecond
        needs a count above 1: a clock read costs tens of nanoseconds, which
        would otherwise be much of what both sides measure. The iteration's
        time is the `count` runs'; the counter subject_ns gives one run's. */
    template <typename Floor, typename Subject>
    void iteration (Floor&& floor, Subject&& subject, int count = 1)
    {
        const auto t0 = Clock::now();
        for (int i = 0; i < count; ++i)
            floor();
        const auto t1 = Clock::now();
        for (int i = 0; i < count; ++i)
            subject();
        const auto t2 = Clock::now();

        const auto floorTime = std::chrono::duration<double> (t1 - t0).count();
        const auto subjectTime = std::chrono::duration<double> (t2 - t1).count();
        floorSeconds += floorTime;
        subjectSeconds += subjectTime;
        runs += count;
        state.SetIterationTime (subjectTime);
    }

private:
    using Clock = std::chrono::steady_clock;
    benchmark::State& state;
    double floorSeconds = 0.0;
    double subjectSeconds = 0.0;
    long long runs = 0;
};
