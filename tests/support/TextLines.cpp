/*
 * Splits log lines into words and fields and tests them against small patterns. ParseClientLine
 * and CLinePattern::mfParse cut their text with the same Words and decide what is a field name
 * with the same IsKey, so a line and a pattern agree on keys. A pattern is parsed once into a
 * start, conditions and a text to hold; mfMatches checks the two plain text parts first and calls
 * ParseClientLine only when there are conditions to test.
 */
#include "TextLines.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

// The first end characters must be letters, digits, underscores or dots, with no digit or dot in
// front. So "origin.0" passes, while "3" and an empty name do not.
bool IsKey(const std::string& word, size_t end)
{
    if (end == 0 || end > word.size())
        return false;
    for (size_t i = 0; i < end; i++) {
        char c = word[i];
        if (!(isalnum((unsigned char)c) || c == '_' || (c == '.' && i > 0)))
            return false;
    }
    return isalpha((unsigned char)word[0]) || word[0] == '_';
}

// A whole text read as a number.
bool AsNumber(const std::string& text, double* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    *out = strtod(text.c_str(), &end);
    return end && *end == 0;
}

std::vector<std::string> Words(const std::string& text, const char* separators)
{
    std::vector<std::string> out;
    std::string w;
    // The extra pass at i == size() flushes the last word, which has no separator after it. Runs
    // of separators give no empty words: "1,,2" parted at commas is "1" and "2".
    for (size_t i = 0; i <= text.size(); i++) {
        if (i == text.size() || strchr(separators, text[i])) {
            if (!w.empty())
                out.push_back(w);
            w.clear();
        } else {
            w += text[i];
        }
    }
    return out;
}

} // namespace

std::string SClientLine::mfText(const std::string& key) const
{
    auto f = fields.find(key);
    return f == fields.end() ? std::string() : f->second;
}

double SClientLine::mfNumber(const std::string& key, size_t index) const
{
    // A part that is no number also gives 0, through atof.
    std::vector<std::string> parts = Words(mfText(key), " ,:");
    return index < parts.size() ? atof(parts[index].c_str()) : 0;
}

void SClientLine::mfVector(const std::string& key, float out[3]) const
{
    for (size_t i = 0; i < 3; i++)
        out[i] = (float)mfNumber(key, i);
}

SClientLine ParseClientLine(const std::string& line)
{
    SClientLine out;
    size_t space = line.find(' ');
    out.kind = line.substr(0, space);
    out.rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    // Points at the value of the latest field and is null while words are still arguments. Map
    // nodes do not move when others are inserted, so it stays valid. A key that comes twice keeps
    // its last value.
    std::string* open = nullptr;
    for (const std::string& w : Words(out.rest, " ")) {
        size_t eq = w.find('=');
        if (eq != std::string::npos && IsKey(w, eq)) {
            open = &out.fields[w.substr(0, eq)];
            *open = w.substr(eq + 1);
        } else if (open) {
            *open += (open->empty() ? "" : " ") + w;
        } else {
            out.words.push_back(w);
        }
    }
    return out;
}

bool CLinePattern::mfParse(const std::string& text)
{
    mText = text;
    mStart.clear();
    mHolds.clear();
    mError.clear();
    mConditions.clear();
    std::string head = text;
    size_t bar = text.find('|');
    if (bar != std::string::npos) {
        head = text.substr(0, bar);
        mHolds = text.substr(bar + 1);
        while (!mHolds.empty() && mHolds[0] == ' ')
            mHolds.erase(0, 1);
        if (mHolds.empty())
            mError = "nothing after |";
    }
    static const char* ops[] = { "!=", "<=", ">=", "=", "<", ">", "~" };
    for (const std::string& w : Words(head, " ")) {
        SCondition c;
        size_t at = std::string::npos;
        // The leftmost operator wins, and at the same place the longest. In "a<=5" both "<=" and
        // "<" stand at 1 and "=" at 2, so the operator is "<=" and the value "5".
        for (const char* op : ops) {
            size_t p = w.find(op);
            if (p != std::string::npos && p < at) {
                at = p;
                c.op = op;
            } else if (p != std::string::npos && p == at && strlen(op) > c.op.size()) {
                c.op = op;
            }
        }
        if (at == std::string::npos || !IsKey(w, at)) {
            if (!mConditions.empty()) {
                mError = "a word after the conditions: " + w;
                return false;
            }
            mStart += (mStart.empty() ? "" : " ") + w;
            continue;
        }
        c.key = w.substr(0, at);
        c.value = w.substr(at + c.op.size());
        // "origin.0>100" becomes key "origin", index 0 and value "100". Without a dot the index
        // stays -1 and the whole value is compared.
        size_t dot = c.key.find('.');
        if (dot != std::string::npos) {
            c.index = atoi(c.key.c_str() + dot + 1);
            c.key.erase(dot);
        }
        mConditions.push_back(c);
    }
    if (mStart.empty() && mConditions.empty() && mHolds.empty())
        mError = "an empty pattern";
    return mError.empty();
}

bool CLinePattern::mfMatches(const std::string& line) const
{
    if (!mError.empty() || line.compare(0, mStart.size(), mStart) != 0)
        return false;
    // "signon 3" does not start "signon 31", nor "state" "states".
    if (line.size() > mStart.size() && !mStart.empty()) {
        // A start of several words may end inside a word, as long as no digit follows a digit:
        // "print 1 he" matches "print 1 hello".
        char next = line[mStart.size()];
        if ((isdigit((unsigned char)mStart.back()) && isdigit((unsigned char)next)) ||
            (mStart.find(' ') == std::string::npos && next != ' '))
            return false;
    }
    if (!mHolds.empty() && line.find(mHolds, mStart.size()) == std::string::npos)
        return false;
    if (mConditions.empty())
        return true;
    SClientLine l = ParseClientLine(line);
    for (const SCondition& c : mConditions) {
        auto f = l.fields.find(c.key);
        // A missing field fails the pattern whatever the operator, "!=" too.
        if (f == l.fields.end())
            return false;
        std::string have = f->second;
        if (c.index >= 0) {
            std::vector<std::string> parts = Words(have, " ,:");
            if ((size_t)c.index >= parts.size())
                return false;
            have = parts[c.index];
        }
        if (c.op == "~") {
            bool found = false;
            for (const std::string& item : Words(have, ",;"))
                found |= item == c.value;
            if (!found)
                return false;
            continue;
        }
        double a = 0, b = 0;
        int order;
        // As numbers 10 is above 9 and 1.0 equals 1; as texts "10" comes before "9". One side that
        // is not wholly a number, such as "1.0 2.0", makes both compare as texts.
        if (AsNumber(have, &a) && AsNumber(c.value, &b))
            order = a < b ? -1 : a > b ? 1 : 0;
        else
            order = have.compare(c.value) < 0 ? -1 : have.compare(c.value) > 0 ? 1 : 0;
        bool ok = c.op == "=" ? order == 0 : c.op == "!=" ? order != 0 : c.op == "<" ? order < 0
                : c.op == ">" ? order > 0 : c.op == "<=" ? order <= 0 : order >= 0;
        if (!ok)
            return false;
    }
    return true;
}
