/*
 * Exercises a plug-in library's preset discovery and preset loading the way a host would. An
 * Indexer plays the host side of discovery: the provider declares file types and locations to it
 * at init, and crawl walks those locations and collects per-file metadata into FoundPreset
 * records. checkProductPresets checks the provider's declarations and the crawl results, then adds
 * unusual files to the folder and crawls again. It then loads every found preset into an Instance
 * and compares parameter values with those parsed from each file. checkBigLibraryCrawl times a
 * crawl over many copied presets, and the public entry points reset the shared failure count, run
 * product checks with XDG_DATA_HOME at a scratch folder, and return the count.
 */
#include "tools/PresetChecks.h"
#include "tools/CheckExpect.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace
{
namespace fs = std::filesystem;

// Shared by every check in this file; each public entry point resets it and returns it.
int failures = 0;

// Every crawled preset must name this plug-in id, with the "clap:" abi prefix in front.
constexpr char productId[] = "com.quorvane.vellomar";

struct FoundPreset
{
    std::string path, name;
    std::vector<std::string> pluginIds, creators;
    std::uint32_t flags = 0;
    // flagsSet separates a preset whose flags were never set from one given flags 0.
    bool flagsSet = false;
    // Only whether a load key was passed is kept, since file presets are expected to have none.
    bool hasLoadKey = false;
};

// Our indexer: records what the provider declares and, per file, what it reports.
struct Indexer
{
    Indexer()
    {
        // indexer_data and receiver_data point back at this object, so an Indexer must stay at one
        // address while a provider holds them.
        indexer.clap_version = clapabi::clapVersion;
        indexer.name = "vellomar-host";
        indexer.vendor = "Quorvane test tools";
        indexer.url = "";
        indexer.version = "1.0.0";
        indexer.indexer_data = this;
        indexer.declare_filetype = [] (const clapabi::clap_preset_discovery_indexer* i, const clapabi::clap_preset_discovery_filetype* t)
        {
            // A file type without a name is refused. A null extension is kept as the empty string,
            // which then matches only files whose name ends in a bare dot.
            if (t == nullptr || t->name == nullptr)
                return false;
            from (i).extensions.push_back (t->file_extension != nullptr ? t->file_extension : "");
            return true;
        };
        indexer.declare_location = [] (const clapabi::clap_preset_discovery_indexer* i, const clapabi::clap_preset_discovery_location* l)
        {
            // Only file locations with a path are accepted; others return false and are not
            // crawled.
            if (l == nullptr || l->name == nullptr || l->kind != clapabi::presetLocationFile || l->location == nullptr)
                return false;
            from (i).locations.push_back (l->location);
            return true;
        };
        // Soundpacks are refused, and no indexer extensions are offered.
        indexer.declare_soundpack = [] (const clapabi::clap_preset_discovery_indexer*, const clapabi::clap_preset_discovery_soundpack*) { return false; };
        indexer.get_extension = [] (const clapabi::clap_preset_discovery_indexer*, const char*) -> const void* { return nullptr; };

        receiver.receiver_data = this;
        receiver.on_error = [] (const clapabi::clap_preset_discovery_metadata_receiver* r, std::int32_t, const char* message)
        {
            // Each message is prefixed with the file being crawled, so a failing check names that
            // file.
            from (r).errors.push_back (from (r).currentPath + ": " + (message != nullptr ? message : "(no message)"));
        };
        receiver.begin_preset = [] (const clapabi::clap_preset_discovery_metadata_receiver* r, const char* name, const char* loadKey)
        {
            // Each begin_preset starts a new record tied to the current file. The metadata calls
            // that follow attach to it through current().
            auto& self = from (r);
            FoundPreset preset;
            preset.path = self.currentPath;
            preset.name = name != nullptr ? name : "";
            preset.hasLoadKey = loadKey != nullptr;
            self.presets.push_back (preset);
            return true;
        };
        receiver.add_plugin_id = [] (const clapabi::clap_preset_discovery_metadata_receiver* r, const clapabi::clap_universal_plugin_id* id)
        {
            // Stored as "abi:id", for example "clap:" followed by the plug-in id. Calls with a
            // null part, or with no preset begun for this file, are dropped.
            if (auto* p = from (r).current(); p != nullptr && id != nullptr && id->abi != nullptr && id->id != nullptr)
                p->pluginIds.push_back (std::string (id->abi) + ":" + id->id);
        };
        receiver.set_soundpack_id = [] (const clapabi::clap_preset_discovery_metadata_receiver*, const char*) {};
        receiver.set_flags = [] (const clapabi::clap_preset_discovery_metadata_receiver* r, std::uint32_t flags)
        {
            if (auto* p = from (r).current())
            {
                p->flags = flags;
                p->flagsSet = true;
            }
        };
        receiver.add_creator = [] (const clapabi::clap_preset_discovery_metadata_receiver* r, const char* creator)
        {
            if (auto* p = from (r).current(); p != nullptr && creator != nullptr)
                p->creators.push_back (creator);
        };
        receiver.set_description = [] (const clapabi::clap_preset_discovery_metadata_receiver*, const char*) {};
        receiver.set_timestamps = [] (const clapabi::clap_preset_discovery_metadata_receiver*, clapabi::clap_timestamp, clapabi::clap_timestamp) {};
        receiver.add_feature = [] (const clapabi::clap_preset_discovery_metadata_receiver*, const char*) {};
        receiver.add_extra_info = [] (const clapabi::clap_preset_discovery_metadata_receiver*, const char*, const char*) {};
    }

    static Indexer& from (const clapabi::clap_preset_discovery_indexer* i) { return *static_cast<Indexer*> (i->indexer_data); }
    static Indexer& from (const clapabi::clap_preset_discovery_metadata_receiver* r) { return *static_cast<Indexer*> (r->receiver_data); }

    // Metadata goes only to the last preset, and only when it was begun for the file being crawled
    // now. Calls made before any begin_preset for a file therefore do not land on the previous
    // file's preset.
    FoundPreset* current() { return presets.empty() || presets.back().path != currentPath ? nullptr : &presets.back(); }

    // Walks every declared location as a host does (links are listed, never followed) and asks
    // the provider about each file with a declared extension.
    void crawl (const clapabi::clap_preset_discovery_provider& provider)
    {
        // Each crawl starts from nothing, so a second crawl's counts do not include the first
        // one's.
        presets.clear();
        errors.clear();
        refusedFiles = 0;

        for (const auto& location : locations)
        {
            std::error_code error;
            std::vector<std::string> files;
            // The iterator with default options does not descend through directory links. An error
            // ends the walk of that location without being reported. Files that are links, pipes
            // or hidden are still collected here; whether they become presets is up to the
            // provider.
            for (fs::recursive_directory_iterator it (location, error), end; ! error && it != end; it.increment (error))
            {
                const auto& path = it->path();
                const auto extension = path.extension().string();
                // path.extension() includes the dot, so a declared "qvpreset" is compared as
                // ".qvpreset". A file named ".hidden.qvpreset" also has that extension.
                for (const auto& wanted : extensions)
                    if (extension == "." + wanted && ! it->is_directory())
                        files.push_back (path.string());
            }
            // Sorting gives a fixed call order, because directory order is unspecified.
            std::sort (files.begin(), files.end());

            for (const auto& file : files)
            {
                // currentPath is set before the call because the receiver callbacks tag presets
                // and errors with it.
                currentPath = file;
                // A false return counts as a refusal even when the provider reported no error.
                if (! provider.get_metadata (&provider, clapabi::presetLocationFile, file.c_str(), &receiver))
                    ++refusedFiles;
            }
        }
        // Cleared afterwards so that callbacks arriving after the crawl attach to no file's
        // preset.
        currentPath.clear();
    }

    // Matches on file name only and returns the first preset found under that name.
    const FoundPreset* find (const std::string& fileName) const
    {
        for (const auto& p : presets)
            if (fs::path (p.path).filename() == fileName)
                return &p;
        return nullptr;
    }

    clapabi::clap_preset_discovery_indexer indexer {};
    clapabi::clap_preset_discovery_metadata_receiver receiver {};
    std::vector<std::string> extensions, locations, errors;
    std::vector<FoundPreset> presets;
    std::string currentPath;
    int refusedFiles = 0;
};

std::string readText (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText (const fs::path& path, const std::string& text)
{
    std::error_code error;
    fs::create_directories (path.parent_path(), error);
    std::ofstream (path, std::ios::binary | std::ios::trunc) << text;
}

// The parameter values a preset file stores (id to value), read without any XML library: each
// `<PARAM id="…" value="…"` as the processor writes it, blanks between the parts.
std::map<std::string, double> storedValues (const std::string& path)
{
    // After each "<PARAM", the id attribute and then the value attribute must follow, each after
    // at least one blank. For `<PARAM id="Drive" value="12.0"/>` this stores Drive = 12.0. A later
    // entry with the same id overwrites an earlier one.
    std::map<std::string, double> values;
    const auto text = readText (path);
    auto skipBlanks = [&text] (size_t at)
    {
        const auto next = text.find_first_not_of (" \t\r\n", at);
        return next == std::string::npos ? text.size() : next;
    };
    // The quoted value after `name="` at `at` (after at least one blank), or npos.
    auto quoted = [&] (size_t& at, const std::string& name, std::string& value)
    {
        const auto start = skipBlanks (at);
        // start == at means no blank was skipped, which keeps "<PARAMS" and similar longer tags
        // from matching.
        if (start == at || text.compare (start, name.size(), name) != 0)
            return false;
        const auto open = start + name.size();
        // The value runs to the next quote; character escapes inside it are not decoded.
        const auto close = text.find ('"', open);
        if (close == std::string::npos)
            return false;
        value = text.substr (open, close - open);
        at = close + 1;
        return true;
    };

    const std::string tag = "<PARAM";
    // Searching on from found + 1 visits every occurrence, including ones whose attributes did not
    // parse.
    for (auto found = text.find (tag); found != std::string::npos; found = text.find (tag, found + 1))
    {
        auto at = found + tag.size();
        std::string id, value;
        // atof gives 0 for text that is not a number.
        if (quoted (at, "id=\"", id) && quoted (at, "value=\"", value))
            values[id] = std::atof (value.c_str());
    }
    return values;
}

std::vector<double> currentValues (const Instance& instance, const std::vector<clapabi::clap_param_info>& infos)
{
    std::vector<double> values;
    const auto* params = instance.ext<clapabi::clap_plugin_params> (clapabi::extParams);
    for (const auto& info : infos)
    {
        // NaN stays in place when there is no params extension or get_value does not write, so
        // positions still line up with infos.
        double v = std::nan ("");
        if (params != nullptr)
            params->get_value (instance.plugin, info.id, &v);
        values.push_back (v);
    }
    return values;
}

const clapabi::clap_preset_discovery_factory* presetFactoryOf (PluginLibrary& library, const char* id)
{
    // Null when the library's entry offers no factory under this id.
    return static_cast<const clapabi::clap_preset_discovery_factory*> (library.entry->get_factory (id));
}

struct ProviderHandle
{
    // Holds a provider for the scope and destroys it at the end. provider is null when the factory
    // or id is null or the factory refuses to create one.
    ProviderHandle (const clapabi::clap_preset_discovery_factory* factory, Indexer& indexer, const char* id)
        : provider (factory != nullptr && id != nullptr ? factory->create (factory, &indexer.indexer, id) : nullptr) {}
    ~ProviderHandle() { if (provider != nullptr) provider->destroy (provider); }
    const clapabi::clap_preset_discovery_provider* provider;
};

void checkWithoutPresets (PluginLibrary& library)
{
    // A library without presets must answer neither the current nor the draft factory id, and its
    // instance must not offer preset loading.
    EXPECT (presetFactoryOf (library, clapabi::presetDiscoveryFactoryId) == nullptr, "a preset factory from a library without presets");
    EXPECT (presetFactoryOf (library, clapabi::presetDiscoveryFactoryIdCompat) == nullptr, "a draft preset factory from a library without presets");

    TestHost host;
    Instance instance (library, host);
    EXPECT (instance.ok(), "instance");
    EXPECT (instance.ext<clapabi::clap_plugin_preset_load> (clapabi::extPresetLoad) == nullptr, "preset-load without presets");
}

void checkProductPresets (PluginLibrary& library)
{
    // Descriptor consistency: one provider, the same under both ids, refused under another id.
    const auto* factory = presetFactoryOf (library, clapabi::presetDiscoveryFactoryId);
    EXPECT (factory != nullptr, "no preset-discovery factory");
    // Both ids must give the very same factory pointer, while a made-up id must get null.
    EXPECT (presetFactoryOf (library, clapabi::presetDiscoveryFactoryIdCompat) == factory, "the draft id gives another factory");
    EXPECT (library.entry->get_factory ("clap.preset-discovery-factory/1") == nullptr, "an unknown factory id was answered");
    if (factory == nullptr)
        return;

    EXPECT (factory->count (factory) == 1, "%u providers", factory->count (factory));
    const auto* descriptor = factory->get_descriptor (factory, 0);
    EXPECT (descriptor != nullptr && descriptor->id != nullptr && descriptor->name != nullptr, "provider descriptor");
    // Index 1 must be null, since the factory counts one provider.
    EXPECT (factory->get_descriptor (factory, 1) == nullptr, "a second provider descriptor");
    if (descriptor == nullptr || descriptor->id == nullptr)
        return;

    {
        // Kept in its own scope so the refused provider's handle and indexer are gone before the
        // real crawl.
        Indexer other;
        ProviderHandle wrong (factory, other, "com.example.not-ours");
        EXPECT (wrong.provider == nullptr, "a provider for an unknown id");
    }

    // Crawl: the provider declares the folder and the file type; every preset file there is one
    // preset with its name, our plug-in id, its flags and, for factory content, the maker.
    Indexer indexer;
    ProviderHandle handle (factory, indexer, descriptor->id);
    EXPECT (handle.provider != nullptr, "provider not created");
    if (handle.provider == nullptr)
        return;

    // The provider's own descriptor must match the factory's in both id and name.
    EXPECT (handle.provider->desc != nullptr && std::strcmp (handle.provider->desc->id, descriptor->id) == 0
                && std::strcmp (handle.provider->desc->name, descriptor->name) == 0,
            "the provider's descriptor differs from the factory's");
    // init is where the provider declares its file type and locations to the indexer; the checks
    // below read what it declared.
    EXPECT (handle.provider->init (handle.provider), "provider init failed");
    EXPECT (indexer.extensions.size() == 1 && indexer.extensions[0] == "qvpreset", "file types declared: %zu", indexer.extensions.size());
    EXPECT (indexer.locations.size() == 1, "locations declared: %zu", indexer.locations.size());
    if (indexer.locations.size() != 1)
        return;

    // The one declared location is the root of the preset folder, and the factory set is expected
    // in its Factory subfolder.
    const fs::path root = indexer.locations[0];
    EXPECT (fs::exists (root / "Factory" / "00 - Disintegration Loop.qvpreset"), "the factory presets were not installed at %s", root.c_str());

    indexer.crawl (*handle.provider);
    // 52 presets are expected from the freshly set-up folder, and no file may be refused or
    // produce an error.
    EXPECT (indexer.presets.size() == 52, "%zu presets found", indexer.presets.size());
    EXPECT (indexer.errors.empty() && indexer.refusedFiles == 0, "%zu errors on factory content: %s", indexer.errors.size(),
            indexer.errors.empty() ? "" : indexer.errors[0].c_str());

    const std::string expectedId = std::string ("clap:") + productId;
    for (const auto& p : indexer.presets)
    {
        // A preset counts as factory content when its file sits directly in a folder named
        // Factory. Every other preset must be flagged as user content and carry no creator.
        const bool factoryContent = fs::path (p.path).parent_path().filename() == "Factory";
        EXPECT (! p.hasLoadKey, "%s: a load key for a file preset", p.path.c_str());
        EXPECT (p.pluginIds.size() == 1 && p.pluginIds[0] == expectedId, "%s: plug-in ids", p.path.c_str());
        EXPECT (p.flagsSet && p.flags == (factoryContent ? clapabi::presetIsFactoryContent : clapabi::presetIsUserContent),
                "%s: flags %u", p.path.c_str(), p.flags);
        EXPECT (factoryContent ? (p.creators.size() == 1 && p.creators[0] == "Quorvane") : p.creators.empty(), "%s: creators", p.path.c_str());
        // Factory presets must be named exactly after their file name without the extension.
        if (factoryContent)
            EXPECT (p.name == fs::path (p.path).stem().string(), "%s: named %s", p.path.c_str(), p.name.c_str());
    }
    const auto* defaultPreset = indexer.find ("Default.qvpreset");
    EXPECT (defaultPreset != nullptr && defaultPreset->name == "Default", "the start-up preset");
    EXPECT (indexer.find ("50 - Anime Girl Studying.qvpreset") != nullptr, "the last factory preset");

    // Hostile and odd files beside them: a link to a preset outside, a pipe, a hidden file and
    // one in archive debris are skipped as the browser skips them; a file the reader refuses is
    // reported. A favourite is flagged.
    const auto outside = root.parent_path() / "outside.qvpreset";
    // Copies of one factory preset provide the contents for the unusual files below.
    const auto source = root / "Factory" / "05 - Pages Of Air.qvpreset";
    std::error_code error;
    // The copy lands in the root's parent, outside the declared location, and the link inside
    // Factory points at it. create_symlink overwrites the error left by copy_file, so the check
    // after it tests the link alone.
    fs::copy_file (source, outside, fs::copy_options::overwrite_existing, error);
    fs::create_symlink (outside, root / "Factory" / "zz link.qvpreset", error);
    EXPECT (! error, "cannot make a link");
    // A named pipe with the preset extension. Opening a pipe for reading waits for a writer, so
    // the provider must not read it.
    EXPECT (mkfifo ((root / "User" / "pipe.qvpreset").c_str(), 0600) == 0, "cannot make a pipe");
    writeText (root / "User" / ".hidden.qvpreset", readText (source.string()));
    // A copy inside a __MACOSX folder under the root. The crawl is recursive, so this file is
    // offered to the provider.
    writeText (root / "__MACOSX" / "Factory" / "debris.qvpreset", readText (source.string()));
    // A document type declaration with nested entities. The provider must refuse this file and
    // report exactly one error for it.
    writeText (root / "User" / "entities.qvpreset",
               "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x \"xxxxxxxx\"><!ENTITY y \"&x;&x;&x;&x;\">]>"
               "<VellomarSettings PresetName=\"&y;\"/>");
    // A valid preset without a PresetName attribute, which must be named after its file.
    writeText (root / "User" / "Unnamed.qvpreset",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VellomarSettings Version=\"65536\"><Parameters>"
               "<PARAM id=\"Drive\" value=\"12.0\"/></Parameters></VellomarSettings>\r\n");
    // favorites.xml lies in the root and names one factory preset by its path relative to the
    // root. It does not end in the preset extension, so it is never offered as a preset.
    writeText (root / "favorites.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Favorites version=\"1.0\">\r\n"
               "  <Favorite path=\"Factory/01 - Tape Veil.qvpreset\"/>\r\n</Favorites>\r\n");

    indexer.crawl (*handle.provider);
    // Of all the added files, only Unnamed.qvpreset may become a new preset, so the count goes
    // from 52 to 53.
    EXPECT (indexer.presets.size() == 53, "%zu presets found beside hostile files", indexer.presets.size());
    // Exactly one refusal and one error are expected, both from the entities file.
    EXPECT (indexer.refusedFiles == 1 && indexer.errors.size() == 1 && indexer.errors[0].find ("entities") != std::string::npos,
            "%d refused, %zu errors", indexer.refusedFiles, indexer.errors.size());
    for (const auto* skipped : { "zz link.qvpreset", "pipe.qvpreset", ".hidden.qvpreset", "debris.qvpreset", "entities.qvpreset" })
        EXPECT (indexer.find (skipped) == nullptr, "%s was listed", skipped);
    const auto* unnamed = indexer.find ("Unnamed.qvpreset");
    EXPECT (unnamed != nullptr && unnamed->name == "Unnamed", "a preset without a name is named after its file");
    for (const auto& p : indexer.presets)
    {
        const bool favourite = fs::path (p.path).filename() == "01 - Tape Veil.qvpreset";
        // The favourite bit must be set on the one file favorites.xml names and on no other
        // preset.
        EXPECT (((p.flags & clapabi::presetIsFavorite) != 0) == favourite, "%s: favourite flag", p.path.c_str());
    }

    // Load: every preset found loads, the parameters take the file's values and the host hears
    // of it; files outside the folder or refused by the reader leave everything as it was.
    TestHost host;
    Instance instance (library, host);
    EXPECT (instance.ok(), "instance");
    const auto* load = instance.ext<clapabi::clap_plugin_preset_load> (clapabi::extPresetLoad);
    // The draft id must give the same extension table as the current id.
    EXPECT (load != nullptr && instance.ext<clapabi::clap_plugin_preset_load> (clapabi::extPresetLoadCompat) == load, "preset-load extension");
    if (load == nullptr)
        return;

    const auto infos = parameterInfosOf (instance);
    // 19 parameters are expected, the same number as the known id strings in parameterIdStringOf.
    EXPECT (infos.size() == 19, "%zu parameters", infos.size());

    for (const auto& p : indexer.presets)
    {
        // Each load must succeed, raise the host's loaded count by exactly one and report the same
        // path back.
        const auto loadsBefore = host.presetsLoaded;
        EXPECT (load->from_location (instance.plugin, clapabi::presetLocationFile, p.path.c_str(), nullptr), "%s did not load: %s",
                p.path.c_str(), host.presetLoadErrors.empty() ? "" : host.presetLoadErrors.back().c_str());
        EXPECT (host.presetsLoaded == loadsBefore + 1 && host.lastLoadedPreset == p.path, "%s: the host was not told", p.path.c_str());

        const auto stored = storedValues (p.path);
        const auto now = currentValues (instance, infos);
        EXPECT (! stored.empty(), "%s: no parameter values read from the file", p.path.c_str());
        // Each stored id is matched to a parameter through its hash. Stored ids with no matching
        // parameter are not checked.
        for (const auto& [id, value] : stored)
        {
            for (size_t i = 0; i < infos.size(); ++i)
                if (infos[i].id == clapIdOf (id))
                {
                    // Stored values are clamped to the parameter's range before comparing. The
                    // tolerance is 1e-4 relative, with a floor of 1: an expected 12.0 allows
                    // 0.0012, and an expected 0.5 allows 0.0001.
                    const auto expected = std::clamp (value, infos[i].min_value, infos[i].max_value);
                    EXPECT (std::abs (now[i] - expected) <= 1.0e-4 * std::max (1.0, std::abs (expected)), "%s: %s is %g, the file holds %g",
                            p.path.c_str(), id.c_str(), now[i], value);
                }
        }
    }
    EXPECT (host.presetLoadErrors.empty(), "%zu load errors", host.presetLoadErrors.size());
    // rescanFlags gathers the flags of every rescan, so one values rescan at any point during
    // these loads is enough.
    EXPECT (host.rescans > 0 && (host.rescanFlags & clapabi::paramRescanValues) != 0, "the host was never asked to rescan values");

    // The draft id's table loads too.
    const auto veil = (root / "Factory" / "01 - Tape Veil.qvpreset").string();
    const auto* draft = instance.ext<clapabi::clap_plugin_preset_load> (clapabi::extPresetLoadCompat);
    // Loading through the draft table must work too, here with the favourite factory preset.
    EXPECT (draft != nullptr && draft->from_location (instance.plugin, clapabi::presetLocationFile, veil.c_str(), nullptr), "load by the draft id");

    // This copy sits two levels above the root. Below, it is reached by climbing three times from
    // Factory.
    fs::copy_file (source, root.parent_path().parent_path() / "escape.qvpreset", fs::copy_options::overwrite_existing, error);
    // Every path in this list must fail to load.
    const std::string refused[] = {
        outside.string(),                                       // outside the folder
        (root / ".." / "outside.qvpreset").string(),            // out of it through ".."
        (root / "Factory" / ".." / ".." / ".." / "escape.qvpreset").string(),
        (root / "Factory" / "zz link.qvpreset").string(),       // a link inside it
        (root / "User" / "pipe.qvpreset").string(),             // a pipe
        (root / "User" / ".hidden.qvpreset").string(),          // hidden
        (root / "User" / "entities.qvpreset").string(),         // refused by the reader
        (root / "User" / "missing.qvpreset").string(),          // not there
        "Factory/05 - Pages Of Air.qvpreset",                   // relative
        root.string(),                                          // the folder itself
    };
    // Values are taken once before the refused loads, and every refused load must leave them
    // equal.
    const auto before = currentValues (instance, infos);
    for (const auto& path : refused)
    {
        const auto errorsBefore = host.presetLoadErrors.size();
        const auto loadsBefore = host.presetsLoaded;
        EXPECT (! load->from_location (instance.plugin, clapabi::presetLocationFile, path.c_str(), nullptr), "%s was loaded", path.c_str());
        // A refused load must report exactly one error and count no load.
        EXPECT (host.presetLoadErrors.size() == errorsBefore + 1 && host.presetsLoaded == loadsBefore, "%s: no error reported", path.c_str());
        EXPECT (currentValues (instance, infos) == before, "%s changed parameters", path.c_str());
    }
    // A preset location inside the plug-in and a null file location must both be refused.
    EXPECT (! load->from_location (instance.plugin, clapabi::presetLocationPlugin, nullptr, "0"), "a preset inside the plug-in was loaded");
    EXPECT (! load->from_location (instance.plugin, clapabi::presetLocationFile, nullptr, nullptr), "a null location was loaded");
    for (const auto& message : host.presetLoadErrors)
        EXPECT (! message.empty() && message.find (": ") != std::string::npos, "an empty error message");

    // The summary line includes the first recorded error to show its wording.
    std::printf ("presets: %zu crawled, %d loaded, %zu refused loads, e.g. %s\n", indexer.presets.size(), host.presetsLoaded,
                 host.presetLoadErrors.size(), host.presetLoadErrors.empty() ? "" : host.presetLoadErrors.front().c_str());
}
// A big library as sound-library users keep: presetCount presets in one folder and a favourites
// file naming some of them, crawled as a host crawls it. Reports the time; fails only on what
// the crawl finds.
void checkBigLibraryCrawl (PluginLibrary& library, int presetCount)
{
    // Uses the first provider of the current factory id.
    const auto* factory = presetFactoryOf (library, clapabi::presetDiscoveryFactoryId);
    const auto* descriptor = factory != nullptr ? factory->get_descriptor (factory, 0) : nullptr;
    EXPECT (descriptor != nullptr, "no preset provider");
    if (descriptor == nullptr)
        return;

    Indexer indexer;
    ProviderHandle handle (factory, indexer, descriptor->id);
    // The provider's init must declare exactly one location, which is the folder the library is
    // written into.
    EXPECT (handle.provider != nullptr && handle.provider->init (handle.provider) && indexer.locations.size() == 1, "provider init failed");
    if (handle.provider == nullptr || indexer.locations.size() != 1)
        return;

    const fs::path root = indexer.locations[0];
    // Every library preset is a copy of one factory preset's text, so the provider reads full
    // files.
    const auto text = readText ((root / "Factory" / "05 - Pages Of Air.qvpreset").string());
    constexpr int favouriteEvery = 50;
    std::string favourites = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Favorites version=\"1.0\">\r\n";
    std::error_code error;
    fs::create_directories (root / "User" / "Library", error);
    for (int i = 0; i < presetCount; ++i)
    {
        const auto name = "Library preset " + std::to_string (i) + ".qvpreset";
        std::ofstream (root / "User" / "Library" / name, std::ios::binary | std::ios::trunc) << text;
        // Every 50th preset from index 0 is a favourite. For 120 presets that is indices 0, 50 and
        // 100, which matches the expected (120 + 49) / 50 = 3.
        if (i % favouriteEvery == 0)
            favourites += "  <Favorite path=\"User/Library/" + name + "\"/>\r\n";
    }
    // favorites.xml is overwritten with this list, which names paths relative to the root.
    writeText (root / "favorites.xml", favourites + "</Favorites>\r\n");

    // Only the crawl is timed, not the writing of the files.
    const auto start = std::chrono::steady_clock::now();
    indexer.crawl (*handle.provider);
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    int favourite = 0;
    for (const auto& p : indexer.presets)
        favourite += (p.flags & clapabi::presetIsFavorite) != 0 ? 1 : 0;
    // The 52 presets of the untouched folder come on top of the copied ones.
    const auto expected = static_cast<size_t> (presetCount) + 52;
    EXPECT (indexer.presets.size() == expected && indexer.errors.empty(), "%zu presets found of %zu, %zu errors", indexer.presets.size(),
            expected, indexer.errors.size());
    EXPECT (favourite == (presetCount + favouriteEvery - 1) / favouriteEvery, "%d favourites flagged", favourite);
    std::printf ("preset crawl: %zu presets (%d favourites) in %.3f s\n", indexer.presets.size(), favourite, seconds);
}

// Runs check with XDG_DATA_HOME at a scratch folder of its own, removed afterwards.
template <typename Check>
void withScratchPresetFolder (Check&& check)
{
    // mkdtemp replaces the X's in place with a fresh, unique folder name.
    char scratch[] = "/tmp/vellomar-presets-XXXXXX";
    if (mkdtemp (scratch) == nullptr)
    {
        // A folder that cannot be made counts as one failure, and the check is not run.
        std::fprintf (stderr, "FAILED: cannot make a scratch folder\n");
        ++failures;
        return;
    }
    const char* previous = std::getenv ("XDG_DATA_HOME");
    // The old value is copied before setenv, because setenv may invalidate the string getenv
    // returned.
    const std::string saved = previous != nullptr ? previous : "";
    setenv ("XDG_DATA_HOME", scratch, 1);

    check();

    // The variable is restored to its earlier value, or removed when it was unset before.
    if (previous != nullptr)
        setenv ("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv ("XDG_DATA_HOME");
    std::error_code error;
    // Errors during removal are ignored.
    fs::remove_all (scratch, error);
}
} // namespace

int checkPresetCrawl (PluginLibrary& library, bool isProduct, int presetCount)
{
    // Reset so that the returned count covers this run only.
    failures = 0;
    // Without the product nothing is checked and no failure is counted.
    if (! isProduct)
    {
        std::printf ("skipped: the crawl of a big library needs the product\n");
        return 0;
    }
    withScratchPresetFolder ([&] { checkBigLibraryCrawl (library, presetCount); });
    return failures;
}

int checkPresetDiscovery (PluginLibrary& library, bool isProduct)
{
    failures = 0;
    if (! isProduct)
    {
        // Without the product only the absence checks run. No scratch folder is needed, since
        // nothing is written.
        checkWithoutPresets (library);
        return failures;
    }

    // The check writes hostile files into the preset folder: it gets a scratch one of its own.
    withScratchPresetFolder ([&] { checkProductPresets (library); });
    return failures;
}
