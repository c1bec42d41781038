#pragma once

namespace bridge::proto
{

/** The version of everything built here, from the project's VERSION file:
    the Hello's "plugin", the window's and the bundles'. */
inline constexpr const char* bridgeVersion = BRIDGE_VERSION_STRING;

} // namespace bridge::proto
