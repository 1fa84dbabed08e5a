#pragma once
// Reading the logs and the line output of whole runs.
//
// The test client's lines (NorvaTestClient, the kinds listed in
// TestClient.cpp) all have one form:
//   <kind> [<word> ...] [<key>=<value> [<word> ...] ...]
// The first word names the line. Words before the first "key=value" word
// are the line's arguments ("signon 3", "print <style> <level> <text>");
// from there on each "key=" word opens a field, and the bare words after it
// belong to its value ("origin=1.0 2.0 3.0" is the field origin with the
// value "1.0 2.0 3.0"). ParseClientLine reads every line this way;
// LinePattern matches them (the script's "when" and the whole runs' waits).
#include <map>
#include <string>
#include <vector>

// How often the part stands in the text (overlapping places count).
int Count(const std::string& text, const std::string& part);

// The lines that begin with the text, in order.
std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& text);

// One line of the test client, read as the form above says.
struct SClientLine
{
    std::string kind;
    std::vector<std::string> words;             // the arguments
    std::string rest;                           // the line after the kind
    std::map<std::string, std::string> fields;

    bool mfHas(const std::string& key) const { return fields.count(key) != 0; }
    std::string mfText(const std::string& key) const;
    // The index-th number of the field's value (numbers part at spaces,
    // commas and colons); 0 when there is none.
    double mfNumber(const std::string& key, size_t index = 0) const;
    // The field's first three numbers ("origin=x y z"); zeros when missing.
    void mfVector(const std::string& key, float out[3]) const;
};
SClientLine ParseClientLine(const std::string& line);

// A pattern of lines:
//   <start> [<key><op><value> ...] [| <text>]
// The line begins with <start> (the words up to the first condition or
// "|"), each condition holds for the line's field <key> and the line holds
// <text> somewhere after the "|". Operators: = != < > <= >= (as numbers
// when both sides are numbers, else as texts) and ~ (the field's list,
// parted at commas and semicolons, has <value> as an item). <key>.<n>
// compares the n-th number of the field (origin.0 is x).
class CLinePattern
{
public:
    CLinePattern() = default;
    explicit CLinePattern(const std::string& text) { mfParse(text); }
    // False (and mfError says why) when the text is no pattern.
    bool mfParse(const std::string& text);
    bool mfMatches(const std::string& line) const;
    const std::string& mfText() const { return mText; }
    const std::string& mfError() const { return mError; }

private:
    struct SCondition
    {
        std::string key, op, value;
        int index = -1;
    };
    std::string mText, mStart, mHolds, mError;
    std::vector<SCondition> mConditions;
};
