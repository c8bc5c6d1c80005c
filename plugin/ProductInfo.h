#pragma once

// What names the product wherever a layer needs it: the version (the project's, from the build)
// and the tag of the element that holds a state, in host state blocks and preset files alike.
namespace ProductInfo
{
constexpr const char* version = VELLOMAR_VERSION;
constexpr const char* stateTag = "VellomarSettings";
} // namespace ProductInfo
