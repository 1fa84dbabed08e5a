#pragma once
// STAND-IN until the reference map lands: its reset.
class CReferenceMap
{
public:
    void mfReset() {}
};

extern CReferenceMap gReferenceMap;
