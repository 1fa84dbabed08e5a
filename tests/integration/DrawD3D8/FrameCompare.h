#pragma once
// Two drivers' pictures of one view compared: the share of pixels off edges
// (an edge: the first picture's 3 x 3 neighbourhood spans more than 24 in a
// channel) with a channel off by more than 6, the mean difference, and the
// largest 16 x 16 block mean difference. Pictures are red, green, blue rows.
#include <vector>

struct SDiff
{
    double mFarShare = 0;   // pixels off edges with a channel off by more than 6
    double mMean = 0;       // mean |d| over every channel
    int    mWorstBlock = 0; // largest 16 x 16 block mean difference
};

SDiff Compare(const std::vector<unsigned char>& gl, const std::vector<unsigned char>& d3d, int w, int h);
