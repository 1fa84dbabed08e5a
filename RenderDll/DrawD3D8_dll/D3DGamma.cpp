// Gamma ramps, the software gamma table and the vendor table.
#include "RenderDll/DrawD3D8_dll/D3DGamma.h"
#include <cmath>

// Turns a gamma setting and an overbright count into 256-entry lookup tables, and adapter numbers
// into text lines. Two small functions hold the requested values to a range before the table
// builders use them. Identification searches two constant tables, first for the vendor and then
// for that vendor's devices. No state is kept between calls, so each result depends on the
// arguments alone.
int D3DOverbrightBits(int wanted, bool hardwareGamma, bool windowed, int colorBits)
{
    if (!hardwareGamma || windowed)
        return 0;
    int most = colorBits <= 16 ? 1 : 2;
    if (wanted > most)
        wanted = most;
    return wanted < 0 ? 0 : wanted;
}

float D3DClampGamma(float gamma, const char** text)
{
    *text = nullptr;
    if (gamma < 0.5f)
    {
        *text = "0.5";
        return 0.5f;
    }
    if (gamma > 3.0f)
    {
        *text = "3.0";
        return 3.0f;
    }
    return gamma;
}

void D3DBuildGammaRamp(float gamma, int overbright, uint16_t ramp[256])
{
    for (int i = 0; i < 256; i++)
    {
        int v = i;
        // Gamma 1 skips the power, so the curve is exactly i.
        if (gamma != 1.0f)
            v = (int)lround(255.0 * pow(i / 255.0, 1.0 / gamma));
        // Each overbright bit doubles the value and the excess saturates: at gamma 2 with one bit,
        // entry 64 becomes 128, then 256, then 255.
        v <<= overbright;
        if (v > 255)
            v = 255;
        if (v < 0)
            v = 0;
        ramp[i] = (uint16_t)(v << 8);
    }
}

void D3DBuildGammaTable(float gamma, uint8_t table[256])
{
    for (int j = 0; j < 256; j++)
    {
        // Adding 0.5 before floor rounds to nearest. No overbright enters here, so entry 64 at
        // gamma 2 stays 128.
        int v = (int)floor(255.0 * pow(j / 255.0, 1.0 / gamma) + 0.5);
        table[j] = (uint8_t)(v > 255 ? 255 : v < 0 ? 0 : v);
    }
}

namespace {

struct SDeviceRow
{
    unsigned    mnVendor;
    unsigned    mnFirst, mnLast;
    const char* mpName;
};

struct SVendorRow
{
    unsigned    mnVendor;
    const char* mpName;
};

const SVendorRow gVendors[] =
{
    { 0x1002, "ATI video card" },
    { 0x10DE, "NVidia video card" },
    { 0x121A, "3dfx video card" },
    { 0x12D2, "NVidia video card" },
    { 0x8086, "Intel video card" },
    { 0x102B, "Matrox video card" },
};

const SDeviceRow gDevices[] =
{
    { 0x1002, 0x4742, 0x4742, "ATI Rage Pro" },
    { 0x1002, 0x5246, 0x5246, "ATI Rage 128" },
    { 0x10DE, 0x20, 0x20, "Riva TNT" },
    { 0x10DE, 0x28, 0x28, "Riva TNT2" },
    { 0x10DE, 0x29, 0x29, "Riva TNT2 Ultra" },
    { 0x10DE, 0x100, 0x103, "GeForce256 (or higher)" },
    { 0x10DE, 0x110, 0x113, "GeForce256 (or higher)" },
    { 0x10DE, 0x150, 0x153, "GeForce256 (or higher)" },
    { 0x121A, 1, 1, "3dfx Voodoo" },
    { 0x121A, 2, 2, "3dfx Voodoo2" },
    { 0x121A, 3, 3, "3dfx Voodoo Banshee" },
    { 0x121A, 5, 5, "3dfx Voodoo3" },
    { 0x12D2, 0x18, 0x19, "Riva 128" },
    { 0x8086, 0x7800, 0x7800, "Intel i740" },
    { 0x8086, 7121, 7121, "Intel 810L" },
    { 0x8086, 7123, 7123, "Intel 810 DC100" },
    { 0x8086, 7125, 7125, "Intel 810E" },
    { 0x102B, 0x521, 0x521, "Matrox G200" },
    { 0x102B, 0x525, 0x525, "Matrox G400" },
};

} // namespace

std::vector<std::string> D3DDeviceIdentification(unsigned vendor, unsigned device)
{
    std::vector<std::string> lines;
    for (const SVendorRow& v : gVendors)
        if (v.mnVendor == vendor)
        {
            lines.push_back(v.mpName);
            // Ranges include both ends: 0x10DE with 0x102 adds the GeForce256 line, while a device
            // in no range leaves the vendor line alone.
            for (const SDeviceRow& d : gDevices)
                if (d.mnVendor == vendor && device >= d.mnFirst && device <= d.mnLast)
                    lines.push_back(d.mpName);
            return lines;
        }
    lines.push_back("Generic 3D accelerator");
    return lines;
}
