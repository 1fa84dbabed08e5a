#pragma once
// Sample movies: frames of two flat halves and a tone on each channel,
// written through the engine's AVI writer.
#include <string>

struct SMovieSpec
{
    const char*   mpName;            // file name in the video folder
    int           mnWidth, mnHeight;
    int           mnBits;            // 16, 24 or 32 (uncompressed input)
    bool          mbJpeg;            // frames written as "MJPG"
    int           mnFps;
    double        mdSeconds;
    int           mnRate;            // sound frames per second, 0 none
    int           mnChannels;
    double        mdToneLeft, mdToneRight;   // Hz (mono: the left one)
    unsigned char maTop[3], maBottom[3];     // R, G, B of the halves
};

// The two intro movies the engine plays at its first start.
extern const SMovieSpec gaIntroMovies[2];

// Writes the movie; "" when it was written, else what failed.
std::string WriteMovie(const std::string& path, const SMovieSpec& spec);
