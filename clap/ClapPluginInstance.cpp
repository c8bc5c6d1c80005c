/*
 * Wraps a JUCE AudioProcessor as a CLAP plug-in: the constructor fills the clap_plugin function
 * table with lambdas that turn the C pointer back into this instance, and the static extension
 * tables at the end forward to member methods the same way. The order of calls is init (JUCE
 * start, host extensions, processor, parameter table, editor, event loop, timer), then activate
 * (buffers and prepareToPlay), then process on the audio thread, then deactivate and destroy.
 * Parameter events from the host are applied before each block, and changes the processor makes go
 * into the toHost queue, which process or flush sends to the host. A thread marker set by
 * ScopedHostValues keeps values that came from the host out of that queue. State and preset loads
 * take a snapshot of the values and ask the host to rescan only if a value moved.
 */
#include "clap/ClapPluginInstance.h"

#include "clap/HostEventLoop.h"
#include "clap/JuceLifetime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace clapwrapper
{
namespace
{
// Period asked of the host timer in init; each tick pumps HostEventLoop and runs pending host
// calls (see timerExtension).
constexpr std::uint32_t timerPeriodMs = 15;
// For products that give no bound of their own.
constexpr std::uint64_t defaultMaximumStateBytes = 256u << 20;

// Marks the calling thread as one that is applying the host's values.
struct ScopedHostValues
{
    // Saves whatever thread id the slot held and writes the current one, so queueForHost can tell
    // that parameter callbacks on this thread are echoes of host values.
    explicit ScopedHostValues (std::atomic<juce::Thread::ThreadID>& slotToUse) noexcept
        : slot (slotToUse), previous (slotToUse.exchange (juce::Thread::getCurrentThreadId())) {}
    // Restores the saved id instead of clearing the slot, so a nested scope on the same slot
    // leaves the outer mark in place.
    ~ScopedHostValues() { slot.store (previous); }

    std::atomic<juce::Thread::ThreadID>& slot;
    juce::Thread::ThreadID previous;
};

// Returns null when there is no host or it has no get_extension; the caller must pass the id that
// matches Extension, because the cast is unchecked.
template <typename Extension>
const Extension* hostExtension (const clapabi::clap_host* host, const char* id)
{
    if (host == nullptr || host->get_extension == nullptr)
        return nullptr;

    return static_cast<const Extension*> (host->get_extension (host, id));
}

// Zero-fills the whole destination first, so every byte after the copied text is zero; the copy
// itself is bounded by size.
void copyText (const juce::String& text, char* destination, std::size_t size)
{
    if (destination == nullptr || size == 0)
        return;

    std::memset (destination, 0, size);
    text.copyToUTF8 (destination, size);
}
} // namespace

//==============================================================================
ClapPluginInstance::ClapPluginInstance (const PluginDefinition& d, const clapabi::clap_host* h)
    : definition (d), host (h)
{
    // plugin_data holds this instance for the C side; every table entry below reaches the members
    // through from (p).
    plugin.desc = definition.descriptor;
    plugin.plugin_data = this;
    plugin.init = [] (const clapabi::clap_plugin* p) { return from (p).init(); };
    // The host's destroy call deletes the instance, so the destructor's teardown runs here.
    plugin.destroy = [] (const clapabi::clap_plugin* p) { delete &from (p); };
    plugin.activate = [] (const clapabi::clap_plugin* p, double rate, std::uint32_t minFrames, std::uint32_t maxFramesCount)
    {
        return from (p).activate (rate, minFrames, maxFramesCount);
    };
    plugin.deactivate = [] (const clapabi::clap_plugin* p) { from (p).deactivate(); };
    // Processing may start only while activated; stopping needs no work, because process checks
    // active on every call.
    plugin.start_processing = [] (const clapabi::clap_plugin* p) { return from (p).active; };
    plugin.stop_processing = [] (const clapabi::clap_plugin*) {};
    plugin.reset = [] (const clapabi::clap_plugin* p) { from (p).reset(); };
    plugin.process = [] (const clapabi::clap_plugin* p, const clapabi::clap_process* data)
    {
        // A null process structure reports an error without touching the instance.
        return data != nullptr ? from (p).process (*data) : clapabi::processError;
    };
    plugin.get_extension = [] (const clapabi::clap_plugin* p, const char* id) { return from (p).getExtension (id); };
    plugin.on_main_thread = [] (const clapabi::clap_plugin* p) { from (p).onMainThread(); };
}

ClapPluginInstance::~ClapPluginInstance()
{
    // The editor embedding was built from the processor, so it goes before anything the processor
    // needs.
    gui.reset();

    // Unregisters only an id that init actually got from the host.
    if (timerId != clapabi::clapInvalidId && hostTimers != nullptr && hostTimers->unregister_timer != nullptr)
        hostTimers->unregister_timer (host, timerId);

    if (attachedToEventLoop)
        HostEventLoop::getInstance().detach (host);

    if (processor != nullptr)
    {
        // Stops listener callbacks from landing in an object that is being torn down.
        processor->removeListener (this);

        // A host that destroys without deactivating still gets the processor's resources released.
        if (active)
            processor->releaseResources();

        // playHead is a member of this object, so the processor must stop pointing at it.
        processor->setPlayHead (nullptr);
    }

    // The parameter table was built from the processor, so it is dropped first.
    parameters.reset();
    processor.reset();

    // JUCE is released last, after every JUCE object is gone, and only if init acquired it.
    if (juceStarted)
        JuceLifetime::release();
}

//==============================================================================
bool ClapPluginInstance::init()
{
    // A second init is refused, so the JUCE acquire below happens at most once per instance.
    if (juceStarted)
        return false;

    // JUCE must be running before any of its objects are created below. Every early return after
    // this point leaves juceStarted set, so the destructor still releases it.
    JuceLifetime::acquire();
    juceStarted = true;

    hostParams = hostExtension<clapabi::clap_host_params> (host, clapabi::extParams);
    hostLatency = hostExtension<clapabi::clap_host_latency> (host, clapabi::extLatency);
    hostGui = hostExtension<clapabi::clap_host_gui> (host, clapabi::extGui);
    hostTimers = hostExtension<clapabi::clap_host_timer_support> (host, clapabi::extTimerSupport);
    hostFds = hostExtension<clapabi::clap_host_posix_fd_support> (host, clapabi::extPosixFdSupport);
    hostTrackInfo = hostExtension<clapabi::clap_host_track_info> (host, clapabi::extTrackInfo);
    hostTail = hostExtension<clapabi::clap_host_tail> (host, clapabi::extTail);
    hostPresetLoad = hostExtension<clapabi::clap_host_preset_load> (host, clapabi::extPresetLoad);

    // Hosts that know the preset-load extension only under the compatibility id are tried as a
    // fallback.
    if (hostPresetLoad == nullptr)
        hostPresetLoad = hostExtension<clapabi::clap_host_preset_load> (host, clapabi::extPresetLoadCompat);

    if (definition.createProcessor == nullptr)
        return false;

    processor.reset (definition.createProcessor());

    if (processor == nullptr)
        return false;

    // The processor reads the transport from this member, which process refreshes once per host
    // block.
    processor->setPlayHead (&playHead);
    parameters = std::make_unique<ParameterTable> (*processor);

    // Two parameters on one CLAP id would make automation reach the wrong one.
    if (! parameters->idsAreDistinct())
        return false;

    // One slot per parameter, indexed like the table; rememberValuesBeforeLoad and
    // rescanIfValuesChanged rely on this size.
    valuesBeforeLoad.resize ((size_t) parameters->size());
    // From here on, processor parameter and gesture changes arrive in the listener callbacks and
    // go to queueForHost.
    processor->addListener (this);
    gui = std::make_unique<EditorEmbedding> (*processor, host, hostGui);

    // hostFds may be null; the event loop is attached either way and detached in the destructor.
    HostEventLoop::getInstance().attach (host, hostFds);
    attachedToEventLoop = true;

    // The timer is optional: only a successful registration stores an id, which the destructor
    // later unregisters.
    if (hostTimers != nullptr && hostTimers->register_timer != nullptr)
    {
        clapabi::clap_id id = clapabi::clapInvalidId;

        if (hostTimers->register_timer (host, timerPeriodMs, &id))
            timerId = id;
    }

    // Gives the processor the track name and colour before the host first reports a change.
    readTrackInfo();
    // Baseline for activate, which tells the host only about a latency that differs from this
    // value; negative latencies count as 0.
    reportedLatency = juce::jmax (0, processor->getLatencySamples());
    return true;
}

bool ClapPluginInstance::activate (double rate, std::uint32_t, std::uint32_t maxFramesCount)
{
    // Refuses a second activation, a rate that is not finite and positive, and a block size of 0
    // or one too large for JUCE's int sizes.
    if (processor == nullptr || active || ! std::isfinite (rate) || rate <= 0.0
        || maxFramesCount == 0 || maxFramesCount > (std::uint32_t) std::numeric_limits<int>::max())
        return false;

    sampleRate = rate;
    maxFrames = maxFramesCount;

    // At least one channel, and as many as the wider side, so one buffer holds both inputs and
    // outputs; with 2 inputs and 6 outputs this gives 6.
    const auto channels = juce::jmax (1, processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    // All allocation happens here, so process never allocates; the buffer is sized for the largest
    // chunk processChunk will pass.
    scratch.setSize (channels, (int) maxFrames, false, true, false);
    scratch.clear();
    // Reserves MIDI storage now so a processor writing events during processBlock does not
    // allocate on the audio thread.
    midi.ensureSize (2048);

    processor->setRateAndBufferSizeDetails (sampleRate, (int) maxFrames);

    // While set, audioProcessorChanged does not request a restart for latency changes made inside
    // prepareToPlay; the check below reports them instead.
    activating = true;
    processor->prepareToPlay (sampleRate, (int) maxFrames);
    activating = false;

    // Activation is the one moment a plug-in may tell the host its latency changed.
    const auto latency = juce::jmax (0, processor->getLatencySamples());

    // exchange stores the new value and returns the old one; for example 0 before and 128 now
    // notifies the host, while 128 both times does not.
    if (reportedLatency.exchange (latency) != latency && hostLatency != nullptr && hostLatency->changed != nullptr)
        hostLatency->changed (host);

    // Clears the guard so a latency change during this activation can request one more restart.
    restartPending = false;
    // Baseline for the per-block tail check in process, so the first block reports nothing unless
    // the tail really moves.
    reportedTail = tailSamples();
    active = true;
    return true;
}

void ClapPluginInstance::deactivate()
{
    // Calling this twice, or before activate, does nothing.
    if (! active)
        return;

    active = false;
    processor->releaseResources();
}

void ClapPluginInstance::reset()
{
    if (processor != nullptr)
    {
        // Holds the callback lock so the reset cannot run in the middle of processBlock in
        // processChunk.
        const juce::ScopedLock sl (processor->getCallbackLock());
        processor->reset();
    }
}

const void* ClapPluginInstance::getExtension (const char* id) const
{
    // Before init succeeds, or after it fails, no extension is offered.
    if (id == nullptr || processor == nullptr)
        return nullptr;

    const auto is = [id] (const char* other) { return std::strcmp (id, other) == 0; };

    if (is (clapabi::extParams)) return &paramsExtension;
    if (is (clapabi::extState)) return &stateExtension;
    if (is (clapabi::extLatency)) return &latencyExtension;
    if (is (clapabi::extTail)) return &tailExtension;
    if (is (clapabi::extRender)) return &renderExtension;
    if (is (clapabi::extAudioPorts)) return &audioPortsExtension;
    if (is (clapabi::extNotePorts)) return &notePortsExtension;
    if (is (clapabi::extNoteName)) return &noteNameExtension;
    if (is (clapabi::extTrackInfo)) return &trackInfoExtension;
    if (is (clapabi::extTimerSupport)) return &timerExtension;
    if (is (clapabi::extPosixFdSupport)) return &fdExtension;
    // The GUI is offered only if the processor has an editor, presets only if the definition can
    // load them, and the seed extension only if the definition supplies seedRandom; both
    // preset-load ids return the same table.
    if (is (clapabi::extGui) && processor->hasEditor()) return &guiExtension;
    if ((is (clapabi::extPresetLoad) || is (clapabi::extPresetLoadCompat)) && offersPresets()) return &presetLoadExtension;
    if (is (extRandomSeed) && definition.seedRandom != nullptr) return &randomSeedExtension;

    return nullptr;
}

void ClapPluginInstance::onMainThread()
{
    // Runs after the host answers request_callback from audioProcessorChanged.
    handlePendingHostCalls();
}

//==============================================================================
clapabi::clap_process_status ClapPluginInstance::process (const clapabi::clap_process& data)
{
    // Processing before activate, or after deactivate, reports an error instead of touching
    // unprepared buffers.
    if (! active)
        return clapabi::processError;

    juce::ScopedNoDenormals noDenormals;

    {
        // The marker covers only event application: listener callbacks caused by host values on
        // this thread are not sent back, while changes the processor makes during processBlock
        // still reach the host.
        const ScopedHostValues fromHost (processValueThread);
        applyInputEvents (data.in_events);
    }

    // Updated once per host block, so every chunk below sees the same transport.
    playHead.update (data.transport, sampleRate, data.steady_time);

    // Splits blocks longer than maxFrames; with maxFrames 512 and frames_count 1200 the chunks are
    // 512, 512 and 176. With 0 frames no chunk runs, but events still flow both ways.
    for (std::uint32_t offset = 0; offset < data.frames_count;)
    {
        const auto frames = juce::jmin (maxFrames, data.frames_count - offset);
        processChunk (data, offset, frames);
        offset += frames;
    }

    // Sent after every chunk has run, so changes made during processing go out in this same call.
    sendOutputEvents (data.out_events);

    // The tail follows parameters that may change on any thread; the host may only hear of it
    // on the audio thread, so each block compares it with what the host last heard.
    if (const auto tail = tailSamples(); tail != reportedTail)
    {
        reportedTail = tail;

        if (hostTail != nullptr && hostTail->changed != nullptr)
            hostTail->changed (host);
    }

    return clapabi::processContinue;
}

void ClapPluginInstance::processChunk (const clapabi::clap_process& data, std::uint32_t offset, std::uint32_t frames) noexcept
{
    // Host input ports are laid out one after another into scratch channels up to the processor's
    // input count; extra host channels are dropped.
    const auto numInputs = processor->getTotalNumInputChannels();
    const auto numOutputs = processor->getTotalNumOutputChannels();
    const auto numChannels = scratch.getNumChannels();
    const auto n = (int) frames;

    // The host's inputs go into our own block first, so in-place and out-of-place buffers
    // (and any aliasing between them) all work the same way.
    int channel = 0;

    if (data.audio_inputs != nullptr)
    {
        for (std::uint32_t port = 0; port < data.audio_inputs_count && channel < numInputs; ++port)
        {
            const auto& buffer = data.audio_inputs[port];

            for (std::uint32_t c = 0; c < buffer.channel_count && channel < numInputs; ++c, ++channel)
            {
                // A missing host pointer gives a silent channel instead of stale data from the
                // previous chunk.
                if (buffer.data32 != nullptr && buffer.data32[c] != nullptr)
                    scratch.copyFrom (channel, 0, buffer.data32[c] + offset, n);
                else
                    scratch.clear (channel, 0, n);
            }
        }
    }

    // Channels beyond the inputs are output-only and start each chunk silent.
    for (; channel < numChannels; ++channel)
        scratch.clear (channel, 0, n);

    // A view of the first n samples of every scratch channel, with no copy, so a short chunk is
    // passed at its true length.
    blockView.setDataToReferTo (scratch.getArrayOfWritePointers(), numChannels, 0, n);

    {
        // The callback lock is shared with reset and the random-seed call. A suspended processor
        // outputs silence.
        const juce::ScopedLock sl (processor->getCallbackLock());

        if (processor->isSuspended())
            blockView.clear();
        else
            processor->processBlock (blockView, midi);
    }

    // Input MIDI is never added, and clearing here keeps anything the processor wrote from
    // reaching the next chunk.
    midi.clear();

    channel = 0;

    if (data.audio_outputs != nullptr)
    {
        for (std::uint32_t port = 0; port < data.audio_outputs_count; ++port)
        {
            auto& buffer = data.audio_outputs[port];
            // No output channel is reported as constant, so the host reads every sample.
            buffer.constant_mask = 0;

            // channel keeps counting across ports; with two stereo output ports and a processor
            // that has 2 outputs, the second port gets silence.
            for (std::uint32_t c = 0; c < buffer.channel_count; ++c, ++channel)
            {
                if (buffer.data32 == nullptr || buffer.data32[c] == nullptr)
                    continue;

                auto* destination = buffer.data32[c] + offset;

                if (channel < numOutputs)
                    std::memcpy (destination, scratch.getReadPointer (channel), sizeof (float) * frames);
                else
                    std::memset (destination, 0, sizeof (float) * frames);
            }
        }
    }
}

//==============================================================================
void ClapPluginInstance::applyInputEvents (const clapabi::clap_input_events* in) noexcept
{
    // Without a usable list or a parameter table there is nothing to apply.
    if (in == nullptr || in->size == nullptr || in->get == nullptr || parameters == nullptr)
        return;

    const auto count = in->size (in);

    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto* header = in->get (in, i);

        // Only core-space events are read; other spaces and other event types are skipped.
        if (header == nullptr || header->space_id != clapabi::coreEventSpaceId)
            continue;

        // Applied before the block, not at their frame: the processor smooths its values.
        if (header->type == clapabi::eventParamValue && header->size >= sizeof (clapabi::clap_event_param_value))
            applyParameterValue (*reinterpret_cast<const clapabi::clap_event_param_value*> (header));
    }
}

void ClapPluginInstance::applyParameterValue (const clapabi::clap_event_param_value& event) noexcept
{
    // Ids the table does not know are ignored.
    const auto* p = parameters->find (event.param_id);

    // Values that are not numbers never reach the processor; others are clamped to the range.
    if (p == nullptr || ! std::isfinite (event.value))
        return;

    // Both sides of the comparison below are normalised values, which is what getValue returns.
    const auto normalised = ParameterTable::toNormalised (*p, event.value);

    // An unchanged value is not set again, so no listener notification goes out for it.
    if (p->parameter->getValue() != normalised)
    {
        p->parameter->setValue (normalised);
        // This also reaches this instance's audioProcessorParameterChanged, which queueForHost
        // drops because the current thread is marked as applying host values.
        p->parameter->sendValueChangedMessageToListeners (normalised);
    }
}

void ClapPluginInstance::sendOutputEvents (const clapabi::clap_output_events* out) noexcept
{
    if (out == nullptr || out->try_push == nullptr || parameters == nullptr)
        return;

    HostBoundEvent event;

    // Peek first and pop only after a successful push, so an event the host could not take stays
    // at the front for the next call.
    while (toHost.peek (event))
    {
        // Gesture events are queued without an index check, so an index outside the table is
        // dropped here.
        if (event.parameterIndex < 0 || event.parameterIndex >= parameters->size())
        {
            toHost.pop();
            continue;
        }

        const auto id = (*parameters)[event.parameterIndex].id;
        bool pushed = false;

        if (event.kind == HostBoundEvent::Kind::value)
        {
            clapabi::clap_event_param_value value {};
            // Header fields are size, time 0 (start of the block), space, type and flags 0.
            value.header = { (std::uint32_t) sizeof (value), 0, clapabi::coreEventSpaceId, clapabi::eventParamValue, 0 };
            value.param_id = id;
            value.cookie = nullptr;
            // -1 in the note, port, channel and key fields is CLAP's wildcard, so the value
            // applies to the whole parameter rather than to one note.
            value.note_id = -1;
            value.port_index = -1;
            value.channel = -1;
            value.key = -1;
            value.value = event.plainValue;
            pushed = out->try_push (out, &value.header);
        }
        else
        {
            clapabi::clap_event_param_gesture gesture {};
            const auto type = (std::uint16_t) (event.kind == HostBoundEvent::Kind::gestureBegin ? clapabi::eventParamGestureBegin
                                                                                                : clapabi::eventParamGestureEnd);
            gesture.header = { (std::uint32_t) sizeof (gesture), 0, clapabi::coreEventSpaceId, type, 0 };
            gesture.param_id = id;
            pushed = out->try_push (out, &gesture.header);
        }

        // A full host list keeps the rest for the next block.
        if (! pushed)
            break;

        toHost.pop();
    }
}

// The host's way of exchanging parameter events when process is not being called; it needs only a
// processor, not an activation.
void ClapPluginInstance::flush (const clapabi::clap_input_events* in, const clapabi::clap_output_events* out)
{
    if (processor == nullptr)
        return;

    {
        // Marked like process, so values the host sends here are not echoed back.
        const ScopedHostValues fromHost (processValueThread);
        applyInputEvents (in);
    }

    sendOutputEvents (out);
}

//==============================================================================
bool ClapPluginInstance::getParamInfo (std::uint32_t index, clapabi::clap_param_info& info) const
{
    if (parameters == nullptr || index >= (std::uint32_t) parameters->size())
        return false;

    const auto& p = (*parameters)[(int) index];
    // Zeroed so every field not set below is empty.
    std::memset (&info, 0, sizeof (info));
    info.id = p.id;
    info.flags = p.flags;
    info.cookie = nullptr;
    // The JUCE name is cut to clapNameSize - 1 characters, and copyText bounds the result by the
    // array's byte size.
    copyText (p.parameter->getName ((int) clapabi::clapNameSize - 1), info.name, sizeof (info.name));
    info.min_value = p.minValue;
    info.max_value = p.maxValue;
    info.default_value = p.defaultValue;
    return true;
}

bool ClapPluginInstance::getParamValue (clapabi::clap_id id, double& value) const
{
    const auto* p = parameters != nullptr ? parameters->find (id) : nullptr;

    if (p == nullptr)
        return false;

    // Reported in plain units, the same units used for min, max and default in getParamInfo.
    value = ParameterTable::currentPlain (*p);
    return true;
}

bool ClapPluginInstance::paramValueToText (clapabi::clap_id id, double value, char* display, std::uint32_t size) const
{
    const auto* p = parameters != nullptr ? parameters->find (id) : nullptr;

    // Non-finite values are refused rather than turned into text.
    if (p == nullptr || display == nullptr || size == 0 || ! std::isfinite (value))
        return false;

    copyText (ParameterTable::valueToText (*p, value), display, size);
    return true;
}

bool ClapPluginInstance::paramTextToValue (clapabi::clap_id id, const char* display, double& value) const
{
    const auto* p = parameters != nullptr ? parameters->find (id) : nullptr;

    if (p == nullptr || display == nullptr)
        return false;

    return ParameterTable::textToValue (*p, juce::String::fromUTF8 (display), value);
}

//==============================================================================
bool ClapPluginInstance::saveState (const clapabi::clap_ostream& stream)
{
    if (processor == nullptr || stream.write == nullptr)
        return false;

    juce::MemoryBlock block;

    {
        // stateLock keeps a save from running at the same time as a state or preset load.
        const juce::ScopedLock sl (stateLock);
        processor->getStateInformation (block);
    }

    const auto* bytes = static_cast<const char*> (block.getData());
    std::uint64_t written = 0;

    while (written < block.getSize())
    {
        // Asks for everything still unwritten, so partial writes are resumed from where they
        // stopped.
        const auto n = stream.write (&stream, bytes + written, block.getSize() - written);

        // A write of 0 counts as failure as well, since retrying it could loop forever.
        if (n <= 0)
            return false;

        written += (std::uint64_t) n;
    }

    return true;
}

bool ClapPluginInstance::isReadableState (const juce::MemoryBlock& block) const
{
    // Empty data is never accepted, whatever the definition's own check would say.
    if (block.getSize() == 0)
        return false;

    // Without a product check, any non-empty data is accepted.
    return definition.isReadableState == nullptr || definition.isReadableState (block.getData(), block.getSize());
}

bool ClapPluginInstance::loadState (const clapabi::clap_istream& stream)
{
    if (processor == nullptr || stream.read == nullptr)
        return false;

    // Example with the default limit: after exactly 268,435,456 bytes, wanted becomes 1. If the
    // stream then returns 0 the load goes on; if it returns 1 byte the total exceeds the limit and
    // the load fails.
    const auto limit = definition.maximumStateBytes > 0 ? definition.maximumStateBytes : defaultMaximumStateBytes;
    juce::MemoryBlock block;
    // 16 KiB stack buffer; the block grows by at most this much per read.
    char chunk[16384];

    for (;;)
    {
        // Never asks for more than one byte past the limit: that byte alone shows the stream is too long.
        const auto wanted = std::min<std::uint64_t> (sizeof (chunk), limit + 1 - block.getSize());
        const auto n = stream.read (&stream, chunk, wanted);

        // A stream that claims more bytes than were asked for, or that would exceed the limit,
        // fails the load.
        if (n < 0 || (std::uint64_t) n > wanted || block.getSize() + (std::uint64_t) n > limit)
            return false;

        if (n == 0)
            break;

        block.append (chunk, (size_t) n);
    }

    // Data we cannot read is refused, so the host does not believe the state was restored.
    if (! isReadableState (block))
        return false;

    // The snapshot must come before setStateInformation so rescanIfValuesChanged can compare
    // against it.
    rememberValuesBeforeLoad();

    {
        // Marking the load thread keeps the processor's parameter callbacks from being queued for
        // the host, and makes audioProcessorChanged leave the rescan to this method.
        const ScopedHostValues fromHost (loadValueThread);
        const juce::ScopedLock sl (stateLock);
        processor->setStateInformation (block.getData(), (int) block.getSize());
    }

    rescanIfValuesChanged();
    return true;
}

void ClapPluginInstance::rememberValuesBeforeLoad()
{
    // Stores normalised values; relies on valuesBeforeLoad having been sized to the table in init.
    for (int i = 0; i < parameters->size(); ++i)
        valuesBeforeLoad[(size_t) i] = (*parameters)[i].parameter->getValue();
}

// A load is the host's own doing: its values are not echoed as events, the host rescans them.
void ClapPluginInstance::rescanIfValuesChanged()
{
    bool changed = false;

    // Once one value differs, || skips the remaining getValue calls.
    for (int i = 0; i < parameters->size(); ++i)
        changed = changed || valuesBeforeLoad[(size_t) i] != (*parameters)[i].parameter->getValue();

    // Values and their texts are both rescanned; nothing changes on the host side when no value
    // moved.
    if (changed && hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, clapabi::paramRescanValues | clapabi::paramRescanText);
}

//==============================================================================
bool ClapPluginInstance::offersPresets() const noexcept
{
    // Presets count as offered only when the definition has a preset interface with a load
    // function.
    return definition.presets != nullptr && definition.presets->loadPreset != nullptr;
}

bool ClapPluginInstance::loadPreset (std::uint32_t locationKind, const char* location, const char* loadKey)
{
    std::string error;
    bool loaded = false;

    // Checks run in order and the first failure sets the message: no preset support, wrong thread,
    // then anything that is not a file path.
    if (processor == nullptr || parameters == nullptr || ! offersPresets())
        error = "this plug-in loads no presets";
    else if (! juce::MessageManager::existsAndIsCurrentThread())
        error = "presets are loaded on the host's main thread only";
    else if (locationKind != clapabi::presetLocationFile || location == nullptr)
        error = "presets are files: the location must be a file path";
    else
    {
        // Same pattern as loadState: snapshot, marked and locked load, then a rescan only if
        // values moved.
        rememberValuesBeforeLoad();

        {
            const ScopedHostValues fromHost (loadValueThread);
            const juce::ScopedLock sl (stateLock);
            loaded = definition.presets->loadPreset (*processor, location, error);
        }

        rescanIfValuesChanged();
    }

    // The host gets back the location and loadKey it passed in, on success and on failure alike.
    if (loaded)
    {
        if (hostPresetLoad != nullptr && hostPresetLoad->loaded != nullptr)
            hostPresetLoad->loaded (host, locationKind, location, loadKey);

        return true;
    }

    // A failed load that set no message still reports a readable reason.
    if (error.empty())
        error = "the preset could not be loaded";

    if (hostPresetLoad != nullptr && hostPresetLoad->on_error != nullptr)
        hostPresetLoad->on_error (host, locationKind, location, loadKey, 0, error.c_str());

    return false;
}

//==============================================================================
std::uint32_t ClapPluginInstance::audioPortCount (bool isInput) const
{
    // One CLAP port per JUCE bus, in bus order.
    return processor != nullptr ? (std::uint32_t) processor->getBusCount (isInput) : 0;
}

bool ClapPluginInstance::audioPortInfo (std::uint32_t index, bool isInput, clapabi::clap_audio_port_info& info) const
{
    // getBus returns null for an index out of range, which ends up as false.
    auto* bus = processor != nullptr ? processor->getBus (isInput, (int) index) : nullptr;

    if (bus == nullptr)
        return false;

    const auto channels = bus->getNumberOfChannels();
    std::memset (&info, 0, sizeof (info));
    // Port ids equal bus indices; the first bus on each side is the main port.
    info.id = index;
    copyText (bus->getName(), info.name, sizeof (info.name));
    info.flags = index == 0 ? (std::uint32_t) clapabi::audioPortIsMain : 0u;
    info.channel_count = (std::uint32_t) channels;
    // Only mono and stereo get a named port type; other channel counts get none.
    info.port_type = channels == 1 ? clapabi::portMono : channels == 2 ? clapabi::portStereo : nullptr;
    info.in_place_pair = clapabi::clapInvalidId;

    // The main ports are paired for in-place processing only when both have the same width: stereo
    // in and stereo out pair, mono in and stereo out do not.
    if (index == 0)
        if (auto* other = processor->getBus (! isInput, 0))
            if (other->getNumberOfChannels() == channels)
                info.in_place_pair = 0;

    return true;
}

void ClapPluginInstance::readTrackInfo()
{
    // Does nothing before init, or when the host has no track-info extension.
    if (processor == nullptr || hostTrackInfo == nullptr || hostTrackInfo->get == nullptr)
        return;

    clapabi::clap_track_info info {};

    if (! hostTrackInfo->get (host, &info))
        return;

    // Only the fields the host flags as present are filled; the rest stay unset in the properties
    // passed on.
    juce::AudioProcessor::TrackProperties properties;

    if ((info.flags & clapabi::trackInfoHasTrackName) != 0)
        properties.name = juce::String::fromUTF8 (info.name, (int) strnlen (info.name, sizeof (info.name)));

    if ((info.flags & clapabi::trackInfoHasTrackColor) != 0)
        properties.colour = juce::Colour (info.color.red, info.color.green, info.color.blue, info.color.alpha);

    processor->updateTrackProperties (properties);
}

std::uint32_t ClapPluginInstance::tailSamples() const
{
    if (processor == nullptr)
        return 0;

    const auto seconds = processor->getTailLengthSeconds();
    // Before activate the rate is 0, so 44100 is used to give an estimate.
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    // INT32_MAX, 2,147,483,647 samples, stands for an infinite tail.
    constexpr auto infinite = (std::uint32_t) std::numeric_limits<std::int32_t>::max();

    // Non-finite seconds, or a sample count too large for the cap, report the infinite value.
    if (! std::isfinite (seconds) || seconds * rate >= (double) infinite)
        return infinite;

    // Rounds up: 0.5 s at 48000 Hz gives 24000, and 0.00001 s at 44100 Hz (0.441 samples) gives 1.
    // Zero or negative seconds give 0.
    return seconds > 0.0 ? (std::uint32_t) std::ceil (seconds * rate) : 0;
}

//==============================================================================
bool ClapPluginInstance::isApplyingHostValuesOnThisThread() const noexcept
{
    const auto current = juce::Thread::getCurrentThreadId();
    // True while process, flush, a state load or a preset load is applying host values on this
    // thread.
    return processValueThread.load() == current || loadValueThread.load() == current;
}

void ClapPluginInstance::queueForHost (const HostBoundEvent& event)
{
    // Changes caused by the host's own values are not sent back to the host.
    if (isApplyingHostValuesOnThisThread())
        return;

    toHost.push (event);

    // The host then calls process or flush, which delivers the queue.
    if (hostParams != nullptr && hostParams->request_flush != nullptr && juce::MessageManager::existsAndIsCurrentThread())
        hostParams->request_flush (host);
}

void ClapPluginInstance::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    // Converts the normalised JUCE value to plain units for the host; indices outside the table
    // are dropped here, before queueing.
    if (parameters != nullptr && index >= 0 && index < parameters->size())
        queueForHost ({ HostBoundEvent::Kind::value, index, ParameterTable::toPlain ((*parameters)[index], newValue) });
}

