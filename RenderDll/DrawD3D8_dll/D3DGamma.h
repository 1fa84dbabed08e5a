#pragma once
// The gamma ramps and tables of the Direct3D driver, and the adapter
// identification lines.
#include <cstdint>
#include <string>
#include <vector>

// The overbright bits a device may use: 0 without hardware gamma or when
// windowed, at most 1 at 16 colour bits or fewer and 2 above, never below 0.
int D3DOverbrightBits(int wanted, bool hardwareGamma, bool windowed, int colorBits);

// vid_gamma held to 0.5..3.0; *text is the value to set the variable to
// when it was moved (null otherwise).
float D3DClampGamma(float gamma, const char** text);

// The device ramp entry i (the same for red, green and blue), and the
// software gamma table the picture code applies.
void D3DBuildGammaRamp(float gamma, int overbright, uint16_t ramp[256]);
void D3DBuildGammaTable(float gamma, uint8_t table[256]);

// The identification lines of a vendor and device, each without the
// "D3D Detected: " prefix and the newline.
std::vector<std::string> D3DDeviceIdentification(unsigned vendor, unsigned device);
