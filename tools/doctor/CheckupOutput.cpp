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

    void writeStep (std::string& out, const Step& step)
    {
        bridge::proto::json::Object (out)
            .str ("step", step.name)
            .boolean ("ok", step.ok)
            .num ("ms", step.ms)
            .str ("detail", step.detail)
            .end();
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
    std::string out;
    json::Object object (out);
    object.str ("discoveryFile", checkup.discoveryFile);
    json::Array steps (object.member ("steps"));
    for (const auto& step : checkup.steps)
        writeStep (steps.next(), step);
    steps.end();
    object.boolean ("healthy", checkup.healthy).str ("verdict", checkup.verdict).str ("advice", checkup.advice).end();
    return out + "\n";
}

} // namespace doctor
