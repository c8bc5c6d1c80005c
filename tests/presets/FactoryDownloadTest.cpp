// The factory-content download against a small HTTP server the test starts on 127.0.0.1: the
// transfer, the check of the archive and its unpacking beside the user's presets.
#include "presets/FakeProcessor.h"
#include "presets/TestHttpServer.h"

#include "presets/qv_PresetManagerDownloadPanel.h"

#include <cstdlib>

namespace
{
// JUCE's own HTTP sends every request to $http_proxy when it is set; these requests are local.
struct NoProxy
{
    NoProxy()
    {
        if (const char* v = std::getenv ("http_proxy"))
        {
            had = true;
            old = v;
        }
        unsetenv ("http_proxy");
    }
    ~NoProxy()
    {
        if (had)
            setenv ("http_proxy", old.toRawUTF8(), 1);
    }
    bool had = false;
    juce::String old;
};

juce::MemoryBlock zipOf (const std::vector<std::pair<juce::String, juce::String>>& entries, int compression = 0)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, text] : entries)
        builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), compression, name, juce::Time::getCurrentTime());
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

// A preset file's text; padding makes it long enough to arrive in many reads.
juce::String presetText (const juce::String& name, int padding = 0)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VellomarSettings PresetName=\"" + name + "\" Drive=\"0.5\" Note=\""
           + juce::String::repeatedString ("x", padding) + "\"/>\r\n";
}

TestHttpServer::Response ok (juce::MemoryBlock body)
{
    TestHttpServer::Response r;
    r.body = std::move (body);
    return r;
}

struct FactoryDownloadTest : ::testing::Test
{
    FactoryDownloadTest()
    {
        archive = folder.root.getSiblingFile (folder.root.getFileName() + "-fact.zip");
        folder.preset ("User/Mine.qvpreset", "Mine");
        folder.text ("favorites.xml", "<Favorites version=\"1.0\"/>");
    }
    ~FactoryDownloadTest() override { archive.deleteFile(); }

    qv_PresetManagerDownloadPanel::Options options (const juce::URL& url) const
    {
        return { url, folder.root, archive, 3000 };
    }

    // Steps the panel as its timer would, for at most a few seconds; records every progress.
    void runToEnd (qv_PresetManagerDownloadPanel& panel)
    {
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (panel.isRunning() && juce::Time::getMillisecondCounter() < end)
        {
            panel.poll();
            progressSeen.add (panel.getProgress());
            statusSeen.addIfNotAlreadyThere (panel.getStatus().upToFirstOccurrenceOf ("  ", false, false));
            juce::Thread::sleep (2);
        }
        ASSERT_FALSE (panel.isRunning());
    }

    // The download of one response: whether onFinished reported success.
    bool download (TestHttpServer::Response response)
    {
        TestHttpServer server ({ std::move (response) });
        EXPECT_TRUE (server.isListening());
        qv_PresetManagerDownloadPanel panel;
        int calls = 0;
        bool result = false;
        panel.onFinished = [&] (bool succeeded) { ++calls; result = succeeded; };
        EXPECT_TRUE (panel.start (options (server.url())));
        runToEnd (panel);
        EXPECT_EQ (calls, 1);
        EXPECT_FALSE (archive.exists()) << "the downloaded archive is removed";
        if (! result)
        {
            EXPECT_EQ (panel.getStatus(), "Download failed");
        }
        return result;
    }

    void expectLibraryUntouched() const
    {
        EXPECT_FALSE (folder.root.getChildFile ("Factory").exists());
        EXPECT_EQ (folder.root.getChildFile ("favorites.xml").loadFileAsString(), "<Favorites version=\"1.0\"/>");
        EXPECT_TRUE (folder.root.getChildFile ("User/Mine.qvpreset").existsAsFile());
    }

    NoProxy noProxy;
    TempFolder folder;
    juce::File archive;
    juce::Array<float> progressSeen;
    juce::StringArray statusSeen;
};
} // namespace

