// STAND-IN until the blast volumes land: the sonic cloud (object type 34)
// that a sonic projectile leaves; it frees itself after w_sonic_life_time.
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include "Engine/Server/PrGlobals.h"

namespace {

class CSonicCloudStandIn : public CSObject
{
public:
    void mfSpawn() override
    {
        classname = "VolumeBuhh";
        nextthink = gPrGlobals.time + GetVariableValue("w_sonic_life_time");
    }
    void mfThink() override { freed = 1; }
};

CFactoryRegistrar gSonicCloud(MakeSObject<CSonicCloudStandIn>, GetSObjectRegistry(), "VolumeBuhh", 34, 0,
                              &CSObject::msClassInfo);

} // namespace
