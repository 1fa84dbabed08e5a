// Constant parameters of hardware-section programs: the block reader, the
// evaluation and the freeing.
#include "RenderDll/Common/EffectorHW.h"
#include <string>

// Builds, evaluates and frees the constant parameters of a hardware program. EfCompileProgramParam
// reads one block's text into a local SVPParam, calling CompileComponent for each slot, and
// appends it to the list only when the register is valid. EfEvalProgramParam asks each component
// for its value at call time, so waves keep moving. EfFreeProgramParams must run before a list is
// dropped, because the entries hold raw component pointers.
static const char* EfName(SEffector* ef)
{
    return ef ? ef->msName : "";
}

static int CompileComponent(int index, SVPParam* param, const char* name, char* value, SEffector* ef)
{
    CParamComp* comp;
    if (name && *name)
    {
        if (strcasecmp(name, "Wave"))
        {
            gpSystem->mfPrintf(3, "Unknown component type '%s' for params section in Effector '%s'\n", name,
                               EfName(ef));
            // The slot keeps what it had. A fresh slot stays null and evaluates to 0.
            return 0;
        }
        CParamCompWave* wave = new CParamCompWave;
        CEffector::mfCompileWaveForm(&wave->mWave, value);
        comp = wave;
    }
    else
        comp = new CParamCompConst(ParseFloat(value ? value : ""));
    // All may already have filled this slot, so the old component goes first.
    delete param->mpComps[index];
    param->mpComps[index] = comp;
    return 1;
}

int EfCompileProgramParam(char* text, SEffector* ef, int maxReg, TArray<SVPParam>* list)
{
    enum { REG = 1, ALL, COMP };
    static const STokenDesc table[] = { { REG, "Reg" }, { ALL, "All" }, { COMP, "Comp" }, { 0, nullptr } };
    SVPParam param = {};
    bool     haveReg = false;
    int      next = 0;
    char*    name;
    char*    value;
    int      id;
    while (text && (id = GetListToken(&text, table, &name, &value)) != -2)
    {
        switch (id)
        {
        case REG:
        {
            // The register number may arrive as the item's name or as its value.
            const char* v = name && *name ? name : value;
            if (!v)
            {
                gpSystem->mfPrintf(3, "Missing Reg parameter for Params section in Effector '%s'\n", EfName(ef));
                break;
            }
            param.mnReg = ParseInt(v);
            haveReg = true;
            break;
        }
        case COMP:
            // Components past the fourth are ignored.
            if (next < 4)
            {
                CompileComponent(next, &param, name, value, ef);
                next++;
            }
            break;
        case ALL:
            // Fills only the slots Comp has not reached: after two Comp items, slots 2 and 3. As
            // next does not move, a later Comp replaces slot 2.
            for (int i = next; i < 4; i++)
            {
                // Each component reads its own copy of the text.
                std::string copy = value ? value : "";
                CompileComponent(i, &param, name, value ? &copy[0] : nullptr, ef);
            }
            break;
        default:
            break;
        }
    }
    // A block that loads no register, or one outside the constants, would
    // fail on the device at every use: it is refused here.
    bool refuse = false;
    if (!haveReg)
    {
        gpSystem->mfPrintf(3, "Params section without Reg in Effector '%s' (skipped)\n", EfName(ef));
        refuse = true;
    }
    else if (param.mnReg < 0 || param.mnReg > maxReg)
    {
        gpSystem->mfPrintf(3, "Invalid Reg %d for Params section in Effector '%s' (0 to %d)\n", param.mnReg,
                           EfName(ef), maxReg);
        refuse = true;
    }
    if (refuse)
    {
        // The parameter never reaches the list, so nothing else would free its components.
        for (CParamComp*& c : param.mpComps)
            delete c;
        return 1;
    }
    // From here the list's entry owns the components.
    list->mfAddElem(param);
    return 1;
}

void EfEvalProgramParam(const SVPParam& param, float out[4])
{
    for (int c = 0; c < 4; c++)
        out[c] = param.mpComps[c] ? param.mpComps[c]->mfGet() : 0.0f;
}

void EfFreeProgramParams(TArray<SVPParam>* list)
{
    for (int i = 0; i < list->mnUse; i++)
        for (CParamComp*& c : list->mpData[i].mpComps)
        {
            delete c;
            c = nullptr;
        }
    list->mfFree();
}
