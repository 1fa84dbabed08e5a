#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"

CReferenceMap gReferenceMap;
