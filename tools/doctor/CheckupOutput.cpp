#include "CheckupOutput.h"

#include "proto/JsonWriter.h"

#include <cstdio>

namespace doctor
{

namespace
{
    std::string printable (const std::string& text)
    {
        std::string out;
        for (const char c : text)
        {
            const auto byte = static_cast<unsigned char> (c);
            if (byte < 0x20 || byte == 0x7f)
            {
                char escaped[8];
                std::snprintf (escaped, sizeof escaped, "\\x%02x", byte);
                out += escaped;
            }
            else
            {
                out += c;
            }
        }
        return out;
    }

    std::string stepLine (const Step& step)
    {
        char head[64];
        std::snprintf (head, sizeof head, "%s %-17s %8.1f ms  ", step.ok ? "\u2714" : "\u2718", step.name.c_str(), step.ms);
        return head + printable (step.detail) + "\n";
    }
} // namespace

std::string asText (const Checkup& checkup)
{
    std::string out = "Sonderine connection doctor: the road a Bridge takes, step by step\n";
    for (const auto& step : checkup.steps)
        out += stepLine (step);

    out += std::string ("Verdict: ") + (checkup.healthy ? "\u2714 " : "\u2718 ") + printable (checkup.verdict) + "\n";
    if (! checkup.advice.empty())
        out += "What to do: " + printable (checkup.advice) + "\n";
    return out;
}

std::string asJson (const Checkup& checkup)
{
    namespace json = bridge::proto::json;
    std::string out = "{";
    bool first = true;

    json::key (out, first, "discoveryFile");
    json::str (out, checkup.discoveryFile);
    json::key (out, first, "steps");
    out += '[';
    for (std::size_t i = 0; i < checkup.steps.size(); ++i)
    {
        const auto& step = checkup.steps[i];
        bool firstKey = true;
        out += i > 0 ? ",{" : "{";
        json::key (out, firstKey, "step");
        json::str (out, step.name);
        json::key (out, firstKey, "ok");
        json::boolean (out, step.ok);
        json::key (out, firstKey, "ms");
        json::num (out, step.ms);
        json::key (out, firstKey, "detail");
        json::str (out, step.detail);
        out += '}';
    }
    out += ']';
    json::key (out, first, "healthy");
    json::boolean (out, checkup.healthy);
    json::key (out, first, "verdict");
    json::str (out, checkup.verdict);
    json::key (out, first, "advice");
    json::str (out, checkup.advice);
    out += "}\n";
    return out;
}

} // namespace doctor
