// Fuzzing of what the layer reads from effector scripts: the first byte
// picks the reader (0 the assembler and the translation of what it makes,
// 1 a vertex declaration, 2 and 3 raw vertex and pixel tokens), the rest is
// its input.
#include "Platform/D3D8/D3DX8.h"
#include "Platform/D3D8/D3D8Internal.h"
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    int mode = data[0] & 3;
    data++;
    size--;
    std::string program, error;
    if (mode == 0)
    {
        ID3DXBuffer *code = nullptr, *errors = nullptr;
        if (D3DXAssembleShader(data, (UINT)size, 0, nullptr, &code, &errors) == D3D_OK)
        {
            const DWORD* t = static_cast<const DWORD*>(code->GetBufferPointer());
            size_t n = code->GetBufferSize() / 4;
            if (D3D8ShaderLength(t, n) != n)
                __builtin_trap();
            if ((t[0] >> 16) == 0xFFFF)
                D3D8TranslatePixelShader(t, n, &program, &error);
            else
                D3D8TranslateVertexShader(t, n, &program, &error);
            code->Release();
        }
        if (errors)
            errors->Release();
        return 0;
    }
    std::vector<DWORD> tokens(size / 4);
    if (!tokens.empty())
        memcpy(tokens.data(), data, tokens.size() * 4);
    if (mode == 1)
    {
        SD3D8Shader s;
        D3D8ParseDeclaration(tokens.data(), tokens.size(), &s, &error);
    }
    else
    {
        size_t n = D3D8ShaderLength(tokens.data(), tokens.size());
        if (mode == 2)
            D3D8TranslateVertexShader(tokens.data(), n ? n : tokens.size(), &program, &error);
        else
            D3D8TranslatePixelShader(tokens.data(), n ? n : tokens.size(), &program, &error);
    }
    return 0;
}
