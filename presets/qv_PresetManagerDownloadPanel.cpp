/*
 * Drives a factory-content download from the message thread. start() creates the listener and a 10
 * ms timer, and poll() reads the listener's atomics. Once the transfer succeeds, poll() claims the
 * archive and hands it to a PresetJob that checks and unpacks it. finish() stops the timer, drops
 * both workers and reports through onFinished. checkArchive vets the zip's closing record, every
 * entry's name and declared size, and the declared total before reading any entry, then reads and
 * parses every preset. unpackArchive runs that check and then unpacks into the preset root.
 */
#include "presets/qv_PresetManagerDownloadPanel.h"

#include "plugin/Favourites.h"
#include "plugin/SafeXml.h"
#include "presets/BrowserPalette.h"
#include "presets/PresetArchive.h"
#include "presets/PresetNaming.h"
#include "presets/RetiredWorkers.h"

namespace
{
// The browser's palette under the names its painting uses.
const juce::Colour& darkColour = browserPalette::dark;
const juce::Colour& lightColour = browserPalette::light;
const juce::Colour& greyColour = browserPalette::grey;
const juce::Colour& blueColour = browserPalette::blue;
const juce::String factoryFolder ("Factory");
} // namespace

qv_PresetManagerDownloadPanel::qv_PresetManagerDownloadPanel() = default;

qv_PresetManagerDownloadPanel::~qv_PresetManagerDownloadPanel()
{
    // Stopped first, so no further poll touches the workers that are handed off below.
    stopTimer();
    // Both workers are told to stop here and cancelled and waited for elsewhere: a transfer's
    // cancel waits for the stream's lock and its read in progress up to a second, an unpacking
    // removes what it staged. Each worker removes the archive itself, so no file work happens
    // here either.
    if (listener != nullptr)
    {
        listener->stop();
        // The unique_ptr is moved into a shared_ptr, so ownership passes whole to RetiredWorkers
        // and listener is left null.
        RetiredWorkers::retire (std::shared_ptr<qv_PresetManagerDownloadListener> (std::move (listener)));
    }
    if (unpacking != nullptr)
    {
        unpacking->requestStop();
        RetiredWorkers::retire (std::shared_ptr<PresetJob> (std::move (unpacking)));
    }
}

bool qv_PresetManagerDownloadPanel::start (const Options& newOptions)
{
    // A second start while downloading or unpacking returns false and leaves the running options
    // and workers untouched.
    if (isRunning())
        return false;

    options = std::make_unique<Options> (newOptions);
    state = State::downloading;
    status = TRANS ("CONTACTING SERVER");
    progress = 0.0f;
    repaint();

    auto limits = options->limits;
    // The Options' own timeout overrides the one in limits: limits at 10000 ms and options at 3000
    // ms give the listener 3000 ms.
    limits.connectionTimeoutMs = options->connectionTimeoutMs;
    listener = std::make_unique<qv_PresetManagerDownloadListener> (options->address, options->archiveFile, limits);
    listener->start();
    startTimer (10);
    return true;
}

void qv_PresetManagerDownloadPanel::timerCallback()
{
    poll();
}

void qv_PresetManagerDownloadPanel::poll()
{
    if (state == State::downloading && listener != nullptr)
    {
        if (! listener->isFinished())
        {
            // The percentage is shown only when the server sent a length; otherwise only the bar
            // creeps forward.
            setProgress (TRANS ("Downloading"), listener->getProgress(), false, listener->isLengthKnown());
        }
        else if (listener->hasSucceeded())
        {
            // Passing done turns the download text into the unpacking label and empties the bar
            // for the second stage.
            setProgress (TRANS ("Downloading"), 0.0f, true);
            state = State::unpacking;
            // Claimed before the unpacking starts: until then the listener's worker removes the
            // file itself, which it would do once finish() resets the listener.
            listener->keepArchive();
            // Copied by value into the job, so the job reads neither options nor the panel, which
            // may be destroyed while it runs.
            const auto archive = options->archiveFile, root = options->presetRoot;
            unpacking = std::make_unique<PresetJob> (TRANS ("Unarchiving"), [archive, root] (PresetJob::Context& context)
                                                     {
                                                         const auto result = unpackArchive (archive, root, &context);
                                                         // Runs whether the check and unpacking succeeded or
                                                         // failed.
                                                         archive.deleteFile();  // a big file is freed here, off the message thread
                                                         return result;
                                                     });
            unpacking->start();
        }
        else
        {
            // A bad status code, the size cap, the deadline or a body that is not a zip all end
            // here alike; the listener removes the file itself.
            finish (false);
        }
    }
    else if (state == State::unpacking && unpacking != nullptr)
    {
        // takeFinished is checked before progress, so once the job ends no last progress step is
        // painted before finish.
        if (unpacking->takeFinished())
            finish (unpacking->getResult().wasOk());
        else if (! juce::approximatelyEqual (unpacking->getProgress(), progress))
            setProgress (TRANS ("Unarchiving"), unpacking->getProgress(), false);
    }
}

