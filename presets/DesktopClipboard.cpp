/*
 * On Linux, a private X connection and a thread of its own own the CLIPBOARD selection and read
 * it, so neither serving nor reading waits on the message loop; elsewhere the calls go straight to
 * JUCE's SystemClipboard. The message thread changes the shared state under a mutex and writes a
 * byte to a pipe. The thread polls the X socket and that pipe, takes ownership, starts conversions
 * and handles selection events. A read tries UTF8_STRING, then STRING, and hands the text, or an
 * empty string on refusal, timeout or a broken connection, to every waiting callback through
 * MessageManager::callAsync.
 */
#include "presets/DesktopClipboard.h"

#if JUCE_LINUX
 #include <xcb/xcb.h>

 #include <atomic>
 #include <cstdlib>
 #include <cstring>
 #include <fcntl.h>
 #include <mutex>
 #include <poll.h>
 #include <unistd.h>
 #include <vector>

namespace
{
xcb_atom_t internAtom (xcb_connection_t* c, const char* name)
{
    // With only_if_exists set to 0, the server creates the atom when it has none by that name.
    const auto cookie = xcb_intern_atom (c, 0, (uint16_t) std::strlen (name), name);
    auto* reply = xcb_intern_atom_reply (c, cookie, nullptr);
    // A failed reply gives XCB_ATOM_NONE; the constructor tests the clipboard and UTF-8 atoms for
    // it.
    const auto atom = reply != nullptr ? reply->atom : (xcb_atom_t) XCB_ATOM_NONE;
    std::free (reply);
    return atom;
}

// STRING is Latin-1: characters beyond it become '?'.
std::string toLatin1 (const juce::String& text)
{
    std::string out;
    // Each character becomes exactly one byte, so one byte per character is reserved.
    out.reserve ((size_t) text.length());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Example: 'é' (0xE9) stays the single byte 0xE9, while '€' becomes '?'.
        out.push_back (c < 0x100 ? (char) c : '?');
    }
    return out;
}

juce::String fromLatin1 (const char* data, int size)
{
    juce::String out;
    // Each byte becomes the code point of the same value, so 0xE9 becomes 'é'; two bytes per byte
    // leave room for that UTF-8 growth.
    out.preallocateBytes ((size_t) size * 2);
    for (int i = 0; i < size; ++i)
        out += (juce::juce_wchar) (unsigned char) data[i];
    return out;
}
} // namespace

