// Copy and Paste through the browser and the desktop's real clipboard, with another program on
// the display playing the host: a toolkit that asks the clipboard's owner for its content and
// waits for the answer on its main thread, the thread the plug-in's message loop runs on. The
// answer must come without that loop; copying and pasting must return at once.
// JUCE's headers before Xlib's, whose macros (KeyPress, None) clash with JUCE's names.
#include "presets/BrowserFixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <optional>
#include <poll.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
double millisecondsSince (double start) { return juce::Time::getMillisecondCounterHiRes() - start; }

// A client of the display of its own, served only when the test says so: as a host's main
// thread, it cannot answer while it waits for something else.
struct OtherProgram
{
    OtherProgram()
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
        clipboard = XInternAtom (display, "CLIPBOARD", False);
        utf8 = XInternAtom (display, "UTF8_STRING", False);
        targets = XInternAtom (display, "TARGETS", False);
        property = XInternAtom (display, "OTHER_PROGRAM_SELECTION", False);
        XFlush (display);
    }

    ~OtherProgram()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // Asks the owner for the clipboard as text and waits up to timeoutMs for the answer, running
    // nothing else. The answer's text, or nothing when none came.
    std::optional<juce::String> askAndWait (Atom target, int timeoutMs)
    {
        XConvertSelection (display, clipboard, target, property, window, CurrentTime);
        XFlush (display);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (millisecondsSince (start) < timeoutMs)
        {
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
                if (event.type != SelectionNotify || event.xselection.requestor != window)
                    continue;
                if (event.xselection.property == None)
                    return juce::String();
                return readProperty();
            }
            pollfd fd { ConnectionNumber (display), POLLIN, 0 };
            poll (&fd, 1, 2);
        }
        return std::nullopt;
    }

    juce::String readProperty()
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        juce::String text;
        if (XGetWindowProperty (display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items, &left, &data) == Success
            && data != nullptr)
        {
            if (type == utf8 && format == 8)
                text = juce::String::fromUTF8 ((const char*) data, (int) items);
            else if (type == XA_ATOM && format == 32)
                for (unsigned long i = 0; i < items; ++i)
                    if (auto* name = XGetAtomName (display, ((Atom*) data)[i]))
                    {
                        text << name << "\n";
                        XFree (name);
                    }
            XFree (data);
        }
        return text;
    }

    // Takes the clipboard with this text; serve() answers what was asked since.
    void own (const juce::String& text)
    {
        ownedText = text;
        XSetSelectionOwner (display, clipboard, window, CurrentTime);
        // A round trip, not a flush: the server takes requests from its clients in no set order,
        // and the plug-in's question about the owner must come after this one.
        XSync (display, False);
    }

    void serve()
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            if (event.type != SelectionRequest)
                continue;
            const auto& request = event.xselectionrequest;
            XSelectionEvent reply {};
            reply.type = SelectionNotify;
            reply.requestor = request.requestor;
            reply.selection = request.selection;
            reply.target = request.target;
            reply.time = request.time;
            reply.property = None;
            if (request.target == utf8 && offersText)
            {
                const auto bytes = ownedText.toStdString();
                XChangeProperty (display, request.requestor, request.property, utf8, 8, PropModeReplace,
                                 (const unsigned char*) bytes.data(), (int) bytes.size());
                reply.property = request.property;
            }
            XSendEvent (display, request.requestor, False, 0, (XEvent*) &reply);
            XFlush (display);
        }
    }

    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = 0, utf8 = 0, targets = 0, property = 0;
    juce::String ownedText;
    bool offersText = true;
};

struct DesktopClipboardTest : BrowserFixture
{
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr || other.display == nullptr)
            GTEST_SKIP() << "the desktop's clipboard needs a display";
        openBrowser (true, true);
        // The editor's window exists, as it does in a host.
        host.addToDesktop (0);
    }

    // Clicks an action and says how long the click took.
    double timedClick (int action)
    {
        browser->setVisible (true);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        click (action);
        return millisecondsSince (start);
    }

    static void pumpMessages()
    {
        for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
    }

    OtherProgram other;
};
} // namespace

TEST_F (DesktopClipboardTest, copyAndPasteReturnAtOnceAndOtherProgramsAreAnsweredWithoutTheMessageLoop)
{
    processor.drive = 0.25;
    processor.setCurrentPresetName ("Copied Tape");

    EXPECT_LT (timedClick (0), 100.0);
    EXPECT_FALSE (browser->isVisible());

    // The host asks, as toolkits do when the clipboard's owner changes, first for the targets,
    // then for the text; its main thread runs no plug-in code meanwhile.
    const auto taken = juce::Time::getMillisecondCounterHiRes();
    while (XGetSelectionOwner (other.display, other.clipboard) == None && millisecondsSince (taken) < 1000.0)
        juce::Thread::sleep (1);
    for (const auto target : { other.targets, other.utf8 })
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto answer = other.askAndWait (target, 1000);
        const auto waited = millisecondsSince (start);
        ASSERT_TRUE (answer.has_value()) << "no answer within 1 s";
        EXPECT_LT (waited, 100.0);
        if (target == other.targets)
            EXPECT_TRUE (answer->contains ("UTF8_STRING")) << *answer;
        else
            EXPECT_EQ (*answer, browser->getStateText());
    }

    // Pasting what this process owns is immediate.
    processor.drive = 0.0;
    processor.setCurrentPresetName ("Other");
    EXPECT_LT (timedClick (1), 100.0);
    EXPECT_EQ (processor.getCurrentPresetName(), "Copied Tape");
    EXPECT_EQ (processor.drive, 0.25);

    // Pasting what another program owns returns at once and applies the text when it arrives.
    // (One test: the suite's programs share the display, and with it the clipboard.)
    const juce::String state = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VellomarSettings PresetName=\"From Elsewhere\" Drive=\"0.5\"/>\r\n";
    other.own (state);
    processor.setCurrentPresetName ("Before");
    const int loads = processor.loads;

    // The owner is busy while the click runs: a paste that waits for it here blocks.
    EXPECT_LT (timedClick (1), 100.0);
    EXPECT_FALSE (browser->isVisible());
    EXPECT_EQ (processor.loads, loads);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (processor.loads == loads && millisecondsSince (start) < 3000.0)
    {
        other.serve();
        pumpMessages();
        juce::Thread::sleep (2);
    }
    EXPECT_EQ (processor.getCurrentPresetName(), "From Elsewhere");
    EXPECT_EQ (processor.drive, 0.5);

    // An owner that offers no text changes nothing, and nothing hangs.
    other.offersText = false;
    other.own ({});
    processor.setCurrentPresetName ("Kept");
    const int before = processor.loads;
    EXPECT_LT (timedClick (1), 100.0);
    const auto second = juce::Time::getMillisecondCounterHiRes();
    while (millisecondsSince (second) < 300.0)
    {
        other.serve();
        pumpMessages();
        juce::Thread::sleep (2);
    }
    EXPECT_EQ (processor.loads, before);
    EXPECT_EQ (processor.getCurrentPresetName(), "Kept");
}
