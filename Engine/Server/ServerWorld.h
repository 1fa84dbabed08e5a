#pragma once
// The server's objects in space: a fixed binary area tree over the level
// with the trigger and solid objects linked into it, the objects that touch
// a box, and the traces and contents queries that see the level and the
// objects together.
#include "Engine/App/ListLink.h"
#include "Engine/World/Trace.h"

class CSObject;

enum
{
    AREA_DEPTH     = 4,
    AREA_NODES     = 32,
    MAX_AREA_LIST  = 1024,
    OBJECT_LISTS   = 7,
};

struct SAreaNode
{
    int        axis;        // -1 for a leaf of the tree
    float      dist;
    SAreaNode* children[2];
    SListLink  trigger_objects;
    SListLink  solid_objects;
};

// The clip record of a trace through the objects.
struct SMoveClip
{
    float        boxmins[3], boxmaxs[3];   // the move's absolute box
    const float* mins;
    const float* maxs;
    float        mins2[3], maxs2[3];       // for monster-sized objects
    const float* start;
    const float* end;
    STrace       trace;
    CSObject*    passedict;
    int          contentmask;
    int          bPlayerClip;
    const int*   skipNumbers;              // further objects passed over, by number
    int          numSkip;
};

class CServerWorld
{
public:
    int        mbStrictAreas = 0;          // a third area is fatal
    SAreaNode  mAreaNodes[AREA_NODES];     // slot 0 unused; the root is slot 1
    int        mnNumAreaNodes = 0;
    void*      mpReferenceMap = nullptr;   // the bots' navigation map of the level
    SListLink  mObjectLists[OBJECT_LISTS]; // kept by the object classes

    CServerWorld();

    void       mfClearWorld();
    SAreaNode* mfCreateAreaNode(int depth, const float* mins, const float* maxs);
    void       mfLinkObject(CSObject* obj);
    void       mfUnlinkObject(CSObject* obj);
    int        mfAreaObjectsList(const float* mins, const float* maxs, CSObject** list, int max, int kind);
    int        mfHullForObject(CSObject* obj);
    int        mfSetAreaPortal(CSObject* obj, int open);
    int        mfPointContents(const float* point);
    int        mfObjectsPointContents(const float* point);
    // The objects numbered in skip (count numSkip) are passed over like the
    // pass object.
    STrace     mfTrace(const float* start, const float* mins, const float* maxs, const float* end,
                       CSObject* passObject, int mask, int headNode, const int* skip = nullptr, int numSkip = 0);
    STrace     mfTraceObjects(const float* start, const float* mins, const float* maxs, const float* end,
                              CSObject* passObject, int mask);
    STrace     mfSphereTrace(const float* start, float radius, const float* end, CSObject* passObject, int mask);
    // The level's brushes: their number, and the axial box of brush i when
    // its contents have one of the bits and it is an axial box.
    int        mfBrushCount();
    bool       mfBrushBox(int i, int contents, float* mins, float* maxs);
    CSObject*  mfTestObjectPosition(CSObject* obj);
    CSObject*  mfTestSpherePosition(CSObject* obj, const float* point, float radius);

    SMoveClip  mClip;                      // the box trace under way

private:
    void mfClipMoveToObjects(SMoveClip* clip);
    void mfClipSphereToObjects(SMoveClip* clip, float radius);
};

// The world object: the first object of the server's table.
CSObject* WorldObject();