// The connection and its thread. Everything X11 happens on the thread; the message thread only
// queues work and wakes it through a pipe.
class DesktopClipboard::Connection : private juce::Thread
{
public:
    Connection() : juce::Thread ("Vellomar clipboard")
    {
        int screenNumber = 0;
        connection = xcb_connect (nullptr, &screenNumber);
        if (connection == nullptr || xcb_connection_has_error (connection) != 0)
            return;

        const auto* setup = xcb_get_setup (connection);
        auto screens = xcb_setup_roots_iterator (setup);
        // Steps to the screen xcb_connect chose. If the list ends first, no window is made and the
        // connection stays unconnected.
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next (&screens);
        if (screens.rem <= 0)
            return;

        window = xcb_generate_id (connection);
        // A 1 × 1 input-only child of the root owns the selection and receives the results of
        // conversions this side asks for.
        xcb_create_window (connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                           XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);

        clipboardAtom = internAtom (connection, "CLIPBOARD");
        utf8Atom = internAtom (connection, "UTF8_STRING");
        targetsAtom = internAtom (connection, "TARGETS");
        textAtom = internAtom (connection, "TEXT");
        plainUtf8Atom = internAtom (connection, "text/plain;charset=utf-8");
        plainAtom = internAtom (connection, "text/plain");
        incrAtom = internAtom (connection, "INCR");
        // The property on that window which owners write converted text into.
        propertyAtom = internAtom (connection, "VELLOMAR_CLIPBOARD");
        xcb_flush (connection);

        // The largest property one request can carry, in bytes, with room for the request's head.
        maximumBytes = (size_t) xcb_get_maximum_request_length (connection) * 4 - 64;

        if (pipe (wakePipe) != 0)
            return;
        // Non-blocking, so the drain loop in run stops once the pipe is empty and wake never
        // blocks on a full pipe.
        for (const int fd : wakePipe)
            fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) | O_NONBLOCK);

        // Without these two atoms neither owning nor UTF-8 reading works, so the thread is not
        // started and DesktopClipboard drops this connection.
        connected = clipboardAtom != XCB_ATOM_NONE && utf8Atom != XCB_ATOM_NONE;
        if (connected)
            startThread();
    }

    ~Connection() override
    {
        // Flag first, then wake the poll, then join, so the thread has left poll before the
        // descriptors it uses are closed; the join waits up to 4 s.
        signalThreadShouldExit();
        wake();
        stopThread (4000);

        for (const int fd : wakePipe)
            if (fd >= 0)
                close (fd);
        if (connection != nullptr)
            xcb_disconnect (connection);
    }

    bool isConnected() const noexcept { return connected; }

    // Message thread: owns the clipboard with this text from now on.
    void own (const juce::String& text)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            ownedText = text;
            // owning is set at once, so ownedTextIfOwner answers from ownedText before the thread
            // has told the server.
            owning = true;
            ownRequested = true;
        }
        wake();
    }

    // Message thread: the owned text, when this process owns the clipboard. The server is asked
    // (a round trip to it, never to another program), so a program that has just taken the
    // clipboard is not missed while its notice is still on its way to the thread.
    bool ownedTextIfOwner (juce::String& text)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (! owning)
                return false;
            // While the take is still queued, the server cannot know of it yet, so the text just
            // copied is the answer.
            if (ownRequested)
            {
                text = ownedText;
                return true;
            }
        }

        // A round trip on the connection the thread also uses; xcb serialises calls from both
        // threads.
        auto* reply = xcb_get_selection_owner_reply (connection, xcb_get_selection_owner (connection, clipboardAtom), nullptr);
        const bool owner = reply != nullptr && reply->owner == window;
        std::free (reply);

        const std::lock_guard<std::mutex> lock (mutex);
        // owning is tested again because lostOwnership may have cleared it during the round trip.
        if (owner && owning)
            text = ownedText;
        return owner && owning;
    }

    void request (std::function<void (const juce::String&)> callback)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            waiting.push_back (std::move (callback));
        }
        wake();
    }

