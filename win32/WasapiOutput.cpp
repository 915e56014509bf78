#include "WasapiOutput.h"

// The header order matters: the property keys and GUIDs come with these.
#include <windows.h>
#include <initguid.h>
#include <audioclient.h>
#include <avrt.h>
#include <ks.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>

#include <cstdio>
#include <future>
#include <span>

#include "ListenPlayer.h"

namespace q7::win32 {

namespace {

// A COM pointer released when it goes.
template <class T>
class TCom {
 public:
  TCom() = default;
  ~TCom() {
    if (FPtr != nullptr) FPtr->Release();
  }
  TCom(const TCom&) = delete;
  TCom& operator=(const TCom&) = delete;
  T** operator&() { return &FPtr; }
  T* operator->() const { return FPtr; }
  T* get() const { return FPtr; }

 private:
  T* FPtr = nullptr;
};

// COM for the calling thread, for as long as the object lives.
class TComThread {
 public:
  TComThread() : FOk(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~TComThread() {
    if (FOk) ::CoUninitialize();
  }
  TComThread(const TComThread&) = delete;
  TComThread& operator=(const TComThread&) = delete;

 private:
  bool FOk;
};

// A Windows event closed when it goes.
class TEvent {
 public:
  TEvent() : FHandle(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~TEvent() {
    if (FHandle != nullptr) ::CloseHandle(FHandle);
  }
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;
  HANDLE get() const { return FHandle; }

 private:
  HANDLE FHandle;
};

std::string HresultText(const char* What, const HRESULT Result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(Result));
  return std::string(What) + " (" + code + ")";
}

// IEEE float samples in a WAVEFORMATEXTENSIBLE (the format tag 3 in the
// GUID of the base format).
constexpr GUID kSubtypeFloat = {0x00000003, 0x0000, 0x0010,
                                {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

constexpr REFERENCE_TIME kBufferTime = 1'000'000;  // 100 ms in 100-ns units
// A device that stops signalling is asked again after this long.
constexpr DWORD kWaitMs = 500;

// What the render thread needs, made on the thread itself (the device's
// objects belong to the thread that made them).
struct TStream {
  TCom<IMMDeviceEnumerator> Enumerator;
  TCom<IMMDevice> Device;
  TCom<IAudioClient> Client;
  TCom<IAudioRenderClient> Render;
  TEvent Ready;
  UINT32 BufferFrames = 0;

  std::string Open(const std::uint32_t SampleRate, std::int64_t& LatencyMs) {
    HRESULT hr = ::CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                    __uuidof(IMMDeviceEnumerator),
                                    reinterpret_cast<void**>(&Enumerator));
    if (FAILED(hr)) return HresultText("the system's sound devices cannot be listed", hr);
    hr = Enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &Device);
    if (FAILED(hr)) return HresultText("there is no sound output device", hr);
    hr = Device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                          reinterpret_cast<void**>(&Client));
    if (FAILED(hr)) return HresultText("the sound output device cannot be opened", hr);
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = 2;
    format.Format.nSamplesPerSec = SampleRate;
    format.Format.wBitsPerSample = 32;
    format.Format.nBlockAlign = 8;
    format.Format.nAvgBytesPerSec = SampleRate * 8;
    format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    format.Samples.wValidBitsPerSample = 32;
    format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    format.SubFormat = kSubtypeFloat;
    hr = Client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                            AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                                AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                            kBufferTime, 0, &format.Format, nullptr);
    if (FAILED(hr)) return HresultText("the sound output device refuses the stream", hr);
    if (Ready.get() == nullptr) return "no event for the sound output";
    hr = Client->SetEventHandle(Ready.get());
    if (SUCCEEDED(hr)) hr = Client->GetBufferSize(&BufferFrames);
    if (SUCCEEDED(hr))
      hr = Client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&Render));
    if (FAILED(hr)) return HresultText("the sound output stream cannot be set up", hr);
    REFERENCE_TIME stream = 0;
    if (FAILED(Client->GetStreamLatency(&stream))) stream = 0;
    LatencyMs = (static_cast<std::int64_t>(BufferFrames) * 1000 / SampleRate) + stream / 10'000;
    return {};
  }

  // Hands the device what it has room for; false when the device is gone.
  bool Feed(TListenPlayer& Player, HRESULT& Failure) {
    UINT32 padding = 0;
    HRESULT hr = Client->GetCurrentPadding(&padding);
    if (FAILED(hr)) {
      Failure = hr;
      return false;
    }
    const UINT32 frames = BufferFrames - padding;
    if (frames == 0) return true;
    BYTE* data = nullptr;
    hr = Render->GetBuffer(frames, &data);
    if (FAILED(hr)) {
      Failure = hr;
      return false;
    }
    Player.Read(std::span<float>(reinterpret_cast<float*>(data), std::size_t{frames} * 2));
    hr = Render->ReleaseBuffer(frames, 0);
    if (FAILED(hr)) {
      Failure = hr;
      return false;
    }
    return true;
  }
};

}  // namespace

TWasapiOutput::~TWasapiOutput() { Stop(); }

std::string TWasapiOutput::Unavailable() const {
  TComThread com;
  TCom<IMMDeviceEnumerator> enumerator;
  if (FAILED(::CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(&enumerator))))
    return "The system's sound devices cannot be listed";
  TCom<IMMDevice> device;
  if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)))
    return "There is no sound output device";
  return {};
}

std::string TWasapiOutput::Start(TListenPlayer& Player, const std::uint32_t SampleRate) {
  Stop();
  std::promise<std::string> opened;
  std::future<std::string> result = opened.get_future();
  FThread = std::jthread([this, &Player, SampleRate, &opened](const std::stop_token Stop) {
    TComThread com;
    TStream stream;
    std::int64_t latency = 0;
    if (std::string error = stream.Open(SampleRate, latency); !error.empty()) {
      opened.set_value(std::move(error));
      return;
    }
    FLatencyMs = latency;
    // The first buffer full before the device starts, so it starts on sound.
    HRESULT failure = S_OK;
    if (!stream.Feed(Player, failure) || FAILED(failure = stream.Client->Start())) {
      opened.set_value(HresultText("the sound output does not start", failure));
      return;
    }
    opened.set_value({});
    // Scheduled as the system schedules sound, where it offers that.
    DWORD task = 0;
    const HANDLE profile = ::AvSetMmThreadCharacteristicsW(L"Pro Audio", &task);
    // Stop wakes the wait at once.
    const std::stop_callback wake(Stop, [&stream] { ::SetEvent(stream.Ready.get()); });
    while (!Stop.stop_requested()) {
      // The device signals when it wants more.
      ::WaitForSingleObject(stream.Ready.get(), kWaitMs);
      if (Stop.stop_requested()) break;
      if (!stream.Feed(Player, failure)) {
        if (OnError)
          OnError(failure == AUDCLNT_E_DEVICE_INVALIDATED
                      ? std::string("the sound output device is gone")
                      : HresultText("the sound output failed", failure));
        break;
      }
    }
    stream.Client->Stop();
    if (profile != nullptr) ::AvRevertMmThreadCharacteristics(profile);
  });
  std::string error = result.get();
  if (!error.empty()) FThread = {};
  return error;
}

void TWasapiOutput::Stop() {
  if (!FThread.joinable()) return;
  FThread.request_stop();
  FThread.join();
  FThread = {};
}

}  // namespace q7::win32
