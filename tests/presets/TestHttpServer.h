#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <csignal>
#include <vector>

// A tiny HTTP server for tests on 127.0.0.1 at a port the system picks. It answers a fixed list
// of responses, one per connection, in order, and stops by itself after the last one, after
// its deadline, or with the object. A response may stall part-way until released.
class TestHttpServer : private juce::Thread
{
public:
    struct Response
    {
        int status = 200;
        juce::MemoryBlock body;
        bool sendLength = true;
        // Bytes of the body sent at all (the rest is left out while the length says more).
        juce::int64 bytesToSend = -1;
        // Stops after this many body bytes until release() or the deadline.
        juce::int64 stallAfter = -1;
        // After body: this many zero bytes, made as they are sent (never held whole).
        juce::int64 zeroBytes = -1;
        // A pause after every trickleBytes (at most 4 KB) of the body, for a slow server.
        int trickleMs = 0;
        int trickleBytes = 4096;
        // Sent as the Location header (with a redirect status); "$PORT" stands for the server's port.
        juce::String location;
    };

    explicit TestHttpServer (std::vector<Response> responsesToServe, int deadlineMs = 15000)
        : juce::Thread ("Test HTTP server"),
          responses (std::move (responsesToServe)),
          deadline (juce::Time::getMillisecondCounter() + (juce::uint32) deadlineMs)
    {
        // A client that hangs up mid-answer must not end the test program.
        std::signal (SIGPIPE, SIG_IGN);
        listening = socket.createListener (0, "127.0.0.1");
        if (listening)
            startThread();
    }

    ~TestHttpServer() override
    {
        signalThreadShouldExit();
        released = true;
        stopThread (5000);
        socket.close();
    }

    bool isListening() const { return listening; }
    juce::URL url (const juce::String& path = "/fact.zip") const
    {
        return juce::URL ("http://127.0.0.1:" + juce::String (socket.getBoundPort()) + path);
    }
    int requestsServed() const { return served.load(); }
    juce::int64 bodyBytesSent() const { return bytesSent.load(); }
    void release() { released = true; }

    // A port nothing listens on: bound once by the system, then closed.
    static int closedPort()
    {
        juce::StreamingSocket probe;
        probe.createListener (0, "127.0.0.1");
        const int port = probe.getBoundPort();
        probe.close();
        return port;
    }

private:
    bool pastDeadline() const { return juce::Time::getMillisecondCounter() > deadline; }

    void run() override
    {
        for (const auto& response : responses)
        {
            std::unique_ptr<juce::StreamingSocket> client;
            while (client == nullptr && ! threadShouldExit() && ! pastDeadline())
                if (socket.waitUntilReady (true, 20) == 1)
                    client.reset (socket.waitForNextConnection());
            if (client == nullptr)
                return;

            readRequest (*client);
            answer (*client, response);
            ++served;
            client->close();
        }
    }

    void readRequest (juce::StreamingSocket& client)
    {
        juce::String request;
        char c = 0;
        while (request.length() < 8192 && ! request.endsWith ("\r\n\r\n") && ! threadShouldExit() && ! pastDeadline())
        {
            if (client.waitUntilReady (true, 20) != 1)
                continue;
            if (client.read (&c, 1, false) != 1)
                return;
            request += c;
        }
    }

    void answer (juce::StreamingSocket& client, const Response& response)
    {
        const auto given = (juce::int64) response.body.getSize();
        const auto bodySize = given + juce::jmax ((juce::int64) 0, response.zeroBytes);
        juce::String header ("HTTP/1.1 " + juce::String (response.status) + (response.status == 200 ? " OK" : " Error") + "\r\n");
        if (response.sendLength)
            header << "Content-Length: " << bodySize << "\r\n";
        if (response.location.isNotEmpty())
            header << "Location: " << response.location.replace ("$PORT", juce::String (socket.getBoundPort())) << "\r\n";
        header << "Connection: close\r\n\r\n";
        if (! sendAll (client, header.toRawUTF8(), (int) header.getNumBytesAsUTF8()))
            return;

        const auto total = response.bytesToSend >= 0 ? juce::jmin (response.bytesToSend, bodySize) : bodySize;
        std::vector<char> zeros (response.zeroBytes > 0 ? 4096 : 0, 0);
        juce::int64 sent = 0;
        while (sent < total && ! threadShouldExit())
        {
            if (response.stallAfter >= 0 && sent >= response.stallAfter)
            {
                while (! released && ! threadShouldExit() && ! pastDeadline())
                    juce::Thread::sleep (5);
                if (! released)
                    return;
            }
            auto chunk = juce::jmin ((juce::int64) juce::jlimit (1, 4096, response.trickleBytes), total - sent);
            if (response.stallAfter >= 0 && sent < response.stallAfter)
                chunk = juce::jmin (chunk, response.stallAfter - sent);
            if (sent < given)
                chunk = juce::jmin (chunk, given - sent);
            const auto* data = sent < given ? static_cast<const char*> (response.body.getData()) + sent : zeros.data();
            if (! sendAll (client, data, (int) chunk))
                return;
            sent += chunk;
            bytesSent += chunk;
            if (response.trickleMs > 0)
                juce::Thread::sleep (response.trickleMs);
        }
    }

    bool sendAll (juce::StreamingSocket& client, const char* data, int numBytes)
    {
        int done = 0;
        while (done < numBytes && ! threadShouldExit() && ! pastDeadline())
        {
            if (client.waitUntilReady (false, 20) != 1)
                continue;
            const int n = client.write (data + done, numBytes - done);
            if (n <= 0)
                return false;
            done += n;
        }
        return done == numBytes;
    }

    std::vector<Response> responses;
    const juce::uint32 deadline;
    juce::StreamingSocket socket;
    bool listening = false;
    std::atomic<int> served { 0 };
    std::atomic<juce::int64> bytesSent { 0 };
    std::atomic<bool> released { false };
};
