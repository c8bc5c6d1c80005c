/*
 * Implements the shared event loop. attach and detach keep a use count per host and start or stop
 * listening to JUCE's descriptor set. synchroniseHost compares what a host has registered with
 * what JUCE wants, unregistering stale descriptors and registering new ones. pump runs JUCE's own
 * run-loop step, declared here from JUCE's Linux messaging code, then resynchronises, because
 * dispatched messages may have changed the set.
 */
#include "clap/HostEventLoop.h"

#include <algorithm>

namespace juce
{
// JUCE's Linux run loop step (juce_linux_Messaging.cpp): dispatches whatever is ready.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace clapwrapper
{
HostEventLoop& HostEventLoop::getInstance()
{
    // Built on first use; C++ makes that initialisation thread-safe.
    static HostEventLoop instance;
    return instance;
}

void HostEventLoop::attach (const clapabi::clap_host* host, const clapabi::clap_host_posix_fd_support* fdSupport)
{
    const juce::ScopedLock sl (lock);

    if (! listening)
    {
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
        listening = true;
    }

    auto& record = hosts[host];
    ++record.users;

    // The first non-null fd support seen for a host is kept; later ones are ignored.
    if (fdSupport != nullptr && record.fdSupport == nullptr)
        record.fdSupport = fdSupport;

    synchroniseHost (host, record, juce::LinuxEventLoopInternal::getRegisteredFds());
}

void HostEventLoop::detach (const clapabi::clap_host* host)
{
    const juce::ScopedLock sl (lock);

    const auto found = hosts.find (host);
    if (found == hosts.end())
        return;

    // On the last user, syncing against an empty set unregisters everything this host holds before
    // its record is erased.
    if (--found->second.users <= 0)
    {
        synchroniseHost (host, found->second, {});
        hosts.erase (found);
    }

    if (hosts.empty() && listening)
    {
        juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
        listening = false;
    }
}

void HostEventLoop::handleFd (int fd)
{
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

void HostEventLoop::pump()
{
    // Does nothing off the message thread. The exchange also turns a nested pump, started from
    // inside a dispatched message, into a no-op.
    if (! juce::MessageManager::existsAndIsCurrentThread() || std::exchange (pumping, true))
        return;

    // Bounded, so a flood of messages cannot stall the host's main loop.
    for (int i = 0; i < 256 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }

    pumping = false;
    synchronise();
}

std::vector<int> HostEventLoop::registeredFds (const clapabi::clap_host* host) const
{
    const juce::ScopedLock sl (lock);
    const auto found = hosts.find (host);
    return found != hosts.end() ? found->second.registered : std::vector<int> {};
}

void HostEventLoop::fdCallbacksChanged()
{
    // Host fd calls are main-thread only; changes made elsewhere are picked up by the next pump.
    if (juce::MessageManager::existsAndIsCurrentThread())
        synchronise();
}

void HostEventLoop::synchronise()
{
    const juce::ScopedLock sl (lock);
    const auto wanted = juce::LinuxEventLoopInternal::getRegisteredFds();

    for (auto& [host, record] : hosts)
        synchroniseHost (host, record, wanted);
}

void HostEventLoop::synchroniseHost (const clapabi::clap_host* host, HostRecord& record, const std::vector<int>& wanted)
{
    if (record.fdSupport == nullptr)
        return;

    auto& registered = record.registered;

    for (auto it = registered.begin(); it != registered.end();)
    {
        if (std::find (wanted.begin(), wanted.end(), *it) == wanted.end())
        {
            if (record.fdSupport->unregister_fd != nullptr)
                record.fdSupport->unregister_fd (host, *it);

            // erase returns the next element, so the iterator is not advanced here.
            it = registered.erase (it);
        }
        else
        {
            ++it;
        }
    }

    for (const auto fd : wanted)
    {
        // Descriptors already registered are skipped. One the host refuses is not recorded, so it
        // is tried again on the next sync.
        if (std::find (registered.begin(), registered.end(), fd) != registered.end())
            continue;

        // Read only: asking for write readiness makes hosts spin on an always-writable socket.
        if (record.fdSupport->register_fd != nullptr && record.fdSupport->register_fd (host, fd, clapabi::posixFdRead))
            registered.push_back (fd);
    }
}
} // namespace clapwrapper