TEST_F (FactoryDownloadTest, aGoodArchiveIsUnpackedWithoutReplacingExistingPresets)
{
    folder.text ("Factory/00 - Existing.qvpreset", "mine");
    const auto body = zipOf ({ { "Factory/", {} }, { "Factory/00 - Existing.qvpreset", presetText ("theirs") },
                               { "Factory/01 - New.qvpreset", presetText ("01 - New") },
                               { "Factory/Sub/02 - Deep.qvpreset", presetText ("02 - Deep") } }, 9);
    EXPECT_TRUE (download (ok (body)));
    EXPECT_EQ (folder.root.getChildFile ("Factory/00 - Existing.qvpreset").loadFileAsString(), "mine");
    EXPECT_TRUE (folder.root.getChildFile ("Factory/01 - New.qvpreset").existsAsFile());
    EXPECT_TRUE (folder.root.getChildFile ("Factory/Sub/02 - Deep.qvpreset").existsAsFile());
    EXPECT_TRUE (statusSeen.contains ("Unarchiving"));
    for (auto p : progressSeen)
        EXPECT_TRUE (p >= 0.0f && p <= 1.0f);
}

TEST_F (FactoryDownloadTest, withoutALengthTheProgressStaysWithinTheBar)
{
    auto response = ok (zipOf ({ { "Factory/01 - New.qvpreset", presetText ("01 - New", 240000) } }));
    response.sendLength = false;
    EXPECT_TRUE (download (std::move (response)));
    EXPECT_TRUE (folder.root.getChildFile ("Factory/01 - New.qvpreset").existsAsFile());
    for (auto p : progressSeen)
        EXPECT_TRUE (p >= 0.0f && p <= 1.0f) << p;
}

TEST_F (FactoryDownloadTest, failuresLeaveTheLibraryAsItWas)
{
    const auto good = zipOf ({ { "Factory/01 - New.qvpreset", presetText ("01 - New") } });

    auto notFound = ok (good);
    notFound.status = 404;
    auto truncated = ok (zipOf ({ { "Factory/01 - New.qvpreset", presetText ("01 - New", 20000) } }));
    truncated.bytesToSend = (juce::int64) truncated.body.getSize() / 2;

    // Three presets, the third one's bytes damaged.
    auto damaged = zipOf ({ { "Factory/a.qvpreset", presetText ("a") }, { "Factory/b.qvpreset", presetText ("b") },
                            { "Factory/c.qvpreset", presetText ("c") } });
    {
        auto* bytes = static_cast<char*> (damaged.getData());
        const std::string data (bytes, damaged.getSize());
        const auto at = data.find ("PresetName=\"c\"");
        ASSERT_NE (at, std::string::npos);
        bytes[at] = '<';
        bytes[at + 1] = '<';
    }

    const juce::MemoryBlock bodies[] = {
        good,
        zipOf ({ { "favorites.xml", "<Favorites/>" }, { "Factory/01 - New.qvpreset", presetText ("01 - New") } }),
        zipOf ({ { "Factory/01 - New.qvpreset", presetText ("01 - New") }, { "Factory/../User/Mine.qvpreset", presetText ("x") } }),
        zipOf ({ { "Factory/readme.txt", "hello" } }),
        zipOf ({ { "Factory/notxml.qvpreset", "not xml at all" } }),
        zipOf ({ { "Factory/", {} } }),
        damaged,
        juce::MemoryBlock ("not a zip", 9),
    };
    const char* names[] = { "404", "favourites", "climbs out", "not a preset", "not XML", "no preset", "damaged entry", "not a zip" };

    for (size_t i = 0; i < std::size (bodies); ++i)
    {
        SCOPED_TRACE (names[i]);
        auto response = i == 0 ? notFound : ok (bodies[i]);
        EXPECT_FALSE (download (std::move (response)));
        expectLibraryUntouched();
    }

    SCOPED_TRACE ("truncated");
    EXPECT_FALSE (download (std::move (truncated)));
    expectLibraryUntouched();
}

