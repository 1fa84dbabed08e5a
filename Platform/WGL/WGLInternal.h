#pragma once
// What the context files of the layer share with the window layer.
#include "Platform/DriverWindow/DriverWindowInternal.h"
#include "Platform/WGL/WGL.h"