private:
    enum class Attempt
    {
        none,
        utf8,
        latin1
    };

    void wake()
    {
        if (wakePipe[1] >= 0)
        {
            const char byte = 1;
            juce::ignoreUnused (write (wakePipe[1], &byte, 1));
        }
    }

    void run() override
    {
        const int xFd = xcb_get_file_descriptor (connection);

        while (! threadShouldExit())
        {
            pollfd fds[2] = { { xFd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
            // While a conversion is pending, poll wakes no later than its deadline, within 1 to
            // 100 ms; otherwise it wakes every 500 ms. Example: 30 ms left gives 30, and a passed
            // deadline wraps negative and gives 1.
            const int timeout = attempt != Attempt::none ? juce::jlimit (1, 100, (int) (deadline - juce::Time::getMillisecondCounter())) : 500;
            poll (fds, 2, timeout);

            char drain[64];
            // Empties every wake byte written so far, so the next poll can sleep again.
            while (read (wakePipe[0], drain, sizeof (drain)) > 0) {}

            if (threadShouldExit())
                break;

            takeOwnershipIfAsked();
            startConversionIfAsked();

            // Handles every queued event without blocking; xcb allocates each with malloc, so each
            // is freed here.
            while (auto* event = xcb_poll_for_event (connection))
            {
                handle (*event);
                std::free (event);
            }

            // When an owner never answers, the waiting callbacks get empty text. A late notify is
            // then dropped, because attempt is none.
            if (attempt != Attempt::none && juce::Time::getMillisecondCounter() >= deadline)
                finishRequests ({});

            if (xcb_connection_has_error (connection) != 0)
            {
                finishRequests ({});
                connected = false;
                // Once connected is false, DesktopClipboard::isConnected is false too, and later
                // reads answer with localText.
                break;
            }
            xcb_flush (connection);
        }

        // Callbacks still waiting when the thread stops get an empty string.
        finishRequests ({});
    }

    void takeOwnershipIfAsked()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (! ownRequested)
                return;
        }
        // The flush makes sure the request has left before ownRequested is cleared below.
        xcb_set_selection_owner (connection, window, clipboardAtom, XCB_CURRENT_TIME);
        xcb_flush (connection);

        // Cleared only once the server has the request, so the message thread's question to the
        // server that follows finds this window the owner.
        const std::lock_guard<std::mutex> lock (mutex);
        ownRequested = false;
    }

    void startConversionIfAsked()
    {
        if (attempt != Attempt::none)
            return;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // One conversion serves every callback queued until it finishes, because
            // finishRequests takes the whole list.
            if (waiting.empty())
                return;
        }
        // One deadline covers both tries, so the UTF-8 request and the STRING fallback share
        // answerTimeoutMs together.
        deadline = juce::Time::getMillisecondCounter() + (juce::uint32) answerTimeoutMs;
        convert (Attempt::utf8);
    }

    void convert (Attempt next)
    {
        attempt = next;
        xcb_convert_selection (connection, window, clipboardAtom, next == Attempt::utf8 ? utf8Atom : (xcb_atom_t) XCB_ATOM_STRING,
                               propertyAtom, XCB_CURRENT_TIME);
        xcb_flush (connection);
    }

    void handle (const xcb_generic_event_t& event)
    {
        // The high bit marks events another client sent through SendEvent, as selection notifies
        // are; masking it lets them match.
        switch (event.response_type & 0x7f)
        {
            case XCB_SELECTION_REQUEST:
                answer (reinterpret_cast<const xcb_selection_request_event_t&> (event));
                break;
            case XCB_SELECTION_CLEAR:
                lostOwnership();
                break;
            case XCB_SELECTION_NOTIFY:
                received (reinterpret_cast<const xcb_selection_notify_event_t&> (event));
                break;
            default:
                break;
        }
    }

    void lostOwnership()
    {
        // A clear that was on its way before we took the clipboard again says nothing.
        auto* reply = xcb_get_selection_owner_reply (connection, xcb_get_selection_owner (connection, clipboardAtom), nullptr);
        const bool stillOwner = reply != nullptr && reply->owner == window;
        std::free (reply);

        const std::lock_guard<std::mutex> lock (mutex);
        // A set ownRequested means a newer copy is about to take the clipboard again, so its text
        // is kept.
        if (! stillOwner && ! ownRequested)
        {
            owning = false;
            ownedText.clear();
        }
    }

    void answer (const xcb_selection_request_event_t& request)
    {
        xcb_selection_notify_event_t notify {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = XCB_ATOM_NONE;

        // Old clients name no property: the target's name is used for it.
        const auto property = request.property != XCB_ATOM_NONE ? request.property : request.target;

        juce::String text;
        bool owner = false;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            owner = owning;
            text = ownedText;
        }

        if (owner && request.selection == clipboardAtom)
        {
            const auto target = request.target;
            if (target == targetsAtom)
            {
                // The TARGETS answer lists every form this owner converts to, as 32-bit atoms.
                const xcb_atom_t offered[] = { targetsAtom, utf8Atom, plainUtf8Atom, plainAtom, textAtom, XCB_ATOM_STRING };
                xcb_change_property (connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                     (uint32_t) juce::numElementsInArray (offered), offered);
                notify.property = property;
            }
            else if (target == utf8Atom || target == plainUtf8Atom || target == plainAtom || target == textAtom || target == XCB_ATOM_STRING)
            {
                const bool latin1 = target == XCB_ATOM_STRING;
                // Only STRING gets Latin-1; every other text target gets UTF-8, and a TEXT request
                // is labelled UTF8_STRING in the property's type.
                const std::string bytes = latin1 ? toLatin1 (text) : text.toStdString();
                // Larger texts would need the incremental protocol; the owner refuses them instead.
                if (bytes.size() <= maximumBytes)
                {
                    xcb_change_property (connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                         target == textAtom ? utf8Atom : target, 8, (uint32_t) bytes.size(), bytes.data());
                    // Otherwise notify.property stays none, which tells the requestor the
                    // conversion was refused. The notify is sent in every case, so no requestor is
                    // left waiting.
                    notify.property = property;
                }
            }
        }

        xcb_send_event (connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*> (&notify));
        xcb_flush (connection);
    }

    void received (const xcb_selection_notify_event_t& notify)
    {
        // Notices for another window or selection, or arriving when no request is pending, are
        // stale and dropped.
        if (attempt == Attempt::none || notify.requestor != window || notify.selection != clipboardAtom)
            return;

        if (notify.property == XCB_ATOM_NONE)
        {
            // UTF-8 refused: plain STRING is the last thing asked for.
            if (attempt == Attempt::utf8)
                convert (Attempt::latin1);
            else
                finishRequests ({});
            return;
        }

        juce::String text;
        // Passing 1 as delete removes the property once it is read, so the next conversion starts
        // clean. The length is counted in 4-byte units, up to maximumBytes.
        const auto cookie = xcb_get_property (connection, 1, window, notify.property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                              (uint32_t) (maximumBytes / 4));
        if (auto* reply = xcb_get_property_reply (connection, cookie, nullptr))
        {
            // Example: a STRING reply with bytes 0x41 0xE9 reads as "Aé"; any other type of 8-bit
            // data is read as UTF-8.
            const auto* data = static_cast<const char*> (xcb_get_property_value (reply));
            const int size = xcb_get_property_value_length (reply);
            // The incremental protocol is not followed: such a large text is not a state.
            if (reply->type != incrAtom && reply->format == 8 && size > 0)
                text = reply->type == XCB_ATOM_STRING ? fromLatin1 (data, size) : juce::String::fromUTF8 (data, size);
            std::free (reply);
        }
        finishRequests (text);
    }

    void finishRequests (const juce::String& text)
    {
        attempt = Attempt::none;
        std::vector<std::function<void (const juce::String&)>> callbacks;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // The swap under the lock lets the callbacks run without the mutex held, and callbacks
            // added after this go to the next conversion.
            callbacks.swap (waiting);
        }
        // Each callback gets its own copy of the text and runs later on the message thread.
        for (auto& callback : callbacks)
            juce::MessageManager::callAsync ([callback = std::move (callback), text] { callback (text); });
    }

    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t clipboardAtom = XCB_ATOM_NONE, utf8Atom = XCB_ATOM_NONE, targetsAtom = XCB_ATOM_NONE, textAtom = XCB_ATOM_NONE,
               plainUtf8Atom = XCB_ATOM_NONE, plainAtom = XCB_ATOM_NONE, incrAtom = XCB_ATOM_NONE, propertyAtom = XCB_ATOM_NONE;
    size_t maximumBytes = 0;
    int wakePipe[2] = { -1, -1 };
    // Atomic, because run clears it while the message thread reads it.
    std::atomic<bool> connected { false };

    // Thread only.
    Attempt attempt = Attempt::none;
    juce::uint32 deadline = 0;

    // Shared with the message thread.
    std::mutex mutex;
    juce::String ownedText;
    bool owning = false, ownRequested = false;
    std::vector<std::function<void (const juce::String&)>> waiting;
};

