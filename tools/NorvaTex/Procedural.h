#pragma once
// Procedural pictures of the sample texture set: tiling value noise and the
// surfaces built on it. Everything is seeded, so a rebuild gives the same
// bytes.
#include <cstddef>
#include <vector>

struct SPicture
{
    int                w = 0, h = 0;
    std::vector<float> rgba;    // w x h x 4, 0..255, rows top to bottom

    SPicture(int width, int height) : w(width), h(height), rgba((size_t)width * height * 4, 255.0f) {}
    float* At(int x, int y) { return &rgba[((size_t)y * w + x) * 4]; }
};

// Value noise that tiles over period cells, 0..1.
float TileNoise(float x, float y, int period, unsigned seed);
// Sums octaves of TileNoise from period cells up, each half the last; 0..1.
float TileFbm(float x, float y, int period, int octaves, unsigned seed);

// The surfaces; w and h are powers of two.
SPicture BrickWall(int w, int h, unsigned seed);
SPicture FloorTiles(int w, int h, unsigned seed);
SPicture Concrete(int w, int h, unsigned seed);
SPicture MetalPlates(int w, int h, unsigned seed);
SPicture Grass(int w, int h, unsigned seed);
SPicture Ice(int w, int h, unsigned seed);
SPicture Ladder(int w, int h);
SPicture JumpPad(int w, int h, unsigned seed);
SPicture Water(int w, int h, unsigned seed);
SPicture Lava(int w, int h, unsigned seed);
SPicture NightSky(int w, int h, unsigned seed);
