#include "presets/qv_PresetManagerDownloadPanel.h"

#include "plugin/Favourites.h"
#include "plugin/SafeXml.h"
#include "presets/BrowserPalette.h"
#include "presets/PresetArchive.h"
#include "presets/PresetNaming.h"

namespace
{
// The browser's palette under the names its painting uses.
const juce::Colour& darkColour = browserPalette::dark;
const juce::Colour& lightColour = browserPalette::light;
const juce::Colour& greyColour = browserPalette::grey;
const juce::Colour& blueColour = browserPalette::blue;
const juce::String factoryFolder ("Factory");
// The factory package is a few hundred megabytes, far above what a user's archive may hold.
constexpr juce::int64 factoryUnpackedBytes = (juce::int64) 1024 * 1024 * 1024;
} // namespace

qv_PresetManagerDownloadPanel::qv_PresetManagerDownloadPanel() = default;

qv_PresetManagerDownloadPanel::~qv_PresetManagerDownloadPanel()
{
    stopTimer();
    const bool wasRunning = isRunning();
    listener.reset(); // cancels the transfer and waits for the worker
    if (wasRunning && options != nullptr)
        options->archiveFile.deleteFile();
}

bool qv_PresetManagerDownloadPanel::start (const Options& newOptions)
{
    if (isRunning())
        return false;

    options = std::make_unique<Options> (newOptions);
    state = State::downloading;
    status = TRANS ("CONTACTING SERVER");
    progress = 0.0f;
    repaint();

    listener = std::make_unique<qv_PresetManagerDownloadListener> (options->address, options->archiveFile, options->connectionTimeoutMs);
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
            setProgress (TRANS ("Downloading"), listener->getProgress(), false, listener->isLengthKnown());
        }
        else if (listener->hasSucceeded())
        {
            // Unpacking waits for the next step, so "Unarchiving" can be drawn first.
            setProgress (TRANS ("Downloading"), 1.0f, true);
            state = State::unpacking;
        }
        else
        {
            finish (false);
        }
    }
    else if (state == State::unpacking)
    {
        finish (unpackArchive (options->archiveFile, options->presetRoot).wasOk());
    }
}

void qv_PresetManagerDownloadPanel::finish (bool succeeded)
{
    stopTimer();
    listener.reset();
    options->archiveFile.deleteFile();

    state = succeeded ? State::succeeded : State::failed;
    if (! succeeded)
        status = TRANS ("Download failed");
    repaint();

    if (onFinished)
        onFinished (succeeded);
}

void qv_PresetManagerDownloadPanel::setProgress (const juce::String& text, float value, bool done, bool lengthKnown)
{
    status = text;
    progress = juce::jlimit (0.0f, 1.0f, value);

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
    const auto u = unit;
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setColour (darkColour);
    g.fillRoundedRectangle (0.2f * u, 0.2f * u, juce::jmax (0.0f, w - 0.4f * u), juce::jmax (0.0f, h - 0.4f * u), 1.25f * u);

    g.setColour (lightColour);
    g.setFont (juce::Font (1.5f * u));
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
juce::Result qv_PresetManagerDownloadPanel::checkArchive (const juce::File& archive)
{
    juce::ZipFile zip (archive);
    int presets = 0;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        const auto& name = entry->filename;
        if (entry->isSymbolicLink)
            return juce::Result::fail ("The archive holds a link: " + name);
        // A backslash would separate folders on other systems.
        if (name.containsChar ('\\'))
            return juce::Result::fail ("The archive holds an unusable name: " + name);

        const bool isFolder = name.endsWithChar ('/');
        const auto parts = juce::StringArray::fromTokens (isFolder ? name.dropLastCharacters (1) : name, "/", "");
        if (parts.isEmpty() || parts[0] != factoryFolder || (! isFolder && parts.size() < 2))
            return juce::Result::fail ("The archive holds an entry outside the factory folder: " + name);
        for (const auto& part : parts)
            if (part.isEmpty() || part.startsWithChar ('.'))
                return juce::Result::fail ("The archive holds an unusable name: " + name);
        if (isFolder)
            continue;

        if (! name.endsWithIgnoreCase (PresetNaming::presetExtension))
            return juce::Result::fail ("The archive holds a file that is not a preset: " + name);

        // Every preset must read back whole and parse: a preset the browser could not load is
        // not factory content, and this is where a damaged entry shows.
        if (entry->uncompressedSize > (juce::int64) SafeXml::maximumTextBytes)
            return juce::Result::fail ("The archive holds an oversized preset: " + name);
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        juce::MemoryBlock data;
        if (in == nullptr)
            return juce::Result::fail ("The archive's entry cannot be read: " + name);
        in->readIntoMemoryBlock (data, (ssize_t) SafeXml::maximumTextBytes + 1);
        if ((juce::int64) data.getSize() != entry->uncompressedSize || SafeXml::parseUtf8 (data.getData(), data.getSize()) == nullptr)
            return juce::Result::fail ("The archive's entry is damaged: " + name);
        ++presets;
    }

    if (presets == 0)
        return juce::Result::fail ("The archive holds no preset");
    return juce::Result::ok();
}

juce::Result qv_PresetManagerDownloadPanel::unpackArchive (const juce::File& archive, const juce::File& presetRoot)
{
    if (const auto checked = checkArchive (archive); checked.failed())
        return checked;

    PresetArchive::UnpackOptions unpackOptions;
    unpackOptions.requiredTopFolder = factoryFolder;
    unpackOptions.protectedNames = { Favourites::fileName, "preset_info.xml" };
    unpackOptions.collision = PresetArchive::Collision::skipExisting;
    unpackOptions.maximumUnpackedBytes = factoryUnpackedBytes;
    return PresetArchive::unpack (archive, presetRoot, presetRoot, unpackOptions);
}
