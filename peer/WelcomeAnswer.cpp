#include "WelcomeAnswer.h"

#include "proto/BridgeId.h"

namespace peer
{

namespace
{
    constexpr const char* appName = "Sonderine reference peer";
} // namespace

bridge::proto::Welcome welcomeFor (const Options& options, const std::string& helloId)
{
    bridge::proto::Welcome welcome;
    welcome.accept = options.welcome != WelcomePolicy::Refuse;
    welcome.app = appName;
    welcome.version = options.appVersion;
    if (! welcome.accept)
        welcome.reason = options.refuseReason;
    const bool keepsId = options.welcome != WelcomePolicy::AssignId && bridge::proto::isBridgeId (helloId);
    welcome.id = keepsId ? helloId : bridge::makeBridgeId();
    return welcome;
}

} // namespace peer
