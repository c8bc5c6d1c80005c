#pragma once

#include <string>

/** Runs one named check (or "all") against the plug-in library; prints each failure. */
int runChecks (const std::string& pluginPath, const std::string& checkName);

/** Renders a WAV file through the plug-in. Arguments after the plug-in path: see usage. */
int renderWav (const std::string& pluginPath, int argc, char** argv);

/** Opens the editor in an X11 window, pumps the main loop and saves a screenshot. */
int guiSmokeTest (const std::string& pluginPath, const std::string& screenshotPath);

/** Renders test signals in the start-up state and checks the traits of a tape sound. */
int soundsLikeTape (const std::string& pluginPath, int argc, char** argv);

/** CPU time per audio time of one instance at each rate and oversampling factor. */
int benchmark (const std::string& pluginPath, int argc, char** argv);

/** Milliseconds per instance to create and initialise instances and to load a state into them. */
int loadBenchmark (const std::string& pluginPath, int argc, char** argv);
