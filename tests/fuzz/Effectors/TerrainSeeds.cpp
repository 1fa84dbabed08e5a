// Writes the terrain fuzz target's seeds: a 96 x 96 terrain of rolling
// heights with a static map and its name list, and the same at 128 cells,
// in the target's layout (size byte, two 24-bit piece lengths, pieces).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>

static void Put24(std::vector<uint8_t>& b, size_t v)
{
    for (int i = 0; i < 3; i++)
        b.push_back((uint8_t)(v >> (8 * i)));
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    mkdir(argv[1], 0755);
    const struct { int code, size; } seeds[] = { { 0, 96 }, { 2, 128 } };
    for (const auto& sd : seeds)
    {
        int W = sd.size;
        std::vector<uint8_t> hmp, smp((size_t)W * W, 0);
        int32_t hdr[2] = { W, W };
        hmp.resize(8);
        memcpy(hmp.data(), hdr, 8);
        for (int r = 0; r < W; r++)
            for (int c = 0; c < W; c++)
            {
                float v = (float)(20 + 10 * std::sin(r * 0.1) * std::cos(c * 0.07));
                uint8_t b[4];
                memcpy(b, &v, 4);
                hmp.insert(hmp.end(), b, b + 4);
                smp[(size_t)r * W + c] = (uint8_t)((r * 7 + c) % 5 == 0 ? 1 + (r + c) % 3 : 0);
            }
        const std::string list = "rock 1.0\nbush 0.5\nstone 0\nlost 2\n";
        std::vector<uint8_t> out = { (uint8_t)sd.code };
        Put24(out, hmp.size());
        Put24(out, smp.size());
        out.insert(out.end(), hmp.begin(), hmp.end());
        out.insert(out.end(), smp.begin(), smp.end());
        out.insert(out.end(), list.begin(), list.end());
        std::string path = std::string(argv[1]) + "/terrain" + std::to_string(W);
        FILE* f = fopen(path.c_str(), "wb");
        if (!f || fwrite(out.data(), 1, out.size(), f) != out.size())
            return 1;
        fclose(f);
    }
    return 0;
}
