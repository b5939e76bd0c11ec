/*
 * Implements the microphone over PulseAudio's threaded main loop. A loop thread runs every server
 * callback, and each public call takes the loop's lock, sends requests, then sleeps on the loop
 * until a callback signals or a timeout timer fires. inputFormat() finds the default source and
 * remembers its name, installTap() creates a record stream for that name, and start() connects the
 * stream and waits until it is ready, so callers go in that order. The read callback hands raw
 * blocks to the tap on the loop thread. A stream failure, removal of the recorded source or a new
 * default source becomes one coalesced handler call on the main thread.
 */
#include "audio/linux/PulseAudioInput.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/DefaultSource.h"
#include "foundation/MainThreadHop.h"

namespace tellwick {

namespace {

// The format asked of the server, matching what AudioInput promises, so the server does any
// resampling and down-mixing.
constexpr pa_sample_spec captureSpec{PA_SAMPLE_S16LE, 16000, 1};
// About one hardware buffer of audio per read, so the thread wakes a dozen times a second.
constexpr pa_usec_t fragmentUsec = 85333;

// Stops the loop thread before freeing it; the Impl destructor calls this only after it has
// released its lock.
struct MainloopDeleter {
    void operator()(pa_threaded_mainloop* m) const {
        pa_threaded_mainloop_stop(m);
        pa_threaded_mainloop_free(m);
    }
};
// Clears both callbacks first so that no state or subscription event reaches the Impl while the
// context is torn down.
struct ContextDeleter {
    void operator()(pa_context* c) const {
        pa_context_set_state_callback(c, nullptr, nullptr);
        pa_context_set_subscribe_callback(c, nullptr, nullptr);
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
// Detaches both callbacks, then disconnects only a stream that is still creating or ready; an
// unconnected, failed or terminated one is just unreferenced.
struct StreamDeleter {
    void operator()(pa_stream* s) const {
        pa_stream_set_read_callback(s, nullptr, nullptr);
        pa_stream_set_state_callback(s, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(s))) pa_stream_disconnect(s);
        pa_stream_unref(s);
    }
};
// Drops only the client's reference; an operation already sent still completes, so fire-and-forget
// requests can be released at once.
struct OperationDeleter {
    void operator()(pa_operation* o) const { pa_operation_unref(o); }
};
using OperationPtr = std::unique_ptr<pa_operation, OperationDeleter>;

// Scoped hold of the main loop's lock; pa_threaded_mainloop_wait releases it while sleeping and
// takes it again on wake-up.
class MainloopLock {
  public:
    explicit MainloopLock(pa_threaded_mainloop* m) : m_(m) { pa_threaded_mainloop_lock(m_); }
    ~MainloopLock() { pa_threaded_mainloop_unlock(m_); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

  private:
    pa_threaded_mainloop* m_;
};

// Renders a sample spec such as "s16le 2ch 48000Hz" for the descriptions returned in InputFormat.
std::string describe(const pa_sample_spec& format) {
    char text[PA_SAMPLE_SPEC_SNPRINT_MAX];
    pa_sample_spec_snprint(text, sizeof text, &format);
    return text;
}

// Shared by the Impl, the subscription's registration and posted main-thread tasks; the tasks get
// only a weak pointer to it.
struct ObserverSlot {
    std::function<void()> handler;
    // Coalesces a burst of server events into one handling on the main thread.
    std::atomic<bool> pending{false};
};

}  // namespace

// enable_shared_from_this lets a registration hold the Impl weakly, so a Subscription released
// after the input is gone does nothing.
class PulseAudioInput::Impl : public std::enable_shared_from_this<Impl> {
  public:
    // A loop that fails to be created or started leaves mainloop_ empty; every method checks it
    // and then reports failure or does nothing.
    Impl(MainExecutor& mainExecutor, std::chrono::milliseconds timeout)
        : main_(mainExecutor), timeout_(timeout), mainloop_(pa_threaded_mainloop_new()) {
        if (!mainloop_) return;
        pa_threaded_mainloop_set_name(mainloop_.get(), "tellwick-audio");
        if (pa_threaded_mainloop_start(mainloop_.get()) < 0) mainloop_.reset();
    }

