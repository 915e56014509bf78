/*
 * Plays stereo 32-bit float audio through a libpulse threaded mainloop. The constructor starts
 * connecting in the background, and ContextChanged keeps FReady in step with the context's state.
 * Start builds a stream under the loop lock and waits until StreamChanged signals that the stream
 * is ready or has failed. From then on Refill runs on the loop's thread and pulls samples from the
 * TListenPlayer given to Start. Stop detaches the callbacks before it releases the stream, so the
 * player is never read after Stop returns.
 */
#include "PulseOutput.h"

#include <dbus/dbus.h>
#include <pulse/pulseaudio.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <span>

#include "ListenPlayer.h"

namespace q7 {

namespace {

constexpr const char* kNoServer = "No sound server was found.";
constexpr const char* kClientName = "q7 Audio Decoder";
// One frame holds two floats, which is 8 bytes.
constexpr std::size_t kFrameBytes = 2 * sizeof(float);
// RealtimeKit refuses threads whose process has no CPU time limit for
// real-time threads; this one (its usual maximum) is far above what a
// refill takes.
constexpr rlim_t kRealtimeMicroseconds = 200000;
constexpr std::uint32_t kRealtimePriority = 5;
// The decoding thread ranks below the refill thread and the sound server's
// own threads, so that a long piece never holds them up.
constexpr std::uint32_t kRenderPriority = 1;

std::uint32_t BytesOf(const std::chrono::milliseconds Time, const std::uint32_t Rate) {
  // At 48000 Hz, kTarget's 120 ms gives 5760 frames, which is 46080 bytes, and kRefill's 20 ms
  // gives 7680 bytes.
  return static_cast<std::uint32_t>(Time.count() * Rate / 1000 * kFrameBytes);
}

}  // namespace

namespace {

bool AskRealtimeKit(const std::uint32_t Priority) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
  // The hard and soft limits are lowered to 200 ms when they are unlimited or higher; a lower
  // limit is left as it is.
  if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > kRealtimeMicroseconds) {
    limit.rlim_cur = limit.rlim_max = kRealtimeMicroseconds;
    if (::setrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
  }
  DBusError error;
  dbus_error_init(&error);
  // A private connection is used, so closing it cannot disturb a shared one; libdbus needs it
  // closed before its last unref, as is done at the end.
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
  if (bus == nullptr) {
    dbus_error_free(&error);
    return false;
  }
  // Without this, libdbus would end the process if the system bus disconnected.
  dbus_connection_set_exit_on_disconnect(bus, false);
  bool granted = false;
  if (DBusMessage* call = dbus_message_new_method_call(
          "org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
          "org.freedesktop.RealtimeKit1", "MakeThreadRealtime")) {
    // RealtimeKit takes the kernel thread id rather than a pthread_t. The call below blocks for at
    // most 1000 ms.
    const dbus_uint64_t thread = static_cast<dbus_uint64_t>(::syscall(SYS_gettid));
    const dbus_uint32_t priority = Priority;
    if (dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &priority,
                                 DBUS_TYPE_INVALID)) {
      DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 1000, &error);
      granted = reply != nullptr && !dbus_error_is_set(&error);
      if (reply != nullptr) dbus_message_unref(reply);
    }
    dbus_message_unref(call);
  }
  dbus_error_free(&error);
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  return granted;
}

}  // namespace