void qv_PresetManagerDownloadPanel::finish (bool succeeded)
{
    stopTimer();
    // The archive is gone already: the transfer removes it when it fails, the unpacking when it ends.
    listener.reset();
    unpacking.reset();

    // The state is set and painted before onFinished, so a handler that removes the panel sees the
    // final state.
    state = succeeded ? State::succeeded : State::failed;
    // On success the status keeps whatever the last progress step wrote.
    if (! succeeded)
        status = TRANS ("Download failed");
    repaint();

    if (onFinished)
        onFinished (succeeded);
}

void qv_PresetManagerDownloadPanel::setProgress (const juce::String& text, float value, bool done, bool lengthKnown)
{
    status = text;
    // Clamped to 0..1, so the filled line never runs past its 30-unit track.
    progress = juce::jlimit (0.0f, 1.0f, value);

    // Only the download text is rewritten: a value of 0.427 with a known length shows "Downloading
    // 43%".
    if (status == TRANS ("Downloading"))
    {
        if (done)
            status = TRANS ("Unarchiving");
        else if (lengthKnown)
            status += "  " + juce::String (juce::roundToInt (progress * 100.0f)) + "%";
    }
    repaint();
}

void qv_PresetManagerDownloadPanel::paint (juce::Graphics& g)
{
    // Everything is laid out in multiples of unit: at the default 9 the track runs from 45 to 315
    // px, and a progress of 0.5 fills it to 180 px.
    const auto u = unit;
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setColour (darkColour);
    // jmax keeps the rectangle from getting a negative size when the panel is smaller than 0.4
    // units.
    g.fillRoundedRectangle (0.2f * u, 0.2f * u, juce::jmax (0.0f, w - 0.4f * u), juce::jmax (0.0f, h - 0.4f * u), 1.25f * u);

    g.setColour (lightColour);
    g.setFont (juce::Font (1.5f * u));
    // The (int) cast puts the text's top on a whole pixel.
    g.drawText (TRANS ("Downloading Factory Presets"), juce::Rectangle<float> (0.0f, (float) (int) (2.0f * u), w, h),
                juce::Justification::centredTop, true);

    g.setColour (greyColour);
    g.setFont (juce::Font (1.25f * u));
    g.drawText (status, juce::Rectangle<float> (0.0f, (float) (int) (6.0f * u), w, h), juce::Justification::centredTop, true);

    g.setColour (blueColour.withAlpha ((juce::uint8) 0x40));
    g.drawLine (5.0f * u, 10.0f * u, 35.0f * u, 10.0f * u, 0.2f * u);
    g.setColour (blueColour);
    g.drawLine (5.0f * u, 10.0f * u, 5.0f * u + 30.0f * u * progress, 10.0f * u, 0.2f * u);
}

