#pragma once
// Reading the logs and the line output of whole runs.
#include <map>
#include <string>
#include <vector>

// How often the part stands in the text (overlapping places count).
int Count(const std::string& text, const std::string& part);

// The lines that begin with the text, in order.
std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& text);

// The "key=value" words of a line; words without "=" are skipped.
std::map<std::string, std::string> Pairs(const std::string& line);

// The three numbers after " key=" in a line ("key=x y z"); zeros stay when
// the key is missing.
void ReadVector(const std::string& line, const std::string& key, float out[3]);
