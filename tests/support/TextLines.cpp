#include "TextLines.h"
#include <cstdio>
#include <sstream>

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& text)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.compare(0, text.size(), text) == 0)
            out.push_back(l);
    return out;
}

std::map<std::string, std::string> Pairs(const std::string& line)
{
    std::map<std::string, std::string> out;
    std::istringstream in(line);
    std::string kv;
    while (in >> kv)
    {
        size_t eq = kv.find('=');
        if (eq != std::string::npos)
            out[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    return out;
}

void ReadVector(const std::string& line, const std::string& key, float out[3])
{
    size_t at = line.find(" " + key + "=");
    if (at != std::string::npos)
        sscanf(line.c_str() + at + key.size() + 2, "%f %f %f", &out[0], &out[1], &out[2]);
}
