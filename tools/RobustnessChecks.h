#pragma once

#include "tools/HostSupport.h"

/** Checks a conformance checker would make, each printing its failures and returning whether it
    passed: parameter texts read back, the tail and its notices, a seeded fuzz of rates, block
    sizes, factors, events and inputs, and finite, audible output at every listed rate. */
bool checkTextRoundTrip (PluginLibrary& library);
bool checkTail (PluginLibrary& library);
bool checkFuzz (PluginLibrary& library);
bool checkRateTable (PluginLibrary& library);
