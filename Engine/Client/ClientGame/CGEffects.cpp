// Items as the client sees them: the item table's rows with the client's
// handles (models through the renderer's registry, the pickup sound),
// resolved when first asked for.
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Sound/Sound.h"
#include <cstring>

static_assert((int)NUM_ITEMS <= (int)CG_ITEM_ROWS, "client item handles");

namespace {

int ModelHandle(const char* name)
{
    if (!name || !*name || !gfnModelIndexForName)
        return -1;
    const int h = gfnModelIndexForName(name);
    return h > 0 ? h : -1;
}

} // namespace

void CClientGame::mfResetItemHandles()
{
    memset(maItems, 0, sizeof maItems);
}

void CClientGame::mfResolveItem(int row)
{
    SGameItem* it = ItemByIndex(row);
    if (!it || row >= CG_ITEM_ROWS)
        return;
    SItemHandles& h = maItems[row];
    h.mnWorldModel = ModelHandle(it->worldModel);
    h.mnWeaponModel = ModelHandle(it->weaponModel);
    h.mnHandsModel = ModelHandle(it->handsModel);
    const int sound = it->pickupSound ? gSound.mfSoundIndex(it->pickupSound) : -1;
    h.mnSound = sound > 0 ? sound : -1;
    h.mpIcon = nullptr;     // icons come with the item icons of the object effects
    h.mbResolved = 1;
}

SGameItem* CClientGame::mfFindItemByModel(int model)
{
    if (model == 0)
        return nullptr;
    for (int row = 0; row < NUM_ITEMS && gpItemTable[row].classname; row++)
    {
        if (!gpItemTable[row].worldModel)
            continue;
        if (!maItems[row].mbResolved)
            mfResolveItem(row);
        if (maItems[row].mnWorldModel == model)
            return &gpItemTable[row];
    }
    return nullptr;
}
