// Runs the built sonderine-inspect as a real process on real files in a
// temporary folder, and reads back its output, its error text and its exit
// status.

#include "finder/InspectUrl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// The status also stays -1 when the process could not be started, so it cannot be taken for one of
// the statuses 0, 1 and 2 that the tests expect.
struct Outcome
{
    int status = -1; ///< exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty text, not an error. Tests that need proof that a
// file was written must therefore compare with "".
std::string contentsOf (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

/** The last line of a text that ends in a newline; empty otherwise. */
std::string lastLineOf (const std::string& text)
{
    if (text.empty() || text.back() != '\n')
        return {};

    // The final newline is cut first, or the search from the end would find it at once: "a\nb\n"
    // becomes "a\nb" and gives "b".
    const auto body = text.substr (0, text.size() - 1);
    const auto newline = body.rfind ('\n');
    return newline == std::string::npos ? body : body.substr (newline + 1);
}

// Builds the null-terminated array that posix_spawn takes for arguments and environment. The
// pointers lead into the given strings, which must outlive the array and stay unchanged while it
// is in use.
std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back (s.data());
    pointers.push_back (nullptr);
    return pointers;
}

// Gives each test its own folder tree: the files to inspect lie in music, the replaced xdg-open in
// bin, and the captured output beside them in the root, where it cannot be mistaken for an input.
class InspectCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sonderine-inspect-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, so pattern holds the real
        // path only after this call.
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        root = pattern;
        music = root + "/music";
        bin = root + "/bin";
        std::filesystem::create_directory (music);
        std::filesystem::create_directory (bin);
    }

    void TearDown() override
    {
        // With an error code remove_all reports a failure instead of throwing, so a leftover
        // folder does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all (root, ignored);
    }

    std::string inMusic (const std::string& name) const { return music + "/" + name; }

    void makeFile (const std::string& name) const
    {
        // The unnamed stream is closed at the end of the statement, so the file is complete before
        // it is checked. Four bytes are no playable audio, which is enough because the accepted
        // files qualify by name.
        std::ofstream (inMusic (name)) << "RIFF";
        ASSERT_TRUE (std::filesystem::is_regular_file (inMusic (name))) << name;
    }

    void makeFolder (const std::string& name) const
    {
        ASSERT_TRUE (std::filesystem::create_directory (inMusic (name))) << name;
    }

    /** A stand-in for the desktop's xdg-open that writes its argument count
        and arguments, one a line, to `record` and exits with `status`. */
    void installXdgOpen (int status) const
    {
        const auto script = bin + "/xdg-open";
        // The stream must be closed before the script runs, since Linux refuses to execute a file
        // that is open for writing. The shell is named by its full path because PATH holds only
        // the bin folder.
        std::ofstream (script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$RECORD\"\nexit " << status << "\n";
        std::filesystem::permissions (script, std::filesystem::perms::owner_all);
    }

    std::string record() const { return root + "/record"; }

    /** The environment in which only the stand-in xdg-open can be found. */
    std::vector<std::string> desktopEnvironment() const { return { "PATH=" + bin, "RECORD=" + record() }; }

    /** Runs the command in the music folder with standard input empty. */
    Outcome run (std::vector<std::string> arguments, std::vector<std::string> environment = {}) const
    {
        const auto outPath = root + "/stdout";
        const auto errPath = root + "/stderr";

        // The program goes in as argument 0 before the pointers are taken, because inserting later
        // would move the strings they lead to.
        arguments.insert (arguments.begin(), SONDERINE_INSPECT_PATH);
        auto argv = pointersTo (arguments);
        auto envp = pointersTo (environment);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // The actions run in the child in this order. The change of folder makes relative names
        // such as "take.wav" resolve in music, while the output paths start at the root folder.
        posix_spawn_file_actions_addchdir_np (&actions, music.c_str());
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        // Output goes to files and not pipes, so the child cannot block on a full pipe while the
        // parent waits for it. O_TRUNC keeps a second run in one test from showing text of the
        // first.
        posix_spawn_file_actions_addopen (&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen (&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

        pid_t child = 0;
        // An empty environment means that the child inherits the test's own; any other replaces it
        // entirely, PATH included.
        const int spawned = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(),
                                         environment.empty() ? environ : envp.data());
        posix_spawn_file_actions_destroy (&actions);

        Outcome result;
        EXPECT_EQ (spawned, 0) << SONDERINE_INSPECT_PATH;
        // Without a child, child is still 0, and waitpid would take that as any child of the
        // process group.
        if (spawned != 0)
            return result;

        int status = 0;
        EXPECT_EQ (waitpid (child, &status, 0), child);
        result.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.out = contentsOf (outPath);
        result.err = contentsOf (errPath);
        return result;
    }

    /** The "file" value the command must send for a name in the music folder:
        the folder's part is encoded by the code under test (its name is the
        system's to choose), the file's part is spelled out by the caller. */
    std::string musicValue (const std::string& encodedName) const
    {
        std::string value;
        finder::appendPercentEncoded (value, music);
        return value + "/" + encodedName;
    }

    std::string root, music, bin;
};

} // namespace

