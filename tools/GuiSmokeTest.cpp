/*
 * Loads the plug-in, makes one instance and checks its clap.gui answers: only an embedded X11
 * editor is accepted, sizes double at scale 2, and resize hints and adjust_size keep the editor's
 * limits. It then embeds the editor in a black X11 window and pumps the host's main loop until the
 * window shows at least three colours. It also checks that the editor's new X descriptor reached
 * the host, registered for reading only, and can take screenshots with ImageMagick's import. For
 * the product it drives resizes to the smallest and largest size; for the fixture it checks the
 * gesture events the editor's own knob change sends through flush. X errors are counted rather
 * than fatal, and every failed check is printed before the run returns 1.
 */
#include "tools/Checks.h"
#include "tools/HostSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace
{
// Errors seen by countXError; they are only reported at the end and never change the exit code.
int xErrors = 0;

// JUCE installs no X error handler inside a plug-in; without one Xlib ends the process.
int countXError (Display*, XErrorEvent*)
{
    // Counting and returning lets the process go on after an X error instead of being ended by
    // Xlib.
    ++xErrors;
    return 0;
}

// Reads the window back in one image and counts distinct pixel values on a 4-pixel grid: a 400 ×
// 200 window gives 100 × 50 = 5000 samples. The black parent alone gives 1, and an unreadable
// window gives 0.
std::size_t distinctColours (Display* display, Window window, unsigned width, unsigned height)
{
    // Callers clip width and height to the screen, since only the on-screen part can be read; a
    // failed read counts as nothing drawn.
    auto* image = XGetImage (display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;

    std::set<unsigned long> colours;
    for (unsigned y = 0; y < height; y += 4)
        for (unsigned x = 0; x < width; x += 4)
            colours.insert (XGetPixel (image, (int) x, (int) y));

    XDestroyImage (image);
    return colours.size();
}
} // namespace

int guiSmokeTest (const std::string& pluginPath, const std::string& screenshotPath)
{
    // Installed before the display is opened, so errors from every later Xlib call, the plug-in's
    // included, are counted.
    XSetErrorHandler (countXError);
    Display* display = XOpenDisplay (nullptr);

    // Exit code 2 marks a setup failure, apart from the 1 of a failed check.
    if (display == nullptr)
    {
        std::fprintf (stderr, "no X display (run under Xvfb)\n");
        return 2;
    }

    PluginLibrary library;
    std::string error;
    if (! library.open (pluginPath, error)) { std::fprintf (stderr, "cannot load: %s\n", error.c_str()); return 2; }

    int failures = 0;
    // A failed check is printed and counted, and the run goes on, so one run reports every
    // failure.
    const auto expect = [&failures] (bool ok, const char* what) { if (! ok) { ++failures; std::fprintf (stderr, "FAILED: %s\n", what); } };

    {
        TestHost host;
        Instance instance (library, host);
        expect (instance.ok(), "instance");
        // Picks between the fixture's checks and the product's: which sizes are expected and
        // whether the knob-turn events are looked for.
        const auto isFixture = std::string (library.descriptor()->id) == "org.example.clap-test";
        const auto* gui = instance.ext<clapabi::clap_plugin_gui> (clapabi::extGui);
        const auto* params = instance.ext<clapabi::clap_plugin_params> (clapabi::extParams);
        expect (gui != nullptr, "no clap.gui");

        if (gui != nullptr)
        {
            expect (gui->is_api_supported (instance.plugin, "x11", false), "x11 embedded not supported");
            expect (! gui->is_api_supported (instance.plugin, "x11", true), "floating windows accepted");
            expect (! gui->is_api_supported (instance.plugin, "wayland", false), "wayland accepted");
            // A floating editor must be refused both by is_api_supported and by create itself.
            expect (! gui->create (instance.plugin, "x11", true), "floating editor created");

            const char* api = nullptr;
            bool floating = true;
            expect (gui->get_preferred_api (instance.plugin, &api, &floating) && std::string (api) == "x11" && ! floating, "preferred api");
            // Taken before create, so the descriptor JUCE opens with its first window shows up as
            // an increase.
            const auto fdsBeforeWindow = host.fds.size();
            expect (gui->create (instance.plugin, "x11", false), "create");

            std::uint32_t width = 0, height = 0;
            expect (gui->get_size (instance.plugin, &width, &height) && width > 0 && height > 0, "size");

            // Sizes are physical pixels: a host scale of 2 doubles them.
            std::uint32_t scaledWidth = 0, scaledHeight = 0;
            expect (gui->set_scale (instance.plugin, 2.0) && gui->get_size (instance.plugin, &scaledWidth, &scaledHeight)
                        && scaledWidth == 2 * width && scaledHeight == 2 * height, "scale 2");
            // Zero and NaN must be refused; scale 1 is then restored so later sizes match the
            // parent window made from width and height.
            expect (! gui->set_scale (instance.plugin, 0.0) && ! gui->set_scale (instance.plugin, std::nan ("")), "nonsense scale accepted");
            expect (gui->set_scale (instance.plugin, 1.0), "scale 1");

            if (isFixture)
            {
                expect (gui->set_size (instance.plugin, 400, 200) && gui->get_size (instance.plugin, &width, &height)
                            && width == 400 && height == 200, "set_size");
                // A size set by the host must not come back as a request_resize from the plug-in.
                expect (host.resizeRequests == 0, "the host's own resize echoed back as a request");
            }

            if (gui->can_resize (instance.plugin))
            {
                clapabi::clap_gui_resize_hints hints {};
                expect (gui->get_resize_hints (instance.plugin, &hints), "resize hints");
                // Far past any limit, so adjust_size must clamp to the largest size it allows.
                std::uint32_t w = 100000, h = 100000;
                expect (gui->adjust_size (instance.plugin, &w, &h) && w > 0 && h > 0, "adjust_size");

                if (isFixture)
                    expect (w == 1200 && h == 800, "adjust_size keeps the editor's limits");
                else
                {
                    // The product's window keeps 3:1 between 600 × 200 and 1800 × 600.
                    expect (hints.preserve_aspect_ratio && hints.aspect_ratio_width == 3 * hints.aspect_ratio_height, "3:1 aspect hint");
                    // The largest 3:1 size within 600 × 200 to 1800 × 600.
                    expect (w == 1800 && h == 600, "adjust_size of a huge size gives the largest 3:1 size");
                    std::uint32_t sw = 10, sh = 10;
                    expect (gui->adjust_size (instance.plugin, &sw, &sh) && sw == 600 && sh == 200, "adjust_size of a tiny size gives 600 × 200");
                    std::uint32_t mw = 1200, mh = 300;
                    // 1200 × 300 is 4:1, so the answer must be moved back to 3:1 with the width
                    // still in range.
                    expect (gui->adjust_size (instance.plugin, &mw, &mh) && mw == 3 * mh && mw >= 600 && mw <= 1800, "adjust_size keeps 3:1");
                }
            }

            const auto screen = DefaultScreen (display);
            // Black border and background, so anything the editor paints adds colours beyond the
            // single black.
            const auto parent = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, width, height, 0,
                                                     BlackPixel (display, screen), BlackPixel (display, screen));
            XMapWindow (display, parent);
            // The window must exist on the server before its id is handed to set_parent.
            XSync (display, False);

            clapabi::clap_window window {};
            window.api = clapabi::windowApiX11;
            window.x11 = parent;
            expect (gui->set_parent (instance.plugin, &window), "set_parent");
            expect (gui->show (instance.plugin), "show");

            // The editor paints through JUCE's queue: only the registered descriptors and timers
            // drive it. Pump until it has drawn something other than the black parent.
            std::size_t colours = 0;
            // At most 100 rounds of 0.05 s, about 5 s, ending early once three colours are seen.
            for (int i = 0; i < 100 && colours < 3; ++i)
            {
                host.pump (0.05);
                // Drains the event queue; XSync then waits until the server has handled every
                // request, so the read-back sees the latest drawing.
                while (XPending (display) > 0) { XEvent e; XNextEvent (display, &e); }
                XSync (display, False);
                colours = distinctColours (display, parent, std::min<unsigned> (width, (unsigned) DisplayWidth (display, screen)),
                                           std::min<unsigned> (height, (unsigned) DisplayHeight (display, screen)));
            }

            expect (colours >= 3, "the editor drew nothing in the host's window");
            // JUCE opens its X display connection with the first window: the host must be told.
            expect (host.fds.size() > fdsBeforeWindow, "the new X display descriptor never reached the host");

            // Some more main-loop time, so editor timers run a few times.
            host.pump (0.5);
            // The host counts registrations asking for anything but read; there must be none.
            expect (host.fdRegistrationsWithOtherThanRead == 0, "descriptor registered for more than reading");
            std::printf ("descriptors registered: %zu, colours seen: %zu\n", host.fds.size(), colours);

            if (! screenshotPath.empty())
            {
                const auto command = "import -window root '" + screenshotPath + "'";
                // The whole root window is captured; a nonzero status from the command counts as a
                // failure.
                expect (std::system (command.c_str()) == 0, "screenshot");
            }

            // The product's window resized by the host through the gui calls, painted, shot.
            if (! isFixture && gui->can_resize (instance.plugin))
            {
                // The smallest and the largest allowed sizes; the parent window is resized first,
                // then the editor through set_size.
                for (const auto& size : { std::pair<std::uint32_t, std::uint32_t> { 600, 200 }, { 1800, 600 } })
                {
                    XResizeWindow (display, parent, size.first, size.second);
                    std::uint32_t w = 0, h = 0;
                    expect (gui->set_size (instance.plugin, size.first, size.second) && gui->get_size (instance.plugin, &w, &h)
                                && w == size.first && h == size.second, "host-driven resize");
                    std::size_t seen = 0;
                    // At most 60 rounds of 0.05 s, about 3 s, for each size.
                    for (int i = 0; i < 60 && seen < 3; ++i)
                    {
                        host.pump (0.05);
                        while (XPending (display) > 0) { XEvent e; XNextEvent (display, &e); }
                        XSync (display, False);
                        // Only the part on the screen can be read back.
                        const auto visibleW = std::min<unsigned> (size.first, (unsigned) DisplayWidth (display, screen));
                        const auto visibleH = std::min<unsigned> (size.second, (unsigned) DisplayHeight (display, screen));
                        seen = distinctColours (display, parent, visibleW, visibleH);
                    }
                    // More main-loop time after the colours appear, so painting settles before the
                    // screenshot.
                    host.pump (0.3);
                    expect (seen >= 3, "the resized editor drew nothing");
                    if (! screenshotPath.empty())
                    {
                        auto shot = screenshotPath;
                        const auto dot = shot.rfind ('.');
                        // The width goes before the extension: "shot.png" at 600 becomes
                        // "shot-600.png"; a name without a dot gets it at the end.
                        shot.insert (dot == std::string::npos ? shot.size() : dot, "-" + std::to_string (size.first));
                        const auto command = "import -window root '" + shot + "'";
                        expect (std::system (command.c_str()) == 0, "screenshot after resize");
                    }
                }
                expect (host.resizeRequests == 0, "the host's own resizes echoed back as requests");
                // The size is remembered for the next window: leave the default behind.
                expect (gui->set_size (instance.plugin, 900, 300), "resize back to 900 × 300");
            }

            // The fixture's editor turns a knob by itself: the host must hear value and gesture.
            if (params != nullptr && isFixture)
            {
                // The editor's change must have made the plug-in ask the host to flush.
                expect (host.flushRequests > 0, "no flush requested for an editor change");
                OutputEvents out;
                // No input events are passed; the flush only collects what the plug-in has to
                // send.
                params->flush (instance.plugin, nullptr, &out.list);
                const auto gain = clapIdOf ("Gain");
                bool begin = false, value = false, end = false;
                for (const auto& e : out.events)
                {
                    begin = begin || (e.type == clapabi::eventParamGestureBegin && e.id == gain);
                    // Each flag can only be set after the one before it, so the three must arrive
                    // in order: gesture begin, a value of -6 within 1e-3, gesture end.
                    value = value || (e.type == clapabi::eventParamValue && e.id == gain && std::abs (e.value + 6.0) < 1.0e-3 && begin);
                    end = end || (e.type == clapabi::eventParamGestureEnd && e.id == gain && value);
                }
                expect (begin && value && end, "editor change not sent as gesture begin, value, gesture end");
            }

            // The editor is destroyed before its parent window, and XSync makes the server handle
            // both before the instance goes away.
            expect (gui->hide (instance.plugin), "hide");
            gui->destroy (instance.plugin);
            XDestroyWindow (display, parent);
            XSync (display, False);
        }
    }

    // The instance and host are gone at the end of the block above, so no instance is left when
    // the library closes; the display is closed last.
    library.close();
    XCloseDisplay (display);

    if (xErrors > 0)
        std::printf ("X errors seen (and survived): %d\n", xErrors);

    // Only failed checks decide the result; X errors seen are just printed.
    return failures == 0 ? 0 : 1;
}
