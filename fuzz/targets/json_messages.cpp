// A JSON payload from the application, read as each of the messages the
// plug-in takes from it (Welcome, Control, Bye), and through JsonIn's typed
// reads directly.

#include "support/MessageChecks.h"
#include "support/Require.h"

#include "proto/JsonIn.h"

#include <cstdint>
#include <string>

using bridge::proto::JsonIn;

namespace
{
    /** Each typed read once, with small limits so that cutting texts and
        range checks are exercised; the first error is kept whatever follows. */
    void readTyped (JsonIn& in)
    {
        const bool parsed = in.error().empty();
        std::string firstError = in.error();
        const auto keepFirst = [&] (bool ok) {
            if (! ok && firstError.empty())
                firstError = in.error();
            fuzz::require (ok || ! in.error().empty(), "a failed read leaves an error");
            fuzz::require (in.error() == firstError, "only the first error is kept");
        };

        std::int64_t number = 0;
        const bool gotNumber = in.integer ("port", 1, 65535, number);
        fuzz::require (! gotNumber || (number >= 1 && number <= 65535), "an integer within its range");
        keepFirst (gotNumber);

        std::int64_t wide = 0;
        keepFirst (in.integer ("pid", 1, INT64_MAX, wide));
        fuzz::require (wide >= 0, "a wide integer within its range");

        std::string text;
        keepFirst (in.text ("app", 5, text));
        fuzz::requireBoundedText (text, 5, "a short text");

        bool flag = false;
        keepFirst (in.boolean ("accept", flag));

        fuzz::require (parsed || in.member ("app") == nullptr, "an unparsed text has no members");
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzz::checkWelcome (data, size);
    fuzz::checkControl (data, size);
    fuzz::checkBye (data, size);

    JsonIn in (data, size);
    readTyped (in);
    return 0;
}
