// The level display in the editor, fed by the processor's own analyser: empty before any audio,
// falling to empty when the audio stops (no more analyser frames), moving again when it returns.
#include "common/PictureFile.h"
#include "EditorWindowFixture.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
struct LevelDisplayIdleTest : EditorWindowFixture
{
    // One editor tick's worth of audio (33 ms at 44.1 kHz): a loud chord, or nothing at all
    // (the host stopped calling the processor).
    void playTick()
    {
        juce::AudioBuffer<float> buffer (2, 1455);
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++sample)
        {
            const double t = (double) sample / 44100.0;
            const auto x = (float) (0.3 * (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                           + std::sin (2.0 * juce::MathConstants<double>::pi * 1870.0 * t)));
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    float loudestLevel() const
    {
        float loudest = 0.0f;
        for (const auto& row : editor->getLevelDisplay()->getHistory())
            for (float level : row)
                loudest = juce::jmax (loudest, level);
        return loudest;
    }

    juce::int64 sample = 0;
};
} // namespace

TEST_F (LevelDisplayIdleTest, startsEmptyFallsToEmptyWhenFramesStopAndMovesWhenAudioReturns)
{
    processor->prepareToPlay (44100.0, 1455);
    auto& e = openEditor();

    // Opened before playback: no analyser frame has ever arrived.
    for (int tick = 0; tick < 30; ++tick)
        e.timerCallback();
    EXPECT_EQ (loudestLevel(), 0.0f) << "the field lights up with no audio";
    savePicture (e.createComponentSnapshot (e.getLocalBounds()), "level-display-900-before-playback.png");

    // Playing: the first frames show the chord, with the top band (far above both tones)
    // dark, not a full field settling down over half a second.
    for (int tick = 0; tick < 4; ++tick)
    {
        playTick();
        e.timerCallback();
    }
    EXPECT_LT (e.getLevelDisplay()->getLevels()[23], 0.05f);
    for (int tick = 0; tick < 26; ++tick)
    {
        playTick();
        e.timerCallback();
    }
    EXPECT_GT (loudestLevel(), 0.5f);
    savePicture (e.createComponentSnapshot (e.getLocalBounds()), "level-display-900-playing.png");

    // Stopped: the last frame stays in the analyser, but the display falls to empty within a
    // second (30 ticks).
    for (int tick = 0; tick < 30; ++tick)
        e.timerCallback();
    EXPECT_LT (loudestLevel(), 0.01f) << "the field freezes on the last frame";
    savePicture (e.createComponentSnapshot (e.getLocalBounds()), "level-display-900-stopped.png");

    // Audio returns: the field moves again.
    for (int tick = 0; tick < 10; ++tick)
    {
        playTick();
        e.timerCallback();
    }
    EXPECT_GT (loudestLevel(), 0.5f);

    // The same at another size.
    e.setSize (1800, 600);
    for (int tick = 0; tick < 30; ++tick)
        e.timerCallback();
    EXPECT_LT (loudestLevel(), 0.01f);
    savePicture (e.createComponentSnapshot (e.getLocalBounds()), "level-display-1800-stopped.png");
}

TEST_F (LevelDisplayIdleTest, aFewTicksWithoutAFrameDoNotEmptyAPlayingField)
{
    // At 44.1 kHz a frame arrives every 46 ms, so some ticks see no new one; the field must not
    // dip between them.
    processor->prepareToPlay (44100.0, 1455);
    auto& e = openEditor();
    for (int tick = 0; tick < 30; ++tick)
    {
        playTick();
        e.timerCallback();
    }
    const auto& levels = e.getLevelDisplay()->getLevels();
    const auto loudest = (size_t) std::distance (levels.begin(), std::max_element (levels.begin(), levels.end()));
    const float playing = levels[loudest];
    ASSERT_GT (playing, 0.5f);
    for (int tick = 0; tick < 3; ++tick)
        e.timerCallback();
    EXPECT_NEAR (levels[loudest], playing, 0.02f);
}
