#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// Finder loads the extension only when it is sandboxed, and it needs no other
// right: the signature must carry the sandbox and nothing else.
TEST (SandboxEntitlements, GrantOnlyTheSandbox)
{
    std::ifstream file (FINDER_ENTITLEMENTS_PATH);
    ASSERT_TRUE (file) << FINDER_ENTITLEMENTS_PATH;

    std::stringstream text;
    text << file.rdbuf();
    const auto plist = text.str();

    const std::regex entry (R"(<key>([^<]*)</key>\s*(<[^>]*>))");
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::sregex_iterator it (plist.begin(), plist.end(), entry), end; it != end; ++it)
        entries.emplace_back ((*it)[1], (*it)[2]);

    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].first, "com.apple.security.app-sandbox");
    EXPECT_EQ (entries[0].second, "<true/>");
}