//==============================================================================
juce::Result qv_PresetManagerDownloadPanel::checkArchive (const juce::File& archive, PresetJob::Context* context)
{
    // Without a context the check never stops early.
    const auto stopped = [context] { return context != nullptr && context->shouldStop(); };

    // The closing record first (JUCE's reader takes a file without one as one whose entry list
    // is the whole file), then every name, count and size, and only then the entries' bytes.
    if (const auto directory = PresetArchive::checkDirectory (archive); directory.failed())
        return directory;

    juce::ZipFile zip (archive);
    const int numEntries = zip.getNumEntries();
    juce::int64 declared = 0;
    int presets = 0;

    for (int i = 0; i < numEntries; ++i)
    {
        if (stopped())
            return juce::Result::fail ("Stopped.");
        const auto* entry = zip.getEntry (i);
        const auto& name = entry->filename;
        if (entry->isSymbolicLink)
            return juce::Result::fail ("The archive holds a link: " + name);
        // A backslash would separate folders on other systems.
        if (name.containsChar ('\\'))
            return juce::Result::fail ("The archive holds an unusable name: " + name);

        // A name ending in "/" is a folder; that slash is dropped before splitting, so
        // "Factory/Bass/" gives the parts Factory and Bass.
        const bool isFolder = name.endsWithChar ('/');
        const auto parts = juce::StringArray::fromTokens (isFolder ? name.dropLastCharacters (1) : name, "/", "");
        // "Factory/a.qvpreset" and the folder "Factory/" pass; a file named "Factory" or
        // "Other/a.qvpreset" fails.
        if (parts.isEmpty() || parts[0] != factoryFolder || (! isFolder && parts.size() < 2))
            return juce::Result::fail ("The archive holds an entry outside the factory folder: " + name);
        // An empty part catches doubled slashes such as "Factory//a"; a leading dot catches "."
        // and "..".
        for (const auto& part : parts)
            if (part.isEmpty() || part.startsWithChar ('.'))
                return juce::Result::fail ("The archive holds an unusable name: " + name);
        if (isFolder)
            continue;

        if (! name.endsWithIgnoreCase (PresetNaming::presetExtension))
            return juce::Result::fail ("The archive holds a file that is not a preset: " + name);
        // Each declared size must fit what SafeXml parses, and the running total is checked after
        // each add, so the first entry that takes it past the allowance ends the check.
        if (entry->uncompressedSize < 0 || entry->uncompressedSize > (juce::int64) SafeXml::maximumTextBytes)
            return juce::Result::fail ("The archive holds an oversized preset: " + name);
        declared += entry->uncompressedSize;
        if (declared > PresetArchive::factoryUnpackedBytes)
            return juce::Result::fail ("The archive unpacks to more than the factory content may.");
        ++presets;
    }
    // Folders alone do not count as content.
    if (presets == 0)
        return juce::Result::fail ("The archive holds no preset");

    // Every preset must read back whole and parse: a preset the browser could not load is
    // not factory content, and this is where a damaged entry shows.
    juce::int64 read = 0;
    for (int i = 0; i < numEntries; ++i)
    {
        if (stopped())
            return juce::Result::fail ("Stopped.");
        const auto* entry = zip.getEntry (i);
        if (entry->filename.endsWithChar ('/'))
            continue;

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        juce::MemoryBlock data;
        if (in == nullptr)
            return juce::Result::fail ("The archive's entry cannot be read: " + entry->filename);
        // Reads at most one byte past the cap, so an entry longer than its declared size shows up
        // as a mismatch without being read whole.
        in->readIntoMemoryBlock (data, (ssize_t) SafeXml::maximumTextBytes + 1);
        if ((juce::int64) data.getSize() != entry->uncompressedSize || SafeXml::parseUtf8 (data.getData(), data.getSize()) == nullptr)
            return juce::Result::fail ("The archive's entry is damaged: " + entry->filename);

        read += entry->uncompressedSize;
        if (context != nullptr)
            context->setProgress (0.5 * (double) read / (double) juce::jmax ((juce::int64) 1, declared));
    }
    return juce::Result::ok();
}

juce::Result qv_PresetManagerDownloadPanel::unpackArchive (const juce::File& archive, const juce::File& presetRoot,
                                                           PresetJob::Context* context)
{
    if (const auto checked = checkArchive (archive, context); checked.failed())
        return checked;

    // The second half of the bar: the unpacking reports 0..1 into 0.5..1.
    struct Half : PresetJob::Context
    {
        explicit Half (PresetJob::Context* o) : outer (o) {}
        // Maps the unpacking's fraction into the second half: 0.4 reports 0.7.
        void setProgress (double f) override { if (outer != nullptr) outer->setProgress (0.5 + 0.5 * f); }
        bool shouldStop() const override { return outer != nullptr && outer->shouldStop(); }
        PresetJob::Context* outer;
    } half (context);

    PresetArchive::UnpackOptions unpackOptions;
    unpackOptions.requiredTopFolder = factoryFolder;
    unpackOptions.protectedNames = { Favourites::fileName, "preset_info.xml" };
    // Per the header, an existing file of the same name is left untouched, so a repeated download
    // replaces nothing already in the library.
    unpackOptions.collision = PresetArchive::Collision::skipExisting;
    unpackOptions.maximumUnpackedBytes = PresetArchive::factoryUnpackedBytes;
    return PresetArchive::unpack (archive, presetRoot, presetRoot, unpackOptions, &half);
}
