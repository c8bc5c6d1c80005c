// The factory-content download against a small HTTP server the test starts on 127.0.0.1: the
// transfer, the check of the archive and its unpacking beside the user's presets.
#include "presets/FakeProcessor.h"
#include "presets/ResidentMemoryWatch.h"
#include "presets/TestHttpServer.h"
#include "presets/ZipWriter.h"

#include "presets/PresetArchive.h"
#include "presets/RetiredWorkers.h"
#include "presets/qv_PresetManagerDownloadPanel.h"

#include <cstdlib>

namespace
{
// libcurl sends requests to the proxy the environment names; these requests are local.
struct NoProxy
{
    static constexpr const char* names[] = { "http_proxy", "https_proxy", "all_proxy", "ALL_PROXY", "HTTPS_PROXY" };

    NoProxy()
    {
        for (size_t i = 0; i < std::size (names); ++i)
        {
            if (const char* v = std::getenv (names[i]))
            {
                had[i] = true;
                old[i] = v;
            }
            unsetenv (names[i]);
        }
    }
    ~NoProxy()
    {
        for (size_t i = 0; i < std::size (names); ++i)
            if (had[i])
                setenv (names[i], old[i].toRawUTF8(), 1);
    }
    bool had[std::size (names)] {};
    juce::String old[std::size (names)];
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

// A body that begins as a zip archive does, then goes on as zeros, generated as it is sent.
TestHttpServer::Response zerosAfterAZipSignature (juce::int64 zeros)
{
    auto r = ok (juce::MemoryBlock ("PK\x03\x04", 4));
    r.zeroBytes = zeros;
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
        qv_PresetManagerDownloadPanel::Options o { url, folder.root, archive, connectionTimeoutMs, {} };
        o.limits = limits;
        return o;
    }

    // Steps the panel as its timer would, for at most a few seconds; records every progress and
    // the longest step, which is all the message thread spends on the download.
    void runToEnd (qv_PresetManagerDownloadPanel& panel, std::function<void()> eachStep = {})
    {
        const auto end = juce::Time::getMillisecondCounter() + 10000 * ResidentMemoryWatch::slowdown;
        while (panel.isRunning() && juce::Time::getMillisecondCounter() < end)
        {
            const auto before = juce::Time::getMillisecondCounterHiRes();
            panel.poll();
            longestPollMs = juce::jmax (longestPollMs, juce::Time::getMillisecondCounterHiRes() - before);
            progressSeen.add (panel.getProgress());
            statusSeen.addIfNotAlreadyThere (panel.getStatus().upToFirstOccurrenceOf ("  ", false, false));
            if (eachStep)
                eachStep();
            juce::Thread::sleep (2);
        }
        ASSERT_FALSE (panel.isRunning());
        EXPECT_LT (longestPollMs, 100.0 * ResidentMemoryWatch::slowdown) << "a step blocked the message thread";
    }

    // The download of one response: whether onFinished reported success.
    bool download (TestHttpServer::Response response)
    {
        TestHttpServer server ({ std::move (response) });
        return download (server, server.url());
    }

