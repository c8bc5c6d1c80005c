/*
 * Counts users of JUCE under a mutex: the first acquire creates the GUI initialiser, the last
 * release destroys it, and each acquire makes the calling thread the message thread.
 */
#include "clap/JuceLifetime.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <mutex>

namespace clapwrapper
{
namespace
{
std::mutex lifetimeMutex;
int userCount = 0;
std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
} // namespace

void JuceLifetime::acquire()
{
    const std::lock_guard<std::mutex> lock (lifetimeMutex);

    if (userCount++ == 0)
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();

    // The host's main thread is JUCE's message thread, whichever instance came first.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

void JuceLifetime::release()
{
    const std::lock_guard<std::mutex> lock (lifetimeMutex);

    // An unmatched release is ignored instead of driving the count below zero.
    if (userCount > 0 && --userCount == 0)
        initialiser.reset();
}

int JuceLifetime::users()
{
    const std::lock_guard<std::mutex> lock (lifetimeMutex);
    return userCount;
}
} // namespace clapwrapper
