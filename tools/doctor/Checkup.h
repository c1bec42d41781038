#pragma once

#include <string>
#include <vector>

namespace doctor
{

/** One step of the road a Bridge takes to the application. */
struct Step
{
    std::string name;
    bool ok = false;
    double ms = 0.0;
    std::string detail; ///< what was found, in plain words; never the secret
};

/** The road walked up to the first step that fails. */
struct Checkup
{
    std::string discoveryFile; ///< the path the plug-in reads, empty without a home folder
    std::vector<Step> steps;
    bool healthy = false;      ///< every step passed, up to the application's proof
    std::string verdict;       ///< what is wrong, or that all is well
    std::string advice;        ///< what to do about it; empty when healthy
};

/** Walks the road a Bridge takes, in its order and with its own code (the
    discovery file's reading, the connect, the opening of the handshake),
    and stops at the first step that fails: the discovery folder and file,
    the file's contents, the application's process, the port, and the
    handshake up to the application's proof. The handshake then closes
    without the Bridge's proof, so the application counts no bridge.
    `folder` is where the discovery file is looked for: the user's
    (bridge::discoveryFolder()) unless told otherwise. */
Checkup runCheckup (const std::string& folder);

} // namespace doctor