void ClapPluginInstance::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    queueForHost ({ HostBoundEvent::Kind::gestureBegin, index, 0.0 });
}

void ClapPluginInstance::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    queueForHost ({ HostBoundEvent::Kind::gestureEnd, index, 0.0 });
}

void ClapPluginInstance::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // A latency change during prepareToPlay is skipped here, because activate reports it itself.
    if (details.latencyChanged && ! activating && processor != nullptr)
    {
        // While active, a new latency needs a restart; the next activation reports it.
        if (active && juce::jmax (0, processor->getLatencySamples()) != reportedLatency.load() && ! restartPending.exchange (true))
            host->request_restart (host);
    }

    // A state load we run rescans by itself, once it knows whether values changed.
    if ((details.parameterInfoChanged || details.programChanged) && loadValueThread.load() != juce::Thread::getCurrentThreadId())
    {
        // The flag merges several changes into one rescan; handlePendingHostCalls consumes it.
        rescanPending = true;

        // On the message thread the rescan happens at once; otherwise the host is asked to call
        // onMainThread, which runs it.
        if (juce::MessageManager::existsAndIsCurrentThread())
            handlePendingHostCalls();
        else if (host->request_callback != nullptr)
            host->request_callback (host);
    }
}

void ClapPluginInstance::handlePendingHostCalls()
{
    // exchange clears the flag while reading it, so a batch of pending changes produces one
    // rescan.
    if (rescanPending.exchange (false) && hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, clapabi::paramRescanValues | clapabi::paramRescanText);
}

