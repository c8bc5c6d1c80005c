#pragma once

#include <juce_events/juce_events.h>
#include <functional>
#include <memory>

// The desktop's clipboard without waiting on the message thread. On X11 the program that owns
// the clipboard must answer every program that asks for it, and JUCE answers only from the
// message loop, which inside a host is the host's own main thread: a host that asks for the
// clipboard's content while it waits (as toolkits do when the owner changes) stalls until its
// timeout. Here a connection of our own, served by a thread of our own, owns the clipboard and
// answers at once, and reading asks the owner and hands the text over when it arrives.
// One per process (shared through juce::SharedResourcePointer); the calls are message thread only.
class DesktopClipboard
{
public:
    DesktopClipboard();
    ~DesktopClipboard();

    // Whether a display was reached; without one the text stays inside this process.
    bool isConnected() const;

    // Takes the clipboard with this text and returns at once.
    void copyText (const juce::String& text);

    // Calls back on the message thread with the clipboard's text: at once while this process
    // owns the clipboard, otherwise when the owner has answered (empty when it refuses, holds
    // no text or does not answer within answerTimeoutMs).
    void requestText (std::function<void (const juce::String&)> callback);

    static constexpr int answerTimeoutMs = 2000;

private:
    class Connection;
    std::unique_ptr<Connection> connection;
    juce::String localText;

    JUCE_DECLARE_NON_COPYABLE (DesktopClipboard)
};