    // Releases the stream, the observer and the context under the lock, the stream first because
    // it belongs to the context; the loop itself stops afterwards, outside the lock.
    ~Impl() {
        if (!mainloop_) return;
        {
            MainloopLock lock(mainloop_.get());
            stream_.reset();
            observer_.reset();
            context_.reset();
        }
        mainloop_.reset();
    }

    InputFormat inputFormat() {
        if (!mainloop_) return {0, "PulseAudio main loop could not start"};
        MainloopLock lock(mainloop_.get());
        // The first call connects; later calls reuse a ready context or reconnect after the server
        // went away.
        if (auto failure = ensureContext()) return {0, "PulseAudio server unreachable: " + *failure};

        // Lives on this frame; runOperation returns only once the callback has finished or the
        // operation is cancelled.
        struct ServerAnswer {
            pa_threaded_mainloop* mainloop;
            bool answered = false;
            std::string defaultSource;
        } server{mainloop_.get()};
        auto serverCallback = [](pa_context*, const pa_server_info* info, void* user) {
            auto* answer = static_cast<ServerAnswer*>(user);
            if (info && info->default_source_name) answer->defaultSource = info->default_source_name;
            answer->answered = true;
            pa_threaded_mainloop_signal(answer->mainloop, 0);
        };
        if (!runOperation(pa_context_get_server_info(context_.get(), serverCallback, &server),
                          server.answered))
            return {0, "PulseAudio server information unavailable"};
        // The server answered but named no default source.
        if (server.defaultSource.empty()) return {0, "no default source"};

        struct SourceAnswer {
            pa_threaded_mainloop* mainloop;
            bool done = false;
            bool found = false;
            bool monitor = false;
            pa_sample_spec format{};
        } source{mainloop_.get()};
        // Called once per matching source and once more with eol set; only the eol call signals,
        // so the wait ends after the whole answer. A lookup that finds nothing reaches eol with
        // found still false.
        auto sourceCallback = [](pa_context*, const pa_source_info* info, int eol, void* user) {
            auto* answer = static_cast<SourceAnswer*>(user);
            if (info) {
                answer->found = true;
                answer->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
                answer->format = info->sample_spec;
            }
            if (eol) {
                answer->done = true;
                pa_threaded_mainloop_signal(answer->mainloop, 0);
            }
        };
        if (!runOperation(pa_context_get_source_info_by_name(context_.get(), server.defaultSource.c_str(),
                                                             sourceCallback, &source),
                          source.done) ||
            !source.found)
            return {0, "default source " + server.defaultSource + " not found"};
        // Without a microphone the server may make a speaker's monitor the default source;
        // recording it would transcribe whatever the desktop plays.
        if (!microphoneUsable(DefaultSource{server.defaultSource, source.monitor}))
            return {0, server.defaultSource + " is the monitor of an output, not a microphone (" +
                           describe(source.format) + ")"};
        // Remembered only on success; installTap copies it to streamSource_, so a failed
        // inputFormat() leaves the previously found source in place.
        sourceName_ = server.defaultSource;
        // Reports the device's own rate, e.g. 48000.0 for a 48 kHz source, although the stream is
        // asked for 16 kHz.
        return {static_cast<double>(source.format.rate), sourceName_ + " " + describe(source.format)};
    }

    // Drops any earlier stream with streamActive_ cleared first, so its end is not reported as a
    // change. A stream is created only on a ready context, that is after a successful
    // inputFormat(); otherwise stream_ stays empty and start() reports it.
    void installTap(SampleBlock block) {
        if (!mainloop_) return;
        MainloopLock lock(mainloop_.get());
        streamActive_ = false;
        stream_.reset();
        block_ = std::move(block);
        streamSource_ = sourceName_;
        createStream();
    }

    // Callbacks run on the loop thread while it holds this lock, so once the lock is held here no
    // read callback is running, and with the stream gone none can follow.
    void removeTap() {
        if (!mainloop_) return;
        MainloopLock lock(mainloop_.get());
        streamActive_ = false;
        stream_.reset();
        block_ = nullptr;
    }

