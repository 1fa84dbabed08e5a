#pragma once
// The object code's calls into the server world: link, unlink, the trigger
// and solid lists of a box, traces, forwarded to the server world.
class CSObject;

struct SObjectTrace
{
    int       startsolid;
    float     fraction;
    float     endpos[3];
    CSObject* ent;
};

enum { AREA_SOLID = 1, AREA_TRIGGERS = 2 };

void         WorldLinkObject(CSObject* obj);
void         WorldUnlinkObject(CSObject* obj);
// Objects whose absolute boxes meet the box, from the solid or trigger lists.
int          WorldAreaObjects(const float* mins, const float* maxs, CSObject** list, int max, int kind);
SObjectTrace WorldTrace(const float* start, const float* mins, const float* maxs, const float* end,
                        CSObject* pass, int mask);