//==============================================================================
const clapabi::clap_plugin_params ClapPluginInstance::paramsExtension {
    [] (const clapabi::clap_plugin* p) -> std::uint32_t
    {
        // Before init there is no table, so the host sees 0 parameters.
        auto& self = from (p);
        return self.parameters != nullptr ? (std::uint32_t) self.parameters->size() : 0;
    },
    [] (const clapabi::clap_plugin* p, std::uint32_t index, clapabi::clap_param_info* info)
    {
        // Null output pointers from the host return false before any member is reached.
        return info != nullptr && from (p).getParamInfo (index, *info);
    },
    [] (const clapabi::clap_plugin* p, clapabi::clap_id id, double* value)
    {
        return value != nullptr && from (p).getParamValue (id, *value);
    },
    [] (const clapabi::clap_plugin* p, clapabi::clap_id id, double value, char* display, std::uint32_t size)
    {
        return from (p).paramValueToText (id, value, display, size);
    },
    [] (const clapabi::clap_plugin* p, clapabi::clap_id id, const char* display, double* value)
    {
        return value != nullptr && from (p).paramTextToValue (id, display, *value);
    },
    [] (const clapabi::clap_plugin* p, const clapabi::clap_input_events* in, const clapabi::clap_output_events* out)
    {
        // flush returns nothing to the host; results arrive through the output event list.
        from (p).flush (in, out);
    }
};

