#pragma once
// Whole files for tests. Writing makes the missing folders and throws
// std::runtime_error when it cannot; reading a missing file gives nothing.
#include <string>
#include <vector>

void WriteFile(const std::string& path, const std::string& bytes);
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);
std::string ReadFile(const std::string& path);
std::vector<unsigned char> ReadBytes(const std::string& path);

// The menus' files beside the program (Interface.ini, Strings.ini, bots.ini,
// credits.ini) copied from the build's Bin into a whole run's folder, where
// the program reads them. False when one is missing.
bool CopyMenuFiles(const std::string& bin, const std::string& run);
