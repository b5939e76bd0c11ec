/*
 * Measures hotkey cost on a live X desktop. The first benchmark fakes presses and releases through
 * XTest and times each one until the HotkeyManager's handler runs; the handler shares its arrival
 * time through a mutex-guarded record and a condition variable. The second starts the manager and
 * an idle PulseAudio connection, then counts the context switches of the program's named threads
 * across two quiet seconds.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OwnThreads.h"
#include "audio/linux/PulseAudioInput.h"
#include "foundation/ManualMainExecutor.h"
#include "hotkey/HotkeyManager.h"
#include "hotkey/linux/LinuxWakeNotifier.h"
#include "hotkey/linux/X11KeyboardTapPlatform.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// Both need a desktop session: tests/desktop/run-in-session build/default/bench/tellwick_bench
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The handler on the tap thread writes this and the benchmark thread reads it; count lets a waiter
// tell a new arrival from an earlier one.
struct Arrival {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    Clock::time_point at;
};

// From an XTest press of the bound key to the handler's call on the tap thread.
void BM_HotkeyPressToHandler(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("needs an X display (run inside tests/desktop/run-in-session)");
        return;
    }
    Arrival arrival;
    tellwick::HotkeyManager manager(
        tellwick::ModifierHotkey::rightCommand,
        [&](const tellwick::HotkeyEvent&) {
            const auto now = Clock::now();
            std::lock_guard lock(arrival.mutex);
            arrival.at = now;
            ++arrival.count;
            arrival.changed.notify_all();
        },
        std::make_shared<tellwick::X11KeyboardTapPlatform>(), nullptr, tellwick::systemUptimeClock());
    manager.start();
    std::this_thread::sleep_for(200ms);  // the tap thread installs its tap

    std::vector<double> latencies;
    for (auto _ : state) {
        for (const Bool down : {True, False}) {
            std::unique_lock lock(arrival.mutex);
            // The count is read and the lock released before sending, so the handler can take the
            // lock when the event arrives, and the wait below compares against this baseline.
            const int seen = arrival.count;
            lock.unlock();
            const auto sent = Clock::now();
            // Keycode 134 is sent down, then up, and each is timed as its own sample, so 200
            // iterations yield 400 latencies.
            XTestFakeKeyEvent(display, 134, down, CurrentTime);
            XFlush(display);
            lock.lock();
            if (!arrival.changed.wait_for(lock, 2s, [&] { return arrival.count > seen; })) {
                state.SkipWithError("no hotkey event within 2 s");
                XCloseDisplay(display);
                return;
            }
            // The time runs to the handler's own timestamp rather than to this thread's wake-up,
            // so the waiter's scheduling delay is left out.
            const double micros = std::chrono::duration<double, std::micro>(arrival.at - sent).count();
            state.SetIterationTime(micros / 1e6);
            latencies.push_back(micros);
        }
    }
    std::sort(latencies.begin(), latencies.end());
    // This takes the upper middle element; with 400 samples it is index 200.
    state.counters["median_us"] = latencies[latencies.size() / 2];
    state.counters["max_us"] = latencies.back();
    XCloseDisplay(display);
}
BENCHMARK(BM_HotkeyPressToHandler)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// Wake-ups (context switches) of our threads over two idle seconds, with the tap installed and the
// sound server connected but nothing happening.
std::map<std::string, long> switchesByThread() {
    std::map<std::string, long> result;
    forEachOwnThread([&](const std::string& name, const std::string& folder) {
        // Only threads whose names start with tellwick- are counted.
        if (name.rfind("tellwick-", 0) != 0) return;
        std::ifstream status(folder + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.find("ctxt_switches:") != std::string::npos)
                result[name] += std::stol(line.substr(line.find(':') + 1));
        }
    });
    return result;
}

void BM_IdleWakeups(benchmark::State& state) {
    tellwick::HotkeyManager manager(
        tellwick::ModifierHotkey::rightCommand, [](const tellwick::HotkeyEvent&) {},
        std::make_shared<tellwick::X11KeyboardTapPlatform>(), std::make_shared<tellwick::LinuxWakeNotifier>(),
        tellwick::systemUptimeClock());
    manager.start();
    tellwick::ManualMainExecutor main;
    tellwick::PulseAudioInput input(main);
    const auto format = input.inputFormat();  // connects to the server and leaves the connection idle
    // This lets startup activity settle before the first snapshot.
    std::this_thread::sleep_for(300ms);
    for (auto _ : state) {
        const auto before = switchesByThread();
        std::this_thread::sleep_for(2s);
        const auto after = switchesByThread();
        for (const auto& [name, count] : after)
            state.counters[name] = static_cast<double>(count - before.at(name));
    }
    // This is 1 when the sound server reported a sample rate, so a quiet audio thread can be told
    // apart from having no connection.
    state.counters["audio_connected"] = format.sampleRate > 0;
}
BENCHMARK(BM_IdleWakeups)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