// A null stream fails the call before any member is reached.
const clapabi::clap_plugin_state ClapPluginInstance::stateExtension {
    [] (const clapabi::clap_plugin* p, const clapabi::clap_ostream* stream) { return stream != nullptr && from (p).saveState (*stream); },
    [] (const clapabi::clap_plugin* p, const clapabi::clap_istream* stream) { return stream != nullptr && from (p).loadState (*stream); }
};

const clapabi::clap_plugin_latency ClapPluginInstance::latencyExtension {
    [] (const clapabi::clap_plugin* p) -> std::uint32_t
    {
        auto& self = from (p);
        // Reports the processor's current latency, which can differ from reportedLatency until the
        // next activation.
        return self.processor != nullptr ? (std::uint32_t) juce::jmax (0, self.processor->getLatencySamples()) : 0;
    }
};

const clapabi::clap_plugin_tail ClapPluginInstance::tailExtension {
    [] (const clapabi::clap_plugin* p) { return from (p).tailSamples(); }
};

const clapabi::clap_plugin_render ClapPluginInstance::renderExtension {
    [] (const clapabi::clap_plugin*) { return false; },
    [] (const clapabi::clap_plugin* p, clapabi::clap_plugin_render_mode mode)
    {
        auto& self = from (p);

        // Modes other than realtime and offline are refused without changing the processor.
        if (self.processor == nullptr || (mode != clapabi::renderRealtime && mode != clapabi::renderOffline))
            return false;

        self.processor->setNonRealtime (mode == clapabi::renderOffline);
        return true;
    }
};

