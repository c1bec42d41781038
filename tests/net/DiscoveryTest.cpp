/*
 * Checks where the discovery folder lies, which things at the file's path are accepted, which
 * texts parse, and when a well-formed record still counts as absent. The file-based tests share a
 * fixture that makes a fresh temporary home, points the environment at it and works out the
 * folder; a test then puts something there and calls readDiscovery on that folder. The parsing
 * tests need no file and hand text straight to parseDiscovery and discoveryProblem. Both kinds
 * build most texts with one helper whose defaults form a valid record, so a case can spell out
 * just the values it is about.
 */
#include "net/DiscoveryLookup.h"
#include "net/OwnFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#if defined(__linux__)
 #include <sys/sysmacros.h> // makedev
#endif
#include <sys/wait.h>
#include <unistd.h>

using namespace bridge;
namespace fs = std::filesystem;

namespace
{
// Byte i of the decoded secret is i (00, 01, up to 1f for byte 31), so a test can compare each
// byte with its index and a shifted or swapped digit pair shows.
const std::string secretHex = "000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0";

// The arguments are pasted in as raw JSON, so a string value must bring its own quotes; that lets
// a case pass a wrong type, such as a quoted port. The default pid is this process, which is
// alive, so readDiscovery does not drop the record for an exited process.
std::string fileText (const std::string& protocol = "[1,1]", const std::string& port = "7000",
                      const std::string& secret = "\"" + secretHex + "\"",
                      const std::string& pid = std::to_string (getpid()), const std::string& version = "\"2.0.1\"")
{
    return "{\"protocol\":" + protocol + ",\"port\":" + port + ",\"secret\":" + secret + ",\"pid\":" + pid
           + ",\"version\":" + version + "}";
}

/** A temporary home with HOME and XDG_CONFIG_HOME pointed at it. */
class DiscoveryFile : public ::testing::Test
{
protected:
    // Both variables are saved before either is changed. XDG_CONFIG_HOME is then removed so that
    // the folder falls back to HOME; outside macOS discoveryFolder() reads the environment, so it
    // must be called after these changes or it would name the real user's folder.
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/bridge-home-XXXXXX";
        home = mkdtemp (pattern);
        saveEnv ("HOME", savedHome);
        saveEnv ("XDG_CONFIG_HOME", savedConfig);
        setenv ("HOME", home.c_str(), 1);
        unsetenv ("XDG_CONFIG_HOME");
#if defined(__APPLE__)
        folder = home + "/Library/Application Support/Quorvane/Sonderine Bridge";
#else
        folder = discoveryFolder();
#endif
    }

    // GoogleTest runs this even when an ASSERT ended the test body early, so the changed
    // environment does not leak into the next test.
    void TearDown() override
    {
        restoreEnv ("HOME", savedHome);
        restoreEnv ("XDG_CONFIG_HOME", savedConfig);
        fs::remove_all (home);
    }

    // The folder is created first because ofstream makes no directories. An earlier text is
    // replaced, and the temporary stream closes at the end of the statement, so the bytes are in
    // the file before a reader opens it.
    void write (const std::string& text)
    {
        fs::create_directories (folder);
        std::ofstream (discoveryFilePath (folder), std::ios::binary) << text;
    }

    std::string home;

    /** The discovery folder under that home, as a Link would be given it:
        on macOS the user's folder comes from the password database, which a
        test cannot point elsewhere. */
    std::string folder;

private:
    // An unset variable leaves `into` empty, which is distinct from one set to an empty string;
    // restoreEnv relies on that to choose between unsetenv and setenv. The value is copied because
    // a later setenv may invalidate the pointer from getenv.
    static void saveEnv (const char* name, std::optional<std::string>& into)
    {
        if (const char* v = std::getenv (name))
            into = v;
    }
    static void restoreEnv (const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }

    std::optional<std::string> savedHome, savedConfig;
};
} // namespace