TEST_F (InspectCommand, PrintsOneUrlForAudioFilesAndFoldersInArgumentOrder)
{
    makeFile ("Take 1&2+3=4.wav");
    makeFile ("TAKE 1.WAV");
    makeFolder ("drums.wav");
    makeFile ("Caf\xc3\xa9 #1 100%.aiff");

    // Absolute and relative arguments are mixed on purpose: all must come out as absolute paths,
    // with "./drums.wav/" losing its dot and its slash.
    const auto result = run ({ "--print", inMusic ("Take 1&2+3=4.wav"), "TAKE 1.WAV", "./drums.wav/",
                               inMusic ("Caf\xc3\xa9 #1 100%.aiff") });

    EXPECT_EQ (result.status, 0);
    EXPECT_EQ (result.err, "");
    EXPECT_EQ (lastLineOf (result.out),
               "sonderine://inspect?file=" + musicValue ("Take%201%262%2B3%3D4.wav")
                   + "&file=" + musicValue ("TAKE%201.WAV")
                   + "&file=" + musicValue ("drums.wav")
                   + "&file=" + musicValue ("Caf%C3%A9%20%231%20100%25.aiff"));
}

TEST_F (InspectCommand, AFileThatDoesNotQualifyIsNamedAndNoUrlIsMade)
{
    for (const char* name : { "take.wav", "notes.txt", "README", "ring.m4r", "song.mid", "take.aifx", ".wav" })
        makeFile (name);
    makeFolder ("samples");

    // "gone.wav" is never created and "samples" is a folder without an audio extension. A good
    // file goes first each time, so the empty output shows that one refusal withdraws the URL for
    // all.
    for (const char* refused : { "notes.txt", "README", "ring.m4r", "song.mid", "take.aifx", ".wav", "samples", "gone.wav" })
    {
        const auto result = run ({ "--print", "take.wav", refused });

        EXPECT_EQ (result.status, 1) << refused;
        EXPECT_EQ (result.out, "") << refused;
        EXPECT_NE (result.err.find (refused), std::string::npos) << refused << ": " << result.err;
        EXPECT_EQ (result.err.find ("take.wav"), std::string::npos) << refused << ": " << result.err;
    }
}

TEST_F (InspectCommand, EveryFileThatDoesNotQualifyIsNamedOnItsOwnLine)
{
    makeFile ("take.wav");
    makeFile ("notes.txt");

    // The good file stands between two bad ones, so the command must go on checking after its
    // first refusal and keep the order of the arguments.
    const auto result = run ({ "--print", "notes.txt", "take.wav", "gone.flac" });

    EXPECT_EQ (result.status, 1);
    EXPECT_EQ (result.out, "");
    EXPECT_EQ (result.err, "sonderine-inspect: not an audio file: notes.txt\n"
                           "sonderine-inspect: no such file: gone.flac\n");
}

TEST_F (InspectCommand, UsageErrorsMakeNoUrl)
{
    makeFile ("take.wav");

    // Neither "--print" nor "--" counts as a file, and unknown options are refused even when a
    // file follows. Status 2 sets these apart from status 1 for a file that does not qualify.
    for (const auto& arguments : std::vector<std::vector<std::string>> { {}, { "--print" }, { "--open", "take.wav" },
                                                                         { "-p", "take.wav" }, { "--print", "--" } })
    {
        const auto result = run (arguments);
        EXPECT_EQ (result.status, 2);
        EXPECT_EQ (result.out, "");
        EXPECT_NE (result.err.find ("usage: sonderine-inspect [--print] FILE..."), std::string::npos) << result.err;
    }
}

TEST_F (InspectCommand, NamesAfterTheEndOfOptionsAreFiles)
{
    makeFile ("--print.wav");

    const auto result = run ({ "--print", "--", "--print.wav" });

    EXPECT_EQ (result.status, 0);
    EXPECT_EQ (result.err, "");
    EXPECT_EQ (lastLineOf (result.out), "sonderine://inspect?file=" + musicValue ("--print.wav"));
}

TEST_F (InspectCommand, WithoutPrintTheUrlIsXdgOpensOneArgumentWithNoShellBetween)
{
    // Quote, semicolon, dollar and parentheses stay unencoded in the URL: a
    // shell would split or substitute them.
    const std::string name = "it's;$(exit 7)*.wav";
    makeFile (name);
    installXdgOpen (0);

    const auto result = run ({ name }, desktopEnvironment());

    EXPECT_EQ (result.status, 0);
    EXPECT_EQ (result.out, "");
    EXPECT_EQ (result.err, "");
    // The record's first line is the argument count: a shell splitting at the semicolon would
    // spoil it. Only the space in "$(exit 7)" is encoded, as %20.
    EXPECT_EQ (contentsOf (record()), "1\nsonderine://inspect?file=" + musicValue ("it's;$(exit%207)*.wav") + "\n");
}

TEST_F (InspectCommand, AnUrlXdgOpenCannotOpenIsReported)
{
    makeFile ("take.wav");
    // The opener's own status 4 must not come through: the command reports its failure as 1.
    installXdgOpen (4);

    const auto failed = run ({ "take.wav" }, desktopEnvironment());
    EXPECT_EQ (failed.status, 1);
    EXPECT_NE (failed.err.find ("xdg-open"), std::string::npos) << failed.err;
    // A record shows that the script did run, so this failure came from its status and not from a
    // failed start.
    EXPECT_NE (contentsOf (record()), "");

    // PATH still names only the bin folder, so after the removal no xdg-open can be found, not
    // even one installed on the machine.
    std::filesystem::remove (bin + "/xdg-open");
    const auto missing = run ({ "take.wav" }, desktopEnvironment());
    EXPECT_EQ (missing.status, 1);
    EXPECT_NE (missing.err.find ("xdg-open"), std::string::npos) << missing.err;
}
