#pragma once

#include <functional>
#include <string>
#include <vector>

/** Tests of what a user may not read must run as a user whom file
    permissions stop, and root is not one: as root these helpers become the
    unprivileged "nobody" (uid and gid 65534) first; as anyone else they run
    as that user. */
namespace testing_support
{

/** Runs `body` as a user whom permissions stop: in a child process that drops
    root's privileges when this process has them, here otherwise. False when
    `body` fails, the child cannot drop them, or it does not end within 60 s. */
bool runsWithoutPrivileges (const std::function<bool()>& body);

/** The command line that runs `program` with `args` as such a user. */
std::vector<std::string> commandWithoutPrivileges (const std::string& program, const std::vector<std::string>& args);

} // namespace testing_support