TEST_F (FactoryDownloadTest, anArchiveWithALinkIsRefused)
{
    TempFolder source;
    const auto target = source.text ("target.txt", "secret");
    const auto link = source.root.getChildFile ("link.qvpreset");
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    juce::ZipFile::Builder builder;
    builder.addFile (link, 0, "Factory/link.qvpreset");
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    {
        // The archive really holds a link entry.
        juce::ZipFile zip (new juce::MemoryInputStream (out.getMemoryBlock(), true), true);
        ASSERT_EQ (zip.getNumEntries(), 1);
        ASSERT_TRUE (zip.getEntry (0)->isSymbolicLink);
    }
    EXPECT_FALSE (download (ok (out.getMemoryBlock())));
    expectLibraryUntouched();
}

TEST_F (FactoryDownloadTest, noServerIsAFailureThatCanBeRetried)
{
    qv_PresetManagerDownloadPanel panel;
    ASSERT_TRUE (panel.start (options (juce::URL ("http://127.0.0.1:" + juce::String (TestHttpServer::closedPort()) + "/fact.zip"))));
    runToEnd (panel);
    EXPECT_EQ (panel.getState(), qv_PresetManagerDownloadPanel::State::failed);
    EXPECT_EQ (panel.getStatus(), "Download failed");
    expectLibraryUntouched();

    // No address at all (this product sets none) fails the same way.
    ASSERT_TRUE (panel.start (options (juce::URL())));
    runToEnd (panel);
    EXPECT_EQ (panel.getState(), qv_PresetManagerDownloadPanel::State::failed);
    expectLibraryUntouched();

    TestHttpServer server ({ ok (zipOf ({ { "Factory/01 - New.qvpreset", presetText ("01 - New") } })) });
    ASSERT_TRUE (panel.start (options (server.url())));
    runToEnd (panel);
    EXPECT_EQ (panel.getState(), qv_PresetManagerDownloadPanel::State::succeeded);
}

TEST_F (FactoryDownloadTest, aSecondStartWhileRunningIsIgnored)
{
    auto response = ok (zipOf ({ { "Factory/01 - New.qvpreset", presetText ("01 - New", 20000) } }));
    response.stallAfter = 100;
    TestHttpServer server ({ response, response });
    qv_PresetManagerDownloadPanel panel;
    ASSERT_TRUE (panel.start (options (server.url())));
    EXPECT_FALSE (panel.start (options (server.url())));
    server.release();
    runToEnd (panel);
    EXPECT_EQ (panel.getState(), qv_PresetManagerDownloadPanel::State::succeeded);
    EXPECT_EQ (server.requestsServed(), 1);
}

TEST_F (FactoryDownloadTest, destroyingThePanelMidTransferStopsTheWorker)
{
    auto response = ok (zipOf ({ { "Factory/01 - New.qvpreset", presetText ("01 - New", 200000) } }));
    response.stallAfter = 50000;
    TestHttpServer server ({ response });
    {
        auto panel = std::make_unique<qv_PresetManagerDownloadPanel>();
        ASSERT_TRUE (panel->start (options (server.url())));
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (panel->getProgress() <= 0.0f && juce::Time::getMillisecondCounter() < end)
        {
            panel->poll();
            juce::Thread::sleep (2);
        }
        EXPECT_GT (panel->getProgress(), 0.0f);
        EXPECT_TRUE (panel->isRunning());
        panel.reset();
    }
    EXPECT_FALSE (archive.exists());
    expectLibraryUntouched();
}

TEST (FactoryDownloadPanelTest, progressTexts)
{
    qv_PresetManagerDownloadPanel panel;
    panel.setProgress ("Downloading", 0.42f, false);
    EXPECT_EQ (panel.getStatus(), "Downloading  42%");
    EXPECT_FLOAT_EQ (panel.getProgress(), 0.42f);
    panel.setProgress ("Downloading", 1.0f, true);
    EXPECT_EQ (panel.getStatus(), "Unarchiving");
    panel.setProgress ("Downloading", 3.0f, false, false);
    EXPECT_EQ (panel.getStatus(), "Downloading");
    EXPECT_FLOAT_EQ (panel.getProgress(), 1.0f);
}