#if defined(__APPLE__)
TEST (DiscoveryFolder, ComesFromThePasswordDatabaseNotHome)
{
    // A sandboxed host's HOME is its container; the application's file is in
    // the user's real home.
    const auto* entry = getpwuid (getuid());
    ASSERT_NE (entry, nullptr);
    const char* saved = std::getenv ("HOME");
    const std::string savedHome = saved != nullptr ? saved : "";
    // The result must ignore this value; a lookup through HOME would give a path under
    // /tmp/some-container.
    setenv ("HOME", "/tmp/some-container", 1);
    EXPECT_EQ (discoveryFolder(), std::string (entry->pw_dir) + "/Library/Application Support/Quorvane/Sonderine Bridge");
    setenv ("HOME", savedHome.c_str(), 1);
}
#else
TEST_F (DiscoveryFile, FolderFollowsXdgConfigHomeThenHome)
{
    EXPECT_EQ (discoveryFolder(), home + "/.config/Quorvane/Sonderine Bridge");
    // An empty XDG_CONFIG_HOME counts as unset: the path stays under .config in the home.
    setenv ("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ (discoveryFolder(), home + "/.config/Quorvane/Sonderine Bridge");
    setenv ("XDG_CONFIG_HOME", (home + "/cfg").c_str(), 1);
    EXPECT_EQ (discoveryFilePath(), home + "/cfg/Quorvane/Sonderine Bridge/bridge.json");
}
#endif

TEST_F (DiscoveryFile, ValidFileYieldsTheRecord)
{
    // The two protocol bounds differ so that a swap would show, and 65535 is the highest port
    // there is.
    write (fileText ("[1,3]", "65535", "\"" + secretHex + "\"", std::to_string (getpid()), "\"2.0.1\""));
    const auto record = readDiscovery (folder);
    ASSERT_TRUE (record.has_value());
    EXPECT_EQ (record->protocolLowest, 1);
    EXPECT_EQ (record->protocolHighest, 3);
    EXPECT_EQ (record->port, 65535);
    EXPECT_EQ (record->pid, getpid());
    EXPECT_EQ (record->version, "2.0.1");
    for (std::size_t i = 0; i < record->secret.size(); ++i)
        EXPECT_EQ (record->secret[i], i);
}

TEST_F (DiscoveryFile, SizeLimitIsInclusiveAndAFolderIsAbsent)
{
    // Trailing spaces are JSON whitespace, so padding changes the size and not the validity. The
    // subtraction needs a text shorter than 4096 bytes, as the unsigned result would wrap
    // otherwise.
    auto text = fileText();
    text += std::string (4096 - text.size(), ' ');
    write (text);
    EXPECT_TRUE (readDiscovery (folder).has_value());

    // At 4097 bytes the JSON is still valid, so the refusal can only come from the size.
    write (text + " ");
    EXPECT_FALSE (readDiscovery (folder).has_value());

    fs::remove (discoveryFilePath (folder));
    EXPECT_FALSE (readDiscovery (folder).has_value());

    fs::create_directories (discoveryFilePath (folder));
    EXPECT_FALSE (readDiscovery (folder).has_value());
}

TEST_F (DiscoveryFile, OnlyARegularFileOfTheUsersIsReadAndNothingAtThePathBlocksOrBloats)
{
    const auto valid = fileText();
    const auto path = discoveryFilePath (folder);
    fs::create_directories (folder);
    const auto elsewhere = home + "/elsewhere.json";
    std::ofstream (elsewhere) << valid;
    // Making a device node and giving a file away need root; for other users those two cases
    // report false and are skipped.
    const bool root = geteuid() == 0;

    struct Case
    {
        const char* what;
        std::function<bool()> plant; // false: this system cannot make it here
    };
    const Case cases[] = {
        { "a FIFO with no writer", [&] { return mkfifo (path.c_str(), 0600) == 0; } },
        { "a link to an endless device", [&] { return symlink ("/dev/zero", path.c_str()) == 0; } },
        { "a link to a valid file", [&] { return symlink (elsewhere.c_str(), path.c_str()) == 0; } },
        { "a character device", [&] { return root && mknod (path.c_str(), S_IFCHR | 0600, makedev (1, 5)) == 0; } },
        { "a folder", [&] { return fs::create_directory (path); } },
        { "a 50 MB file", [&] {
             std::ofstream out (path, std::ios::binary);
             out << valid;
             // Seeking past the end before the last byte makes the file 52,428,801 bytes long
             // without writing the gap.
             out.seekp (50 << 20);
             out.put (' ');
             return true; } },
        { "a file others may write", [&] {
             std::ofstream (path) << valid;
             // The mode is set after creation because the umask would strip write bits from a mode
             // given at creation.
             return chmod (path.c_str(), 0666) == 0; } },
        { "a file of another user", [&] {
             std::ofstream (path) << valid;
             return root && chown (path.c_str(), 65534, 65534) == 0; } },
    };

    for (const auto& c : cases)
    {
        // Clears whatever the previous case planted. A symbolic link is removed itself and not
        // followed, so elsewhere.json survives.
        fs::remove_all (path);
        if (! c.plant())
            continue;

        // On a thread of its own, so that a read that blocks fails the test
        // instead of hanging it.
        auto result = std::make_shared<std::promise<bool>>();
        // The thread shares ownership of the promise and has its own copy of the folder, because a
        // blocked read may outlive this test body and references to locals would dangle.
        auto answer = result->get_future();
        std::thread ([result, folder = folder] { result->set_value (readDiscovery (folder).has_value()); }).detach();

        // This has to be an ASSERT: with a read still blocked, the get() below would wait without
        // limit.
        ASSERT_EQ (answer.wait_for (std::chrono::seconds (10)), std::future_status::ready) << c.what << " blocked the read";
        EXPECT_FALSE (answer.get()) << c.what;
    }

    // The same text in a plain file of the user's is read.
    fs::remove_all (path);
    std::ofstream (path) << valid;
    EXPECT_TRUE (readDiscovery (folder).has_value());
}

#if defined(__linux__)
TEST (OwnFile, AFileLongerThanItsSizeSaidIsRefusedAtTheLimit)
{
    // A file that grows after its size is checked reads as this one does:
    // /proc/self/maps is a regular file of ours whose size reads as 0.
    EXPECT_FALSE (readOwnFile ("/proc/self/maps", 16).has_value());
    // With the larger limit the whole content comes back although the reported size is 0, so the
    // reader must read to the end and not trust the size. With 16 bytes it refuses instead of
    // returning a cut text.
    const auto whole = readOwnFile ("/proc/self/maps", 1 << 20);
    ASSERT_TRUE (whole.has_value());
    EXPECT_GT (whole->size(), 16u);
}
#endif

TEST (Discovery, KeyRules)
{
    const std::string pid = "1234";
    const auto secret = [] (const std::string& hex) { return "\"" + hex + "\""; };
    struct Case
    {
        std::string text;
        bool valid;
    };
    // Numbers count by value and not by spelling: 7000.0 passes, 7000.5 fails. The two values
    // above 2^64 would turn into 7000 and 1232 if they wrapped to 64 bits, so accepting them would
    // reveal an overflow. The secret needs at least 64 lower-case hex digits, and further ones are
    // ignored.
    const Case cases[] = {
        { fileText ("[1,1]", "7000", secret (secretHex), pid), true },
        { fileText ("[1.0,65535.0]", "7000.0", secret (secretHex), pid), true },
        { fileText ("[0,1]", "7000", secret (secretHex), pid), false },
        { fileText ("[2,1]", "7000", secret (secretHex), pid), false },
        { fileText ("[1,65536]", "7000", secret (secretHex), pid), false },
        { fileText ("[1.5,2]", "7000", secret (secretHex), pid), false },
        { fileText ("[1]", "7000", secret (secretHex), pid), false },
        { fileText ("[1,2,3]", "7000", secret (secretHex), pid), false },
        { fileText ("[true,2]", "7000", secret (secretHex), pid), false },
        { fileText ("\"1,2\"", "7000", secret (secretHex), pid), false },
        { fileText ("[1,1]", "65535", secret (secretHex), pid), true },
        { fileText ("[1,1]", "0", secret (secretHex), pid), false },
        { fileText ("[1,1]", "65536", secret (secretHex), pid), false },
        { fileText ("[1,1]", "-1", secret (secretHex), pid), false },
        { fileText ("[1,1]", "18446744073709558616", secret (secretHex), pid), false }, // 2^64 + 7000
        { fileText ("[1,1]", "7000", secret (secretHex), "18446744073709552848"), false }, // 2^64 + 1232
        { fileText ("[1,1]", "7000.5", secret (secretHex), pid), false },
        { fileText ("[1,1]", "\"7000\"", secret (secretHex), pid), false },
        { fileText ("[1,1]", "true", secret (secretHex), pid), false },
        { fileText ("[1,1]", "7000", secret ("A" + secretHex.substr (1)), pid), false },
        { fileText ("[1,1]", "7000", secret (secretHex.substr (1)), pid), false },
        { fileText ("[1,1]", "7000", secret (secretHex + "abcdef"), pid), true },
        { fileText ("[1,1]", "7000", secret ("g" + secretHex.substr (1)), pid), false },
        { fileText ("[1,1]", "7000", "42", pid), false },
        { fileText ("[1,1]", "7000", secret (secretHex), "2147483647"), true },
        { fileText ("[1,1]", "7000", secret (secretHex), "0"), false },
        { fileText ("[1,1]", "7000", secret (secretHex), "2147483648"), false },
        { fileText ("[1,1]", "7000", secret (secretHex), pid, "\"" + std::string (40, 'v') + "\""), true },
        { fileText ("[1,1]", "7000", secret (secretHex), pid, "2"), false },
        { "{\"port\":7000,\"secret\":\"" + secretHex + "\",\"pid\":1,\"version\":\"1\"}", false },
        { "{\"protocol\":[1,1],\"port\":7000,\"secret\":\"" + secretHex + "\",\"pid\":1}", false },
        { "", false },
        { "[]", false },
        { "{\"protocol\":[1,1],", false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (parseDiscovery (c.text).has_value(), c.valid) << c.text;
        // The two functions must agree: an empty problem exactly when parsing yields a record.
        EXPECT_EQ (discoveryProblem (c.text).empty(), c.valid) << c.text;
    }

    // Overlong values are cut, not refused: 40 characters of version become 32, and of the 70
    // secret digits the first 64 count, so the last byte is still 0x1f.
    const auto cut = parseDiscovery (fileText ("[1,1]", "7000", secret (secretHex + "abcdef"), pid, "\"" + std::string (40, 'v') + "\""));
    ASSERT_TRUE (cut.has_value());
    EXPECT_EQ (cut->version, std::string (32, 'v'));
    EXPECT_EQ (cut->secret[31], 0x1f);
}

TEST (Discovery, TheProblemNamesTheFirstKeyAtFault)
{
    const std::string secret = "\"" + secretHex + "\"";
    // In the second case both protocol and port are wrong and protocol is reported, which fixes
    // their order of checking. Text that is not JSON, or not an object, gets a description in
    // place of a key.
    const std::pair<std::string, std::string> cases[] = {
        { fileText ("[1,1]", "0", secret), "port" },
        { fileText ("[2,1]", "0", secret), "protocol" },
        { fileText ("[1,1]", "7000", "\"xyz\""), "secret" },
        { fileText ("[1,1]", "7000", secret, "0"), "pid" },
        { fileText ("[1,1]", "7000", secret, "1", "7"), "version" },
        { "{\"protocol\":[1,1],", "not JSON" },
        { "[1]", "not a JSON object" },
    };
    for (const auto& [text, problem] : cases)
        EXPECT_EQ (discoveryProblem (text), problem) << text;
}

TEST_F (DiscoveryFile, AnExitedProcessMakesTheFileAbsentAnotherUsersProcessDoesNot)
{
    // The child leaves through _exit so that it neither runs the parent's exit handlers nor
    // flushes copied output buffers.
    const pid_t child = fork();
    if (child == 0)
        _exit (0);
    ASSERT_GT (child, 0);
    // Until it is reaped, an exited child keeps its pid as a zombie and would still look alive to
    // kill.
    waitpid (child, nullptr, 0);

    write (fileText ("[1,1]", "7000", "\"" + secretHex + "\"", std::to_string (child)));
    EXPECT_FALSE (readDiscovery (folder).has_value());

    // Process 1 exists on every system; when we are not root it belongs to
    // another user and kill answers EPERM, which still means alive.
    write (fileText ("[1,1]", "7000", "\"" + secretHex + "\"", "1"));
    EXPECT_TRUE (readDiscovery (folder).has_value());
}

TEST (Discovery, SameInstanceComparesPortPidAndSecretOnly)
{
    proto::Discovery a;
    a.port = 7000;
    a.pid = 10;
    a.version = "1";
    a.protocolHighest = 1;

    auto b = a;
    b.version = "2";
    b.protocolHighest = 4;
    EXPECT_TRUE (a.sameInstanceAs (b));

    // Each pass starts from a fresh copy, so exactly one of the three compared fields is changed
    // at a time.
    for (int change = 0; change < 3; ++change)
    {
        auto c = a;
        if (change == 0)
            c.port = 7001;
        if (change == 1)
            c.pid = 11;
        if (change == 2)
            c.secret[5] = 1;
        EXPECT_FALSE (a.sameInstanceAs (c)) << change;
    }
}