bool AskRealtime(const std::uint32_t Priority) {
  if (AskRealtimeKit(Priority)) return true;
  sched_param param{};
  param.sched_priority = static_cast<int>(Priority);
  // This is the fallback when RealtimeKit refuses or is absent. SCHED_RESET_ON_FORK keeps child
  // processes from inheriting the real-time policy.
  return ::pthread_setschedparam(::pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

TPulseOutput::TPulseOutput(std::string Sink) : FSink(std::move(Sink)) {
  FLoop = pa_threaded_mainloop_new();
  // Any failure here leaves FReady false, so Unavailable and Start report kNoServer, and Stop
  // returns early when FLoop is null.
  if (FLoop == nullptr) return;
  FContext = pa_context_new(pa_threaded_mainloop_get_api(FLoop), kClientName);
  if (FContext == nullptr) return;
  pa_context_set_state_callback(FContext, &TPulseOutput::ContextChanged, this);
  // Connecting goes on in the background: Unavailable says how far it got.
  if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
  pa_threaded_mainloop_start(FLoop);
}

TPulseOutput::~TPulseOutput() {
  // Stop runs first to detach the stream callbacks. The state callback is then cleared so that
  // disconnecting cannot call into this object while it is being destroyed.
  Stop();
  if (FLoop != nullptr) pa_threaded_mainloop_stop(FLoop);
  if (FContext != nullptr) {
    pa_context_set_state_callback(FContext, nullptr, nullptr);
    pa_context_disconnect(FContext);
    pa_context_unref(FContext);
  }
  if (FLoop != nullptr) pa_threaded_mainloop_free(FLoop);
}

void TPulseOutput::ContextChanged(pa_context* Context, void* Self) {
  auto* self = static_cast<TPulseOutput*>(Self);
  const bool ready = pa_context_get_state(Context) == PA_CONTEXT_READY;
  // exchange reports only changes in readiness, not each intermediate state such as connecting or
  // authorizing.
  if (self->FReady.exchange(ready) != ready && self->OnDevicesChanged) self->OnDevicesChanged();
  const pa_context_state_t state = pa_context_get_state(Context);
  // The error is reported only while a stream is open.
  if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && self->FStream != nullptr &&
      self->OnError)
    self->OnError("The sound server went away.");
}

std::string TPulseOutput::Unavailable() const { return FReady.load() ? std::string() : kNoServer; }

std::string TPulseOutput::Start(TListenPlayer& Player, const std::uint32_t SampleRate) {
  // At most one stream is open at a time.
  Stop();
  if (!FReady.load()) return kNoServer;
  const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, SampleRate, 2};
  pa_buffer_attr attr{};
  // A value of -1 leaves maxlength, prebuf and fragsize to the server.
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = BytesOf(kTarget, SampleRate);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = BytesOf(kRefill, SampleRate);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  // The loop thread runs the callbacks, so FPlayer and FStream are set under the lock before any
  // Refill can run.
  pa_threaded_mainloop_lock(FLoop);
  FPlayer = &Player;
  FRate = SampleRate;
  FStream = pa_stream_new(FContext, "listening", &format, nullptr);
  std::string error;
  if (FStream == nullptr) {
    error = pa_strerror(pa_context_errno(FContext));
  } else {
    pa_stream_set_state_callback(FStream, &TPulseOutput::StreamChanged, this);
    pa_stream_set_write_callback(FStream, &TPulseOutput::Refill, this);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(FStream, FSink.empty() ? nullptr : FSink.c_str(), &attr, flags,
                                   nullptr, nullptr) < 0) {
      error = pa_strerror(pa_context_errno(FContext));
    } else {
      // Until the server has taken the stream or refused it.
      for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(FStream);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state)) {
          error = pa_strerror(pa_context_errno(FContext));
          break;
        }
        // The wait releases the lock until StreamChanged signals; the loop ends on READY or on a
        // failed or terminated state.
        pa_threaded_mainloop_wait(FLoop);
      }
    }
  }
  pa_threaded_mainloop_unlock(FLoop);
  // A failed stream is released and FPlayer cleared, so the object is left with no stream.
  if (!error.empty()) Stop();
  return error;
}

void TPulseOutput::StreamChanged(pa_stream*, void* Self) {
  pa_threaded_mainloop_signal(static_cast<TPulseOutput*>(Self)->FLoop, 0);
}

void TPulseOutput::Refill(pa_stream* Stream, std::size_t Bytes, void* Self) {
  auto* self = static_cast<TPulseOutput*>(Self);
  // The request is made on the loop's thread at the first refill, and only once per object.
  if (!std::exchange(self->FAskedRealtime, true)) self->FRealtime = AskRealtime(kRealtimePriority);
  while (Bytes >= kFrameBytes) {
    void* data = nullptr;
    std::size_t n = Bytes;
    if (pa_stream_begin_write(Stream, &data, &n) < 0 || data == nullptr) return;
    // The server may offer a size that is not whole frames; 7685 bytes, for example, is trimmed to
    // 7680.
    n -= n % kFrameBytes;
    if (n == 0) {
      pa_stream_cancel_write(Stream);
      return;
    }
    // The player fills 7680 / 4 = 1920 floats, which is 960 interleaved frames.
    self->FPlayer->Read(std::span<float>(static_cast<float*>(data), n / sizeof(float)));
    pa_stream_write(Stream, data, n, nullptr, 0, PA_SEEK_RELATIVE);
    // min prevents wrap-around when the server offered more bytes than were requested.
    Bytes -= std::min(Bytes, n);
  }
}

void TPulseOutput::RaiseRenderThread() {
  // When real-time scheduling is refused, the thread falls back to RaiseThreadPriority.
  if (!AskRealtime(kRenderPriority)) RaiseThreadPriority();
}

void TPulseOutput::Stop() {
  if (FLoop == nullptr) return;
  pa_threaded_mainloop_lock(FLoop);
  if (FStream != nullptr) {
    // The callbacks are cleared before the stream is disconnected, so Refill never sees FPlayer
    // after it is cleared.
    pa_stream_set_write_callback(FStream, nullptr, nullptr);
    pa_stream_set_state_callback(FStream, nullptr, nullptr);
    pa_stream_disconnect(FStream);
    pa_stream_unref(FStream);
    FStream = nullptr;
  }
  FPlayer = nullptr;
  pa_threaded_mainloop_unlock(FLoop);
}

std::chrono::milliseconds TPulseOutput::Latency() const {
  if (FLoop == nullptr) return kTarget;
  pa_threaded_mainloop_lock(FLoop);
  pa_usec_t usec = 0;
  int negative = 0;
  const bool known = FStream != nullptr && pa_stream_get_latency(FStream, &usec, &negative) == 0;
  pa_threaded_mainloop_unlock(FLoop);
  // An unknown or negative latency reports kTarget. Otherwise the value is truncated to
  // milliseconds, so 119999 µs gives 119 ms.
  if (!known || negative != 0) return kTarget;
  return std::chrono::milliseconds(usec / 1000);
}

}  // namespace q7
