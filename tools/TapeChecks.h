#pragma once

#include "tools/HostSupport.h"

#include <string>

/** The product's tape chain heard through the CLAP boundary: real buffers in and out of process,
    every setting made with parameter events. Each check prints its failures and returns whether
    it passed.
*/
struct TapeCheck
{
    const char* name;
    bool (*run) (PluginLibrary& library);
};

const TapeCheck* tapeChecksBegin();
const TapeCheck* tapeChecksEnd();
