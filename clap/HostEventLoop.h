#pragma once

#include "clap/abi/Clap.h"

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <map>
#include <vector>

namespace clapwrapper
{
/** Runs JUCE's message queue inside a foreign host on Linux. JUCE's event-loop descriptors
    (its message socket, later the X display) are registered with every attached host's
    posix-fd-support for read events and follow JUCE's changes to that set; a host timer pumps
    queued messages and timers. The set is process-wide, so registrations are counted per host:
    one instance leaving never removes a descriptor another instance of the same host still uses.
    Main thread only.
*/
class HostEventLoop final : private juce::LinuxEventLoopInternal::Listener
{
public:
    static HostEventLoop& getInstance();

    void attach (const clapabi::clap_host* host, const clapabi::clap_host_posix_fd_support* fdSupport);
    void detach (const clapabi::clap_host* host);

    /** The host saw a descriptor become readable. */
    void handleFd (int fd);

    /** Delivers pending messages, timers and descriptor events. */
    void pump();

    std::vector<int> registeredFds (const clapabi::clap_host* host) const;

private:
    HostEventLoop() = default;

    struct HostRecord
    {
        const clapabi::clap_host_posix_fd_support* fdSupport = nullptr;
        int users = 0;
        std::vector<int> registered;
    };

    void fdCallbacksChanged() override;
    void synchronise();
    static void synchroniseHost (const clapabi::clap_host* host, HostRecord& record, const std::vector<int>& wanted);

    juce::CriticalSection lock;
    std::map<const clapabi::clap_host*, HostRecord> hosts;
    bool listening = false;
    bool pumping = false;
};
} // namespace clapwrapper
