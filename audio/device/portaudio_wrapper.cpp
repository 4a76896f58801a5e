#include "audio/device/portaudio_wrapper.h"

#include "audio/device/portaudio_initializer.h"
#include "audio/device/portaudio_library.h"
#include "config/instance_config.h"
#include "platform/thread.h"

namespace {
constexpr double kSystemSampleRate = 192000.0;
} // namespace

PortaudioWrapper::PortaudioWrapper(PortaudioBackend& backend) : backend_(backend) {}

PortaudioWrapper::~PortaudioWrapper() { stop(); }

void PortaudioWrapper::stop()
{
    running_.store(false);
    // A wake is remembered, so a service thread between its check of the
    // running flag and its wait still ends. It finishes a request under way
    // and wakes a requester that is still waiting as it ends.
    requestSemaphore_.wake();
    if (serviceThread_.joinable()) serviceThread_.join();
}

PortaudioWrapper& PortaudioWrapper::instance()
{
    static PortaudioLibrary library;
    static PortaudioWrapper wrapper(library);
    return wrapper;
}

void PortaudioWrapper::start(TarvocomInstanceConfig* config)
{
    if (running_.load() || serviceThread_.joinable()) {
        config->getLogger().log(1, TarvoLogger::LogLevel::Critical, "Starting portaudiowrapper, but already started!");
        return;
    }
    config_ = config;
    {
        // The wakes that ended the previous service thread must not answer
        // the first request of this one. No requester is inside an exchange
        // while the mutex is held, and without the running flag none enters.
        std::lock_guard lock(requestMutex_);
        requestSemaphore_.clear();
        replySemaphore_.clear();
        running_.store(true);
    }
    serviceThread_ = platform::startThread({"PortAudio", config->stream.threadPriority1, config->affinityMask},
                                           [this] { serviceThread(); });
}

void PortaudioWrapper::serviceThread()
{
    initializer_ = std::make_unique<PortaudioInitializer>(backend_, config_);
    while (running_.load()) {
        if (!requestSemaphore_.take()) continue;
        perform(request_);
        request_.code = PortaudioRequest::None;
        replySemaphore_.release(1);
    }
    // A requester that posted after the last reply returns unanswered.
    replySemaphore_.wake();
    initializer_.reset();
}

void PortaudioWrapper::perform(Request& r)
{
    switch (r.code) {
    case PortaudioRequest::GetDeviceInfo: r.pointerResult = backend_.deviceInfo(r.index); break;
    case PortaudioRequest::GetDeviceCount: r.integerResult = backend_.deviceCount(); break;
    case PortaudioRequest::GetHostApiInfo: r.pointerResult = backend_.hostApiInfo(r.index); break;
    case PortaudioRequest::OpenStream:
        r.integerResult = backend_.openStream(r.streamSlot, r.input, r.output, r.sampleRate, r.framesPerBuffer,
                                              r.flags, r.callback, r.userData);
        break;
    case PortaudioRequest::SetStreamFinishedCallback:
        r.integerResult = backend_.setStreamFinishedCallback(r.stream, r.finishedCallback);
        break;
    case PortaudioRequest::StartStream: r.integerResult = backend_.startStream(r.stream); break;
    case PortaudioRequest::CloseStream: r.integerResult = backend_.closeStream(r.stream); break;
    case PortaudioRequest::StopStream: r.integerResult = backend_.stopStream(r.stream); break;
    case PortaudioRequest::GetDefaultInputDevice: r.integerResult = backend_.defaultInputDevice(); break;
    case PortaudioRequest::GetDefaultOutputDevice: r.integerResult = backend_.defaultOutputDevice(); break;
    case PortaudioRequest::IsFormatSupported:
        r.integerResult = backend_.isFormatSupported(r.input, r.output, r.sampleRate);
        break;
    case PortaudioRequest::Reinitialize:
        // PortAudio counts its initialisations: only a termination before the
        // new initialisation makes it read the device table again.
        initializer_.reset();
        initializer_ = std::make_unique<PortaudioInitializer>(backend_, config_);
        break;
    default: r = Request{}; break;
    }
}

template <class Store>
PortaudioWrapper::Request PortaudioWrapper::exchange(PortaudioRequest code, Store store)
{
    std::lock_guard lock(requestMutex_);
    // Without a service thread there is nobody to answer: report a failure
    // rather than a result field that nobody wrote.
    Request unanswered;
    unanswered.integerResult = paNotInitialized;
    if (!running_.load()) return unanswered;
    store(request_);
    request_.code = code;
    requestSemaphore_.release(1);
    if (!replySemaphore_.take()) return unanswered;
    return request_;
}

void PortaudioWrapper::post(PortaudioRequest code)
{
    exchange(code, [](Request&) {});
}

const PaDeviceInfo* PortaudioWrapper::getDeviceInfo(int device)
{
    return static_cast<const PaDeviceInfo*>(
        exchange(PortaudioRequest::GetDeviceInfo, [&](Request& r) { r.index = device; }).pointerResult);
}

int PortaudioWrapper::getDeviceCount()
{
    return exchange(PortaudioRequest::GetDeviceCount, [](Request&) {}).integerResult;
}

const PaHostApiInfo* PortaudioWrapper::getHostApiInfo(int hostApi)
{
    return static_cast<const PaHostApiInfo*>(
        exchange(PortaudioRequest::GetHostApiInfo, [&](Request& r) { r.index = hostApi; }).pointerResult);
}

PaError PortaudioWrapper::openStream(PaStream** stream, const PaStreamParameters* input,
                                     const PaStreamParameters* output, double sampleRate,
                                     unsigned long framesPerBuffer, PaStreamFlags flags, PaStreamCallback* callback,
                                     void* userData)
{
    return exchange(PortaudioRequest::OpenStream, [&](Request& r) {
               r.streamSlot = stream;
               r.input = input;
               r.output = output;
               r.sampleRate = sampleRate;
               r.framesPerBuffer = framesPerBuffer;
               r.flags = flags;
               r.callback = callback;
               r.userData = userData;
           })
        .integerResult;
}

PaError PortaudioWrapper::setStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* callback)
{
    return exchange(PortaudioRequest::SetStreamFinishedCallback, [&](Request& r) {
               r.stream = stream;
               r.finishedCallback = callback;
           })
        .integerResult;
}

PaError PortaudioWrapper::startStream(PaStream* stream)
{
    return exchange(PortaudioRequest::StartStream, [&](Request& r) { r.stream = stream; }).integerResult;
}

PaError PortaudioWrapper::closeStream(PaStream* stream)
{
    return exchange(PortaudioRequest::CloseStream, [&](Request& r) { r.stream = stream; }).integerResult;
}

PaError PortaudioWrapper::stopStream(PaStream* stream)
{
    return exchange(PortaudioRequest::StopStream, [&](Request& r) { r.stream = stream; }).integerResult;
}

int PortaudioWrapper::getDefaultInputDevice()
{
    return exchange(PortaudioRequest::GetDefaultInputDevice, [](Request&) {}).integerResult;
}

int PortaudioWrapper::getDefaultOutputDevice()
{
    return exchange(PortaudioRequest::GetDefaultOutputDevice, [](Request&) {}).integerResult;
}

PaError PortaudioWrapper::isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output)
{
    return exchange(PortaudioRequest::IsFormatSupported, [&](Request& r) {
               r.input = input;
               r.output = output;
               r.sampleRate = kSystemSampleRate;
           })
        .integerResult;
}

void PortaudioWrapper::reinitialize() { post(PortaudioRequest::Reinitialize); }