const clapabi::clap_plugin_audio_ports ClapPluginInstance::audioPortsExtension {
    [] (const clapabi::clap_plugin* p, bool isInput) { return from (p).audioPortCount (isInput); },
    [] (const clapabi::clap_plugin* p, std::uint32_t index, bool isInput, clapabi::clap_audio_port_info* info)
    {
        return info != nullptr && from (p).audioPortInfo (index, isInput, *info);
    }
};

// MIDI is ignored: no note ports and no note names.
const clapabi::clap_plugin_note_ports ClapPluginInstance::notePortsExtension {
    [] (const clapabi::clap_plugin*, bool) -> std::uint32_t { return 0; },
    [] (const clapabi::clap_plugin*, std::uint32_t, bool, clapabi::clap_note_port_info*) { return false; }
};

const clapabi::clap_plugin_note_name ClapPluginInstance::noteNameExtension {
    [] (const clapabi::clap_plugin*) -> std::uint32_t { return 0; },
    [] (const clapabi::clap_plugin*, std::uint32_t, clapabi::clap_note_name*) { return false; }
};

const clapabi::clap_plugin_track_info ClapPluginInstance::trackInfoExtension {
    [] (const clapabi::clap_plugin* p) { from (p).readTrackInfo(); }
};

const clapabi::clap_plugin_timer_support ClapPluginInstance::timerExtension {
    [] (const clapabi::clap_plugin* p, clapabi::clap_id)
    {
        // Any timer id triggers this, since only one timer is registered.
        HostEventLoop::getInstance().pump();
        from (p).handlePendingHostCalls();
    }
};

