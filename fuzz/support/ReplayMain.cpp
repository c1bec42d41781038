// A main for the fuzz targets where the compiler has no libFuzzer (Apple's
// clang): it runs each file given, and every file under each folder given,
// through the target once, so that the kept findings and the seed inputs
// are replayed under the sanitizers there too. What they or fuzz::require
// report stops the run, as under libFuzzer. Arguments that start with '-'
// are libFuzzer's options and are skipped, so one command line serves both.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace
{
    namespace fs = std::filesystem;

    /** The inputs a path names, in a fixed order: the file itself, or every
        file under the folder. False when the path is neither, so that a
        mistyped folder fails instead of replaying nothing. */
    bool collect (const fs::path& path, std::vector<fs::path>& inputs)
    {
        std::error_code error;
        if (fs::is_regular_file (path, error))
        {
            inputs.push_back (path);
            return true;
        }
        if (! fs::is_directory (path, error))
            return false;

        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator (path))
            if (entry.is_regular_file())
                found.push_back (entry.path());
        std::sort (found.begin(), found.end());
        inputs.insert (inputs.end(), found.begin(), found.end());
        return true;
    }

    /** Runs one input from a heap block of exactly its size, as libFuzzer
        does, so that AddressSanitizer sees a read one byte past the end. */
    bool replay (const fs::path& path)
    {
        std::ifstream file (path, std::ios::binary);
        if (! file)
            return false;
        const std::vector<char> bytes { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };

        auto input = std::make_unique<std::uint8_t[]> (bytes.size());
        std::copy (bytes.begin(), bytes.end(), input.get());
        LLVMFuzzerTestOneInput (input.get(), bytes.size());
        return true;
    }
} // namespace

int main (int argc, char** argv)
{
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        if (argv[i][0] == '-')
            continue;
        if (! collect (argv[i], inputs))
        {
            std::fprintf (stderr, "replay: %s is neither a file nor a folder\n", argv[i]);
            return 2;
        }
    }

    for (const auto& input : inputs)
    {
        // Named before it runs: a crash report then follows its input's name.
        std::fprintf (stderr, "Running: %s\n", input.c_str());
        if (! replay (input))
        {
            std::fprintf (stderr, "replay: cannot read %s\n", input.c_str());
            return 2;
        }
    }

    std::fprintf (stderr, "Executed %zu inputs\n", inputs.size());
    return 0;
}