DesktopClipboard::DesktopClipboard() : connection (std::make_unique<Connection>())
{
    // With no display, no needed atoms or no pipe, the connection is dropped and text stays in
    // localText.
    if (! connection->isConnected())
        connection.reset();
}

DesktopClipboard::~DesktopClipboard() = default;

bool DesktopClipboard::isConnected() const
{
    return connection != nullptr && connection->isConnected();
}

void DesktopClipboard::copyText (const juce::String& text)
{
    // localText is also kept while connected, so reads still have this text if the connection
    // breaks later.
    localText = text;
    if (connection != nullptr)
        connection->own (text);
}

void DesktopClipboard::requestText (std::function<void (const juce::String&)> callback)
{
    if (callback == nullptr)
        return;

    juce::String text;
    // Unconnected, localText answers at once; as owner, the owned text does. Otherwise the thread
    // fetches the text and calls back later.
    if (! isConnected() || connection->ownedTextIfOwner (text))
        callback (isConnected() ? text : localText);
    else
        connection->request (std::move (callback));
}

#else
 #include <juce_gui_basics/juce_gui_basics.h>

// Elsewhere the system clipboard answers without the message loop.
class DesktopClipboard::Connection {};

DesktopClipboard::DesktopClipboard() = default;
DesktopClipboard::~DesktopClipboard() = default;
bool DesktopClipboard::isConnected() const { return true; }
void DesktopClipboard::copyText (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); }
void DesktopClipboard::requestText (std::function<void (const juce::String&)> callback)
{
    if (callback != nullptr)
        callback (juce::SystemClipboard::getTextFromClipboard());
}

#endif