const clapabi::clap_plugin_posix_fd_support ClapPluginInstance::fdExtension {
    [] (const clapabi::clap_plugin* p, int fd, clapabi::clap_posix_fd_flags)
    {
        // The fd flags are not passed on; the event loop receives only the descriptor.
        HostEventLoop::getInstance().handleFd (fd);
        from (p).handlePendingHostCalls();
    }
};

// GUI calls check that the embedding exists, and any pointers they need are non-null, before
// forwarding.
const clapabi::clap_plugin_gui ClapPluginInstance::guiExtension {
    [] (const clapabi::clap_plugin*, const char* api, bool isFloating) { return EditorEmbedding::isApiSupported (api, isFloating); },
    [] (const clapabi::clap_plugin*, const char** api, bool* isFloating)
    {
        // The preferred window API is X11 and embedded, never floating.
        if (api == nullptr || isFloating == nullptr)
            return false;

        *api = clapabi::windowApiX11;
        *isFloating = false;
        return true;
    },
    [] (const clapabi::clap_plugin* p, const char* api, bool isFloating)
    {
        auto& self = from (p);
        // Creation needs a supported API and an embedding; the embedding is built in init.
        return EditorEmbedding::isApiSupported (api, isFloating) && self.gui != nullptr && self.gui->create();
    },
    [] (const clapabi::clap_plugin* p) { if (auto& g = from (p).gui) g->destroy(); },
    [] (const clapabi::clap_plugin* p, double scale) { auto& g = from (p).gui; return g != nullptr && g->setScale (scale); },
    [] (const clapabi::clap_plugin* p, std::uint32_t* width, std::uint32_t* height)
    {
        auto& g = from (p).gui;
        return g != nullptr && width != nullptr && height != nullptr && g->getSize (*width, *height);
    },
    [] (const clapabi::clap_plugin* p) { auto& g = from (p).gui; return g != nullptr && g->canResize(); },
    [] (const clapabi::clap_plugin* p, clapabi::clap_gui_resize_hints* hints)
    {
        auto& g = from (p).gui;
        return g != nullptr && hints != nullptr && g->getResizeHints (*hints);
    },
    [] (const clapabi::clap_plugin* p, std::uint32_t* width, std::uint32_t* height)
    {
        auto& g = from (p).gui;
        return g != nullptr && width != nullptr && height != nullptr && g->adjustSize (*width, *height);
    },
    [] (const clapabi::clap_plugin* p, std::uint32_t width, std::uint32_t height)
    {
        auto& g = from (p).gui;
        return g != nullptr && g->setSize (width, height);
    },
    [] (const clapabi::clap_plugin* p, const clapabi::clap_window* window)
    {
        auto& g = from (p).gui;
        return g != nullptr && window != nullptr && g->setParent (*window);
    },
    [] (const clapabi::clap_plugin*, const clapabi::clap_window*) { return false; },
    [] (const clapabi::clap_plugin*, const char*) {},
    [] (const clapabi::clap_plugin* p) { auto& g = from (p).gui; return g != nullptr && g->show(); },
    [] (const clapabi::clap_plugin* p) { auto& g = from (p).gui; return g != nullptr && g->hide(); }
};

const clapabi::clap_plugin_preset_load ClapPluginInstance::presetLoadExtension {
    [] (const clapabi::clap_plugin* p, std::uint32_t kind, const char* location, const char* loadKey)
    {
        // Forwards to loadPreset, which also reports the outcome back to the host.
        return from (p).loadPreset (kind, location, loadKey);
    }
};

const RandomSeedExtension ClapPluginInstance::randomSeedExtension {
    [] (const clapabi::clap_plugin* p, std::uint32_t seed)
    {
        auto& self = from (p);

        if (self.processor == nullptr || self.definition.seedRandom == nullptr)
            return;

        // Holds the callback lock so the seed cannot change in the middle of processBlock.
        const juce::ScopedLock sl (self.processor->getCallbackLock());
        self.definition.seedRandom (*self.processor, seed);
    }
};
} // namespace clapwrapper
