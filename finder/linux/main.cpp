// sonderine-inspect [--print] FILE...   (--help for the usage)
//
// The Linux counterpart of the Finder extension's menu item: any file
// manager's "open with" can hand audio files to Sonderine through it. It
// applies the extension's selection rule to the files and opens the same
// sonderine://inspect URL with xdg-open, or prints it with --print.
//
// Exit status: 0 when the URL was printed or opened, or --help printed the
// usage; 1 when a file does not qualify (each one is named on standard error
// and no URL is made) or the URL could not be handed over; 2 for a usage
// error, which names the option at fault.

#include "finder/AudioSelection.h"
#include "finder/InspectUrl.h"
#include "finder/linux/AbsolutePath.h"
#include "finder/linux/OpenUrl.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr const char* commandName = "sonderine-inspect";

constexpr const char* usage =
    "usage: sonderine-inspect [--print] FILE...\n"
    "  Hands audio files and folders to Sonderine as one sonderine://inspect URL,\n"
    "  opened with xdg-open; a file that is not audio stops it, named on stderr.\n"
    "  --print   print the URL instead of opening it\n"
    "  --help    this text\n"
    "  --        what follows are files, even when they start with -\n"
    "example:\n"
    "  sonderine-inspect --print \"Take 1.wav\" drums/\n";

struct Arguments
{
    std::string error; ///< what makes the command line unusable, when something does
    bool help = false;
    bool print = false;
    std::vector<std::string> files;
};

Arguments parseArguments (int argc, char** argv)
{
    Arguments arguments;
    bool optionsEnded = false;

    for (int i = 1; i < argc; ++i)
    {
        const std::string_view argument = argv[i];

        if (! optionsEnded && argument == "--")
            optionsEnded = true;
        else if (! optionsEnded && argument == "--print")
            arguments.print = true;
        else if (! optionsEnded && (argument == "--help" || argument == "-h"))
            arguments.help = true;
        else if (! optionsEnded && argument.size() > 1 && argument.front() == '-')
        {
            if (arguments.error.empty())
                arguments.error = "unknown option " + std::string (argument);
        }
        else
            arguments.files.emplace_back (argument);
    }

    if (arguments.error.empty() && arguments.files.empty())
        arguments.error = "no FILE given";
    return arguments;
}

std::optional<std::string> workingDirectory()
{
    std::string buffer (256, '\0');

    while (getcwd (buffer.data(), buffer.size()) == nullptr)
    {
        if (errno != ERANGE)
            return std::nullopt;
        buffer.resize (buffer.size() * 2);
    }

    buffer.resize (buffer.find ('\0'));
    return buffer;
}

bool existsInFileSystem (const std::string& path)
{
    struct stat info {};
    return stat (path.c_str(), &info) == 0;
}

void complain (const char* problem, const std::string& file)
{
    std::fprintf (stderr, "%s: %s: %s\n", commandName, problem, file.c_str());
}

/** The files as a selection, each named on standard error when it does not
    qualify: unlike the menu, which stops at the first failure, a command tells
    the user about every file that kept it from working. */
std::optional<std::vector<finder::SelectedItem>> selectionOf (const std::vector<std::string>& files)
{
    std::optional<std::string> cwd;
    std::vector<finder::SelectedItem> items;
    bool allQualify = true;

    for (const auto& file : files)
    {
        if (file.empty() || file.front() != '/')
        {
            if (! cwd)
                cwd = workingDirectory();

            if (! cwd)
            {
                complain ("cannot resolve a relative path without a working directory", file);
                return std::nullopt;
            }
        }

        finder::SelectedItem item;
        item.path = finder::absolutePath (file, cwd.value_or (""));
        item.isFile = existsInFileSystem (item.path);

        if (! item.isFile)
            complain ("no such file", file);
        else if (! finder::isAudioItem (item))
            complain ("not an audio file", file);

        allQualify = allQualify && finder::isAudioItem (item);
        items.push_back (std::move (item));
    }

    if (! allQualify)
        return std::nullopt;

    return items;
}

} // namespace

int main (int argc, char** argv)
{
    const auto arguments = parseArguments (argc, argv);

    if (arguments.help)
        return std::fputs (usage, stdout) >= 0 && std::fflush (stdout) == 0 ? 0 : 1;

    if (! arguments.error.empty())
    {
        std::fprintf (stderr, "%s: %s\n%s", commandName, arguments.error.c_str(), usage);
        return 2;
    }

    const auto items = selectionOf (arguments.files);
    if (! items)
        return 1;

    const auto paths = finder::audioSelection (*items);
    const auto url = paths ? finder::inspectUrl (*paths) : std::nullopt;
    if (! url)
        return 1;

    if (arguments.print)
    {
        const bool written = std::printf ("%s\n", url->c_str()) >= 0 && std::fflush (stdout) == 0;
        return written ? 0 : 1;
    }

    if (! finder::openWithDesktop (*url))
    {
        std::fprintf (stderr, "%s: xdg-open could not open %s\n", commandName, url->c_str());
        return 1;
    }

    return 0;
}
