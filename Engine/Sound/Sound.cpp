#include "Engine/Sound/Sound.h"

CSound gSound;