    // A ready stream is left as it is. A stream that was connected before (stopped, failed or
    // terminated) cannot connect again, so a new one is made for the same tap.
    std::optional<std::string> start() {
        if (!mainloop_) return "PulseAudio main loop could not start";
        MainloopLock lock(mainloop_.get());
        if (stream_ && pa_stream_get_state(stream_.get()) == PA_STREAM_READY) return std::nullopt;
        if (stream_ && pa_stream_get_state(stream_.get()) != PA_STREAM_UNCONNECTED) createStream();
        if (!stream_) return "no record stream (" + contextError() + ")";

        // -1 lets the server choose; fragsize turns 85,333 µs at 16 kHz mono 16-bit into 2,730
        // bytes (1,365 frames) per read.
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(-1);
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragmentUsec, &captureSpec));
        // Never let the server move the stream elsewhere (it might pick a monitor): a vanished
        // source fails the stream, and the device-change handling picks the next input itself.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_.get(), streamSource_.c_str(), &attributes, flags) < 0)
            return "pa_stream_connect_record: " + contextError();
        // Waits until the stream is ready or has failed or terminated; while it is still creating
        // the wait goes on.
        const bool settled = waitFor([&] {
            return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_.get())) ||
                   pa_stream_get_state(stream_.get()) == PA_STREAM_READY;
        });
        if (!settled)
            return "no answer from the PulseAudio server within " + std::to_string(timeout_.count()) + " ms";
        // The stream failed; the context's last error explains why.
        if (pa_stream_get_state(stream_.get()) != PA_STREAM_READY) return contextError();
        // From here on, a failure of this stream or a server event about its source is reported to
        // the observer.
        streamActive_ = true;
        return std::nullopt;
    }

    // Disconnects but keeps the stream object and the tap, so the next start() makes a new stream.
    // streamActive_ is cleared first so the resulting state change is not reported as a loss.
    void stop() {
        if (!mainloop_) return;
        MainloopLock lock(mainloop_.get());
        streamActive_ = false;
        if (stream_ && PA_STREAM_IS_GOOD(pa_stream_get_state(stream_.get())))
            pa_stream_disconnect(stream_.get());
    }

    // True only while the stream is connected and ready; a stopped or failed stream counts as not
    // running.
    bool isRunning() {
        if (!mainloop_) return false;
        MainloopLock lock(mainloop_.get());
        return stream_ && pa_stream_get_state(stream_.get()) == PA_STREAM_READY;
    }

    // The newest handler replaces observer_ under the lock; without a loop the Subscription is
    // still returned but the handler is never served.
    Subscription observeConfigurationChange(std::function<void()> handler) {
        auto slot = std::make_shared<ObserverSlot>();
        slot->handler = std::move(handler);
        if (mainloop_) {
            MainloopLock lock(mainloop_.get());
            observer_ = slot;
        }
        return Subscription(std::make_shared<ObserverRegistration>(weak_from_this(), std::move(slot)));
    }

  private:
    // Serves the handler until the subscription drops it.
    class ObserverRegistration {
      public:
        ObserverRegistration(const ObserverRegistration&) = delete;
        ObserverRegistration& operator=(const ObserverRegistration&) = delete;
        ObserverRegistration(std::weak_ptr<Impl> owner, std::shared_ptr<ObserverSlot> slot)
            : owner_(std::move(owner)), slot_(std::move(slot)) {}
        // Clears observer_ only while it is still this slot, so releasing an older subscription
        // leaves a newer handler served.
        ~ObserverRegistration() {
            auto owner = owner_.lock();
            if (!owner || !owner->mainloop_) return;
            MainloopLock lock(owner->mainloop_.get());
            if (owner->observer_ == slot_) owner->observer_.reset();
        }

      private:
        std::weak_ptr<Impl> owner_;
        std::shared_ptr<ObserverSlot> slot_;
    };

    // All private members below run with the main loop locked.

    std::optional<std::string> ensureContext() {
        // A ready context is reused; one still connecting falls through to the wait below.
        if (context_) {
            const pa_context_state_t state = pa_context_get_state(context_.get());
            if (state == PA_CONTEXT_READY) return std::nullopt;
            // A server that went away leaves a failed context; a new one may find it again.
            if (!PA_CONTEXT_IS_GOOD(state)) context_.reset();
        }
        if (!context_) {
            // NOAUTOSPAWN: connects to a running server only, never starts one.
            context_.reset(pa_context_new(pa_threaded_mainloop_get_api(mainloop_.get()), "Tellwick"));
            if (!context_) return "pa_context_new failed";
            // The state callback only wakes waiters; each waiter reads the state itself.
            pa_context_set_state_callback(
                context_.get(),
                [](pa_context*, void* user) {
                    pa_threaded_mainloop_signal(static_cast<Impl*>(user)->mainloop_.get(), 0);
                },
                this);
            pa_context_set_subscribe_callback(context_.get(), &Impl::onServerEvent, this);
            if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
                std::string failure = contextError();
                context_.reset();
                return failure;
            }
        }
        // Bounded by the timeout: a frozen server fails the connection instead of blocking the
        // caller.
        const bool settled = waitFor([&] {
            const pa_context_state_t state = pa_context_get_state(context_.get());
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        // A failed or timed-out context is discarded so the next call starts over.
        if (!settled || pa_context_get_state(context_.get()) != PA_CONTEXT_READY) {
            std::string failure = settled ? contextError() : "timed out connecting";
            context_.reset();
            return failure;
        }
        // Asks for server and source events, which arrive at onServerEvent; nothing waits for this
        // request, so its operation is released at once.
        OperationPtr subscription(pa_context_subscribe(
            context_.get(),
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE),
            nullptr, nullptr));
        return std::nullopt;
    }

    std::string contextError() const {
        if (!context_) return "not connected";
        return pa_strerror(pa_context_errno(context_.get()));
    }

    // Any previous stream is released first; the callbacks receive this Impl as their user
    // pointer.
    void createStream() {
        stream_.reset();
        if (!context_ || pa_context_get_state(context_.get()) != PA_CONTEXT_READY) return;
        stream_.reset(pa_stream_new(context_.get(), "Dictation", &captureSpec, nullptr));
        if (!stream_) return;
        pa_stream_set_read_callback(stream_.get(), &Impl::onReadable, this);
        pa_stream_set_state_callback(stream_.get(), &Impl::onStreamState, this);
    }

    // Waits for `done` or the timeout, whichever comes first; true when done.
    template <typename Done>
    bool waitFor(Done done) {
        // The timer lives on this frame and is freed before return, so its callback cannot fire
        // afterwards.
        struct Timer {
            pa_threaded_mainloop* mainloop;
            bool fired = false;
        } timer{mainloop_.get()};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_.get());
        timeval deadline{};
        pa_gettimeofday(&deadline);
        // The deadline is now plus the timeout, e.g. 2000 ms becomes 2,000,000 µs.
        pa_timeval_add(&deadline, static_cast<pa_usec_t>(timeout_.count()) * PA_USEC_PER_MSEC);
        pa_time_event* event = api->time_new(
            api, &deadline,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
                auto* t = static_cast<Timer*>(user);
                t->fired = true;
                pa_threaded_mainloop_signal(t->mainloop, 0);
            },
            &timer);
        while (!done() && !timer.fired) pa_threaded_mainloop_wait(mainloop_.get());
        api->time_free(event);
        // Checks again, so a state reached just as the timer fired still counts as done.
        return done();
    }

    bool runOperation(pa_operation* raw, const bool& answered) {
        if (!raw) return false;
        OperationPtr operation(raw);
        // Waits until the operation is done or cancelled, or the timeout passes.
        const bool finished = waitFor([&] { return pa_operation_get_state(raw) != PA_OPERATION_RUNNING; });
        // The callback points into the caller's frame: it must never run after we return.
        if (!finished) pa_operation_cancel(raw);
        // An operation that ended without its callback setting the flag, such as one cancelled
        // when the connection dropped, counts as a failure.
        return finished && answered;
    }

    // pending stays true from the post until the task starts, so a burst of three events yields
    // one handler call; an event during the handler posts another.
    void notifyChange() {
        std::shared_ptr<ObserverSlot> slot = observer_;
        if (!slot || slot->pending.exchange(true)) return;
        postIfAlive(main_, std::weak_ptr<ObserverSlot>(slot), [](ObserverSlot& current) {
            current.pending = false;
            current.handler();
        });
    }

    // Runs on the loop thread with the lock held and drains every readable fragment, each peek
    // matched by a drop, so the server's buffer does not fill.
    static void onReadable(pa_stream* stream, std::size_t, void* user) {
        auto* self = static_cast<Impl*>(user);
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t length = 0;
            if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) break;
            // A hole (no data but a length) carries no samples; it is dropped like the rest.
            if (data && self->block_) self->block_({static_cast<const std::uint8_t*>(data), length});
            pa_stream_drop(stream);
        }
    }

    // Always signals so that start()'s wait rechecks. A stream that ends while active is reported
    // once, since streamActive_ is cleared first.
    static void onStreamState(pa_stream* stream, void* user) {
        auto* self = static_cast<Impl*>(user);
        pa_threaded_mainloop_signal(self->mainloop_.get(), 0);
        if (self->streamActive_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
            self->streamActive_ = false;
            self->notifyChange();
        }
    }

    // Only matters while a stream is active: removal of exactly the recorded source is reported at
    // once, while a server change triggers a query of the default source.
    static void onServerEvent(pa_context* context, pa_subscription_event_type_t event, std::uint32_t index,
                              void* user) {
        auto* self = static_cast<Impl*>(user);
        if (!self->streamActive_ || !self->stream_) return;
        const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // Source "change" events come with every volume or mute change; they never need a new tap.
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && type == PA_SUBSCRIPTION_EVENT_REMOVE &&
            index == pa_stream_get_device_index(self->stream_.get())) {
            self->notifyChange();
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER && type == PA_SUBSCRIPTION_EVENT_CHANGE) {
            // Released at once; the answer still comes on the loop thread and reports only when
            // the default source now differs from the one being recorded.
            OperationPtr query(pa_context_get_server_info(
                context,
                [](pa_context*, const pa_server_info* info, void* data) {
                    auto* owner = static_cast<Impl*>(data);
                    if (owner->streamActive_ && info && info->default_source_name &&
                        owner->streamSource_ != info->default_source_name)
                        owner->notifyChange();
                },
                self));
        }
    }

    MainExecutor& main_;
    const std::chrono::milliseconds timeout_;
    std::unique_ptr<pa_threaded_mainloop, MainloopDeleter> mainloop_;
    // Everything below is guarded by the main loop's lock.
    std::unique_ptr<pa_context, ContextDeleter> context_;
    std::unique_ptr<pa_stream, StreamDeleter> stream_;
    SampleBlock block_;
    std::string sourceName_;    // the microphone inputFormat() found
    std::string streamSource_;  // the microphone the current stream records
    // True between a successful start() and the next stop(), removeTap(), installTap() or stream
    // failure; it gates every change report.
    bool streamActive_ = false;
    // The single served slot; a registration clears it only when it still matches.
    std::shared_ptr<ObserverSlot> observer_;
};

// The Impl is shared so that registrations can point at it weakly.
PulseAudioInput::PulseAudioInput(MainExecutor& mainExecutor, Options options)
    : impl_(std::make_shared<Impl>(mainExecutor, options.timeout)) {}

PulseAudioInput::~PulseAudioInput() = default;

InputFormat PulseAudioInput::inputFormat() {
    return impl_->inputFormat();
}
void PulseAudioInput::installTap(SampleBlock block) {
    impl_->installTap(std::move(block));
}
void PulseAudioInput::removeTap() {
    impl_->removeTap();
}
std::optional<std::string> PulseAudioInput::start() {
    return impl_->start();
}
void PulseAudioInput::stop() {
    impl_->stop();
}
bool PulseAudioInput::isRunning() {
    return impl_->isRunning();
}
Subscription PulseAudioInput::observeConfigurationChange(std::function<void()> handler) {
    return impl_->observeConfigurationChange(std::move(handler));
}

}  // namespace tellwick
