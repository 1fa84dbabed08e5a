#pragma once
// A top-down picture of a built reference map, for looking at: the level's
// brushes in grey (lighter for higher tops), the points by type, their
// environment positions as dots in their cluster's tint, their links as lines.
#include <string>

class CReferenceMap;

// Writes the PNG; false when it cannot be written.
bool WriteRefMapPicture(const CReferenceMap& map, const std::string& path);
