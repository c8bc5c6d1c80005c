// All of our CLAP 1.2 declarations.
#pragma once

#include "clap/abi/Core.h"
#include "clap/abi/Events.h"
#include "clap/abi/Extensions.h"
#include "clap/abi/PresetDiscovery.h"
#include "clap/abi/Process.h"
#include "clap/abi/Stream.h"
