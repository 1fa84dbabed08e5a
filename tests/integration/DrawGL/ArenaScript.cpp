/*
 * Builds the script as one string, effector by effector, with the caller's own effectors last.
 */
#include "ArenaScript.h"

std::string LevelScript(bool floorLayer, const std::string& extra)
{
    std::string s = ".StartScript\nVersion = 1.0\n";
    auto lit = [&](const char* name, const char* map, const char* extra) {
        // The lightmap layer multiplies the texture beneath it, so a layer passed in extra comes
        // after that and is blended over the lit result without being darkened itself.
        s += std::string(".Effector '") + name + "'\n(\n  Layer { Map = " + map + " }\n" +
             "  Layer { Map = $Lightmap  Blend = \"DST_COLOR ZERO\" }\n" + extra + ")\n";
    };
    lit("base/floor", "base/floor",
        floorLayer ? "  Layer { Map = sky/night  Blend = \"ONE ONE\"  tcMod { Scroll { UScroll = 0.5  VScroll = 0.25 } } }\n"
                   : "");
    lit("base/wall", "base/wall", "");
    lit("base/ceiling", "base/wall", "");
    lit("base/trim", "base/floor", "");
    lit("base/jumppad", "base/floor", "");
    lit("base/ice", "base/ice", "");
    s += ".Effector 'sky/night'\n(\n  Params { SkyBox = sky/night  NoDetail }\n  Layer { Map = sky/night }\n)\n";
    // The extra text may replace the water's layer (a line starting "Water:").
    std::string waterLayer = "  Layer { Map = liquids/water  Blend = \"SRC_ALPHA ONE_MINUS_SRC_ALPHA\"  AlphaGen 'Fixed' = 0.6 }\n";
    std::string more = extra;
    if (more.rfind("Water:", 0) == 0)
    {
        // The layer is what stands between the 6 characters of "Water:" and the newline, which the
        // caller must supply; the text after it stays in more and is appended as effectors.
        size_t end = more.find('\n');
        waterLayer = more.substr(6, end - 6) + "\n";
        more = more.substr(end + 1);
    }
    s += ".Effector 'liquids/water'\n(\n  Params { Sort = Water  Cull = None }\n" + waterLayer + ")\n";
    return s + more;
}