    bool download (TestHttpServer& server, const juce::URL& url, std::function<void()> eachStep = {})
    {
        EXPECT_TRUE (server.isListening());
        qv_PresetManagerDownloadPanel panel;
        int calls = 0;
        bool result = false;
        panel.onFinished = [&] (bool succeeded) { ++calls; result = succeeded; };
        EXPECT_TRUE (panel.start (options (url)));
        runToEnd (panel, std::move (eachStep));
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
    qv_PresetManagerDownloadListener::Limits limits;
    int connectionTimeoutMs = 3000;
    juce::Array<float> progressSeen;
    juce::StringArray statusSeen;
    double longestPollMs = 0.0;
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
    // The workers end off the message thread, and remove the archive as they go.
    ASSERT_TRUE (RetiredWorkers::waitUntilIdle (5000));
    EXPECT_FALSE (archive.exists());
    expectLibraryUntouched();
}

TEST_F (FactoryDownloadTest, aWholeArchiveNobodyTookIsRemovedByTheTransfersWorker)
{
    TestHttpServer server ({ ok (zipOf ({ { "Factory/01 - New.qvpreset", presetText ("01 - New") } })),
                             ok (zipOf ({ { "Factory/01 - New.qvpreset", presetText ("01 - New") } })) });
    auto waitForEnd = [] (qv_PresetManagerDownloadListener& listener)
    {
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (! listener.isFinished() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (2);
        return listener.isFinished() && listener.hasSucceeded();
    };

    // Dropped before anyone took it (the browser closed between the end and the next poll):
    // gone once the object is, and not by the one who dropped it.
    {
        auto listener = std::make_unique<qv_PresetManagerDownloadListener> (server.url(), archive, qv_PresetManagerDownloadListener::Limits {});
        listener->start();
        ASSERT_TRUE (waitForEnd (*listener));
        EXPECT_TRUE (archive.existsAsFile());
        listener.reset();
        EXPECT_FALSE (archive.exists());
    }

    // Taken: the file stays for its new owner.
    {
        auto listener = std::make_unique<qv_PresetManagerDownloadListener> (server.url(), archive, qv_PresetManagerDownloadListener::Limits {});
        listener->start();
        ASSERT_TRUE (waitForEnd (*listener));
        listener->keepArchive();
        listener.reset();
        EXPECT_TRUE (archive.existsAsFile());
    }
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

//==============================================================================
// A hostile or broken server: every case ends in a bounded time and memory, with nothing kept.
TEST_F (FactoryDownloadTest, aBodyPastTheCapStopsWhereTheCapIs)
{
    limits.maximumBytes = 8 * 1024 * 1024;
    for (const bool withLength : { false, true })
    {
        SCOPED_TRACE (withLength ? "with a length" : "without a length");
        auto zeros = zerosAfterAZipSignature ((juce::int64) 3 << 30);
        zeros.sendLength = withLength;
        TestHttpServer server ({ zeros });
        ResidentMemoryWatch memory;
        EXPECT_FALSE (download (server, server.url()));
        expectLibraryUntouched();
        // What the socket buffers hold past the cap, at most.
        EXPECT_LT (server.bodyBytesSent(), limits.maximumBytes + 16 * 1024 * 1024);
        if (ResidentMemoryWatch::meaningful)
        {
            EXPECT_LT (memory.peakGrowth(), 32 * 1024 * 1024);
        }
    }
}

TEST_F (FactoryDownloadTest, aBodyThatDoesNotBeginAsAnArchiveIsRefusedAtOnce)
{
    // Under the default cap, with no length to refuse: the first bytes decide, not the
    // gigabyte after them.
    TestHttpServer::Response zeros;
    zeros.zeroBytes = (juce::int64) 3 << 30;
    zeros.sendLength = false;
    TestHttpServer server ({ zeros });
    EXPECT_FALSE (download (server, server.url()));
    expectLibraryUntouched();
    EXPECT_LT (server.bodyBytesSent(), 16 * 1024 * 1024);
}

TEST_F (FactoryDownloadTest, junkBelowTheCapIsRefusedWithoutBeingReadWhole)
{
    // Large enough that a whole read shows in resident memory; smaller where it is not measured.
    auto zeros = zerosAfterAZipSignature ((ResidentMemoryWatch::meaningful ? 64 : 8) * 1024 * 1024);
    TestHttpServer server ({ zeros });
    ResidentMemoryWatch memory;
    EXPECT_FALSE (download (server, server.url()));
    expectLibraryUntouched();
    if (ResidentMemoryWatch::meaningful)
    {
        EXPECT_LT (memory.peakGrowth(), 32 * 1024 * 1024);
    }
}

TEST_F (FactoryDownloadTest, tooManyEntriesAreRefusedBeforeAnyIsRead)
{
    // The most the plain zip form can count, each entry a preset that would parse.
    ZipWriter writer;
    writer.entries.reserve (65535);
    for (int i = 0; i < 65535; ++i)
        writer.add ("Factory/" + juce::String (i) + ".qvpreset", "<a/>");
    const auto local = folder.root.getSiblingFile (folder.root.getFileName() + "-many.zip");
    ASSERT_TRUE (writer.write (local));
    juce::MemoryBlock body;
    ASSERT_TRUE (local.loadFileAsData (body));
    local.deleteFile();

    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (download (ok (std::move (body))));
    expectLibraryUntouched();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u * ResidentMemoryWatch::slowdown);
}

TEST_F (FactoryDownloadTest, bigPresetsAreCheckedAndUnpackedOffTheMessageThread)
{
    // Eight presets near the largest the reader takes: parsing them takes far longer than a frame.
    std::vector<std::pair<juce::String, juce::String>> entries;
    for (int i = 0; i < 8; ++i)
        entries.push_back ({ "Factory/Big " + juce::String (i) + ".qvpreset", presetText ("Big", 900 * 1024) });
    EXPECT_TRUE (download (ok (zipOf (entries, 9))));
    EXPECT_TRUE (folder.root.getChildFile ("Factory/Big 7.qvpreset").existsAsFile());
}

TEST_F (FactoryDownloadTest, redirectsAreFollowedOnlyToTheSameHost)
{
    const auto good = zipOf ({ { "Factory/01 - New.qvpreset", presetText ("01 - New") } });

    // "$PORT" is the redirecting server's own port, "$OTHER" another server's.
    const struct { const char* label; const char* location; } away[] = {
        // The same machine under another name is another host.
        { "another name", "http://localhost:$OTHER/fact.zip" },
        // Read up to the backslash this is our own host; the transfer reads the part before the
        // '@' as a user name and goes to the host after it.
        { "a backslash before a user name", "http://127.0.0.1:$PORT\\@localhost:$OTHER/fact.zip" },
    };
    for (const auto& a : away)
    {
        SCOPED_TRACE (a.label);
        TestHttpServer other ({ ok (good) }, 3000);
        TestHttpServer::Response redirect;
        redirect.status = 302;
        redirect.location = juce::String (a.location).replace ("$OTHER", juce::String (other.url().getPort()));
        TestHttpServer server ({ redirect, ok (good) }, 3000);
        EXPECT_FALSE (download (server, server.url()));
        EXPECT_EQ (other.requestsServed(), 0);
        EXPECT_EQ (server.requestsServed(), 1);
        expectLibraryUntouched();
    }

    // A redirect on the same host, absolute or not, is followed.
    TestHttpServer::Response here;
    here.status = 301;
    here.location = "/elsewhere/fact.zip";
    TestHttpServer server ({ here, ok (good) });
    EXPECT_TRUE (download (server, server.url()));
    EXPECT_EQ (server.requestsServed(), 2);
    EXPECT_TRUE (folder.root.getChildFile ("Factory/01 - New.qvpreset").existsAsFile());
}

TEST_F (FactoryDownloadTest, aNeverEndingBodyEndsAtTheDeadline)
{
    auto now = std::make_shared<std::atomic<juce::int64>> (0);
    limits.clock = [now] { return now->load(); };
    limits.deadlineMs = 60 * 1000;

    const struct { const char* label; int trickleBytes, trickleMs; } rates[] = {
        { "flowing", 4096, 5 },
        // About 1 KB a second: fast enough that the transfer never calls it stalled, so slow
        // that one read of a block waits many seconds for it.
        { "so slow that a read waits", 256, 250 },
    };
    for (const auto& rate : rates)
    {
        SCOPED_TRACE (rate.label);
        now->store (0);
        auto slow = zerosAfterAZipSignature ((juce::int64) 1 << 30);
        slow.sendLength = false;
        slow.trickleBytes = rate.trickleBytes;
        slow.trickleMs = rate.trickleMs;
        TestHttpServer server ({ slow });
        // The clock passes the deadline once the body flows, so a read may be waiting for it.
        int stepsPast = 0;
        EXPECT_FALSE (download (server, server.url(), [&]
        {
            if (now->load() > 0)
                ++stepsPast;
            else if (server.bodyBytesSent() >= 1024)
                now->store (61 * 1000);
        }));
        expectLibraryUntouched();
        EXPECT_GT (stepsPast, 0);
        EXPECT_LT (stepsPast, 1500 * (int) ResidentMemoryWatch::slowdown);
    }
}

TEST_F (FactoryDownloadTest, aBodyThatBreaksOffWithoutALengthIsNotTakenAsWhole)
{
    // A whole archive, then the server stops sending without closing: the transfer gives up on
    // it (one second without bytes), which is a failure even though the file would unpack.
    connectionTimeoutMs = 1000;
    auto archiveBytes = zipOf ({ { "Factory/01 - New.qvpreset", presetText ("01 - New") } });
    const auto archiveSize = (juce::int64) archiveBytes.getSize();
    archiveBytes.append ("more to come", 12);
    auto response = ok (std::move (archiveBytes));
    response.sendLength = false;
    response.stallAfter = archiveSize;
    TestHttpServer server ({ response });
    EXPECT_FALSE (download (server, server.url()));
    expectLibraryUntouched();
}

// A reporting check: what each message-thread step of a download costs, from the click to the
// end, and closing the browser mid-transfer and mid-unpacking. It fails only on the suite's
// usual 100 ms bound (stretched under the sanitizers, like the file's other time bounds).
TEST_F (FactoryDownloadTest, reportsTheMessageThreadsLongestStep)
{
    constexpr int presets = 24;
    std::vector<std::pair<juce::String, juce::String>> entries;
    for (int i = 0; i < presets; ++i)
        entries.push_back ({ "Factory/Big " + juce::String (i) + ".qvpreset", presetText ("Big", 1000 * 1000) });
    const auto body = zipOf (entries, 9);

    const auto timed = [] (auto&& step)
    {
        const auto before = juce::Time::getMillisecondCounterHiRes();
        step();
        return juce::Time::getMillisecondCounterHiRes() - before;
    };

    TestHttpServer server ({ ok (body) });
    double startMs = 0.0;
    const auto workStarted = juce::Time::getMillisecondCounterHiRes();
    {
        qv_PresetManagerDownloadPanel panel;
        startMs = timed ([&] { panel.start (options (server.url())); });
        runToEnd (panel);
        EXPECT_EQ (panel.getState(), qv_PresetManagerDownloadPanel::State::succeeded);
    }
    const auto wholeMs = juce::Time::getMillisecondCounterHiRes() - workStarted;
    EXPECT_LT (startMs, 100.0 * ResidentMemoryWatch::slowdown);

    // Closed while the body flows: the panel goes with the transfer it cancels.
    auto flowing = ok (zipOf ({ { "Factory/01 - New.qvpreset", presetText ("01 - New", 400000) } }));
    flowing.stallAfter = 100000;
    TestHttpServer stalled ({ flowing });
    double closeMs = 0.0;
    {
        auto panel = std::make_unique<qv_PresetManagerDownloadPanel>();
        panel->start (options (stalled.url()));
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (panel->getProgress() <= 0.0f && juce::Time::getMillisecondCounter() < end)
        {
            panel->poll();
            juce::Thread::sleep (2);
        }
        closeMs = timed ([&] { panel.reset(); });
    }
    EXPECT_LT (closeMs, 100.0 * ResidentMemoryWatch::slowdown);

    // Closed while the presets are checked and unpacked.
    TestHttpServer again ({ ok (body) });
    double closeUnpackingMs = 0.0;
    {
        auto panel = std::make_unique<qv_PresetManagerDownloadPanel>();
        panel->start (options (again.url()));
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (panel->getState() != qv_PresetManagerDownloadPanel::State::unpacking && juce::Time::getMillisecondCounter() < end)
        {
            panel->poll();
            juce::Thread::sleep (2);
        }
        EXPECT_EQ (panel->getState(), qv_PresetManagerDownloadPanel::State::unpacking);
        juce::Thread::sleep (200);
        closeUnpackingMs = timed ([&] { panel.reset(); });
    }
    EXPECT_LT (closeUnpackingMs, 100.0 * ResidentMemoryWatch::slowdown);
    EXPECT_TRUE (RetiredWorkers::waitUntilIdle (5000));

    std::printf ("download of %d presets of 1 MB (%d KB sent): %.0f ms in all; message thread: start %.2f ms, "
                 "longest of %d polls %.2f ms, closing mid-transfer %.2f ms, closing mid-unpacking %.2f ms\n",
                 presets, (int) (body.getSize() / 1024), wholeMs, startMs, progressSeen.size(), longestPollMs, closeMs, closeUnpackingMs);
}

TEST (FactoryDownloadAddressTest, onlyHttpAndHttpsFromOneHost)
{
    using Listener = qv_PresetManagerDownloadListener;
    const struct { const char* address; bool fetchable; } addresses[] = {
        { "http://127.0.0.1:8080/fact.zip", true },
        { "http://downloads.example.com/fact.zip", true },
        { "HTTP://Downloads.Example.com/fact.zip", true },
        { "https://downloads.example.com/fact.zip", Listener::offersHttps() },
        { "ftp://downloads.example.com/fact.zip", false },
        { "file:///etc/passwd", false },
        { "http://user:secret@downloads.example.com/fact.zip", false },
        { "http://downloads.example.com:80x/fact.zip", false },
        { "http://downloads.example.com\\@elsewhere.example.net/fact.zip", false },
        { "http://downloads.example.com/fact\\x.zip", false },
        { "http://downloads.example.com/f\xc3\xa4" "ct.zip", false },
        { "http:///fact.zip", false },
        { "fact.zip", false },
        { "", false },
    };
    for (const auto& a : addresses)
        EXPECT_EQ (Listener::isFetchable (juce::URL (juce::String::fromUTF8 (a.address))), a.fetchable) << a.address;

    const struct { const char* from; const char* to; bool same; } redirects[] = {
        { "http://a.example.com/x", "http://a.example.com/y", true },
        { "http://a.example.com/x", "https://A.example.com/y", true },
        { "http://a.example.com:8080/x", "http://a.example.com:9090/y", true },
        { "https://a.example.com/x", "http://a.example.com/y", false },
        { "http://a.example.com/x", "http://b.example.com/y", false },
        { "http://a.example.com/x", "http://a.example.com.evil.net/y", false },
        { "http://127.0.0.1/x", "http://localhost/y", false },
        { "http://a.example.com/x", "http://a.example.com\\@b.example.com/y", false },
    };
    for (const auto& r : redirects)
        EXPECT_EQ (Listener::isSameSite (juce::URL (r.from), juce::URL (r.to)), r.same) << r.from << " -> " << r.to;
}

TEST_F (FactoryDownloadTest, limitsAreCheckedBeforeAnyEntryIsRead)
{
    // Reading an entry reports progress: a refusal by the limits reports none.
    struct Watch : PresetJob::Context
    {
        void setProgress (double f) override { reported = juce::jmax (reported, f); }
        bool shouldStop() const override { return false; }
        double reported = 0.0;
    };

    ZipWriter many;
    many.entries.reserve (65535);
    for (int i = 0; i < 65535; ++i)
        many.add ("Factory/" + juce::String (i) + ".qvpreset", "<a/>");
    ZipWriter oversized;
    oversized.add ("Factory/a.qvpreset", presetText ("a"));
    oversized.add ("Factory/b.qvpreset", presetText ("b"));
    oversized.entries.back().declaredSize = 2 * 1024 * 1024;

    const struct { const char* label; const ZipWriter& zip; const char* says; } cases[] = {
        { "65,535 entries", many, "too many entries" },
        { "an entry larger than a preset can be", oversized, "oversized" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ASSERT_TRUE (c.zip.write (archive));
        Watch watch;
        const auto result = qv_PresetManagerDownloadPanel::checkArchive (archive, &watch);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.says)) << result.getErrorMessage();
        EXPECT_EQ (watch.reported, 0.0);
    }
    archive.deleteFile();
}

TEST_F (FactoryDownloadTest, aFileWithoutAClosingRecordIsNeverReadWhole)
{
    // A gigabyte of nothing, made without writing it (a sparse file).
    {
        juce::FileOutputStream out (archive);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition ((juce::int64) 1 << 30));
        out.writeByte (0);
    }
    ResidentMemoryWatch memory;
    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (qv_PresetManagerDownloadPanel::checkArchive (archive).failed());
    EXPECT_TRUE (PresetArchive::unpack (archive, folder.root, folder.root, {}).failed());
    if (ResidentMemoryWatch::meaningful)
    {
        EXPECT_LT (memory.peakGrowth(), 32 * 1024 * 1024);
    }
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 2000u * ResidentMemoryWatch::slowdown);
    archive.deleteFile();
    expectLibraryUntouched();
}
