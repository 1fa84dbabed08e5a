/*
 * Holds the list of sample sounds and turns a row of it into the bytes of a WAV file. SampleSounds
 * builds the list once, the hand-set rows first and then the generated client and voice rows.
 * SampleSoundFile computes the samples from pitch, sweep and length and puts them behind the chunk
 * headers, using the little-endian helpers Put16 and Put32. It touches no file; the caller saves
 * the bytes.
 */
#include "NorvaSound/SoundTable.h"
#include <cmath>

const std::vector<SSampleSound>& SampleSounds()
{
    static const std::vector<SSampleSound> table = {
        { "Music/MyMus.wav", 22050, 16, 2, 4.0, 220, 330, 0, -1, -1 },
        { "Ambient/torch.wav", 22050, 16, 1, 1.5, 0, 0, 0, 0, 22050 },
        { "elevator/fast_platf_start.wav", 22050, 16, 1, 0.4, 110, 110, 200, -1, -1 },
        { "elevator/fast_platf_go.wav", 22050, 16, 1, 1.0, 150, 150, 0, -1, -1 },
        { "elevator/fast_platf_end.wav", 22050, 16, 1, 0.4, 190, 190, -200, -1, -1 },
        { "items/am_pickup.wav", 22050, 8, 1, 0.3, 880, 880, 0, -1, -1 },
        { "weapon/w_pickup.wav", 11025, 16, 1, 0.3, 660, 660, 300, -1, -1 },
        { "items/ar_pickup.wav", 44100, 16, 1, 0.3, 990, 990, 0, -1, -1 },
        { "items/mh_pickup.wav", 22050, 16, 1, 0.5, 523, 523, 500, -1, -1 },
        { "player/jump.wav", 22050, 16, 1, 0.25, 300, 300, 800, -1, -1 },
        { "player/pain_1.wav", 22050, 16, 1, 0.4, 200, 200, -300, -1, -1 },
        { "misc/tele_in.wav", 22050, 16, 1, 0.8, 400, 400, 1200, -1, -1 },
        { "misc/jumppad_1.wav", 22050, 16, 1, 0.3, 250, 250, 600, -1, -1 },
    };
    static const std::vector<SSampleSound> all = [] {
        std::vector<SSampleSound> rows = table;
        // The client game's own sounds: short tones, one pitch each, so a
        // test can tell them apart by name only.
        static const char* const client[] = {
            "Misc/gib_sound.wav", "Ambient/dsThund1.wav", "Ambient/dsThund2.wav", "Ambient/dsThund3.wav",
            "Player/StepWade.wav", "Player/StepSlosh.wav", "Player/StepLadder.wav", "player/sand_jump.wav",
            "player/pain_8.wav", "player/pain_2.wav", "player/pain_3.wav", "player/pain_4.wav",
            "player/pain_5.wav", "player/pain_6.wav", "player/pain_7.wav", "player/water_in.wav",
            "player/water_out.wav", "player/water_un.wav", "player/gasp.wav", "misc/spawn.wav",
            "weapon/rl/rl_expl_2.wav", "player/player_underwater.wav", "weapon/gl/expl.wav",
            "weapon/gl/expl_1.wav", "weapon/brass.wav", "weapon/hyperblaster/expl.wav",
            "weapon/hyperblaster/expl2.wav", "coment/weretflag.wav", "coment/blueretflag.wav",
            "coment/redretflag.wav", "coment/wecapflag.wav", "coment/bluecap.wav", "coment/redcap.wav",
            // fire and flight sounds of the weapons
            "weapon/pistol/shot_2.wav", "weapon/mg/mg_1.wav", "weapon/mg/mg_2.wav", "weapon/shotgun/shot_1.wav",
            "weapon/gl/shot.wav", "weapon/rifle/shot.wav", "weapon/rl/rl_6_1.wav", "weapon/rl/rl_4_1.wav",
            "weapon/rl/rl_1_1.wav", "weapon/hyperblaster/shot.wav", "weapon/rl/fly.wav",
            "weapon/supersonic/fly1.wav",
            // footsteps of the Stone and Metal materials
            "player/step_stone1.wav", "player/step_stone2.wav", "player/step_metal1.wav", "player/step_metal2.wav",
        };
        // The voice rows, under each voice folder.
        static const char* const folders[] = { "player/ron/", "player/baster/", "player/lr300/", "player/cat/",
                                               "player/default/" };
        static const char* const voices[] = { "jump.wav", "pain25.wav", "pain50.wav", "pain75.wav", "pain100.wav",
                                              "death1.wav", "death2.wav", "death3.wav", "drown.wav", "gurp1.wav",
                                              "gurp2.wav" };
        // Static because the rows are given c_str() pointers into these strings. The list is also
        // filled completely before the first pointer is taken, since growing it could move the
        // strings. Five folders times eleven voices make 55 names.
        static std::vector<std::string> names;
        for (const char* f : folders)
            for (const char* v : voices)
                names.push_back(std::string(f) + v);
        double hz = 300;
        // Braced initialisers run left to right, so both channels get the raised pitch: 307 Hz for
        // the first name, 314 for the second. The voice rows carry on from the last value.
        for (const char* n : client)
            rows.push_back({ n, 22050, 16, 1, 0.2, hz += 7, hz, 0, -1, -1 });
        for (const std::string& n : names)
            rows.push_back({ n.c_str(), 22050, 16, 1, 0.2, hz += 7, hz, 0, -1, -1 });
        return rows;
    }();
    return all;
}

namespace {

void Put32(std::vector<unsigned char>& b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back((unsigned char)(v >> (8 * i)));
}
void Put16(std::vector<unsigned char>& b, unsigned v)
{
    b.push_back((unsigned char)v);
    b.push_back((unsigned char)(v >> 8));
}
void PutId(std::vector<unsigned char>& b, const char* id)
{
    for (int i = 0; i < 4; i++)
        b.push_back((unsigned char)id[i]);
}

} // namespace

std::vector<unsigned char> SampleSoundFile(const SSampleSound& s)
{
    const int frames = (int)(s.rate * s.seconds);
    const int bytes = frames * s.channels * s.bits / 8;
    std::vector<unsigned char> b;
    PutId(b, "RIFF");
    // Placeholder: the RIFF size depends on the chunks that follow and is filled in at the end.
    Put32(b, 0);
    PutId(b, "WAVE");
    PutId(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, s.channels);
    Put32(b, s.rate);
    // Bytes per second, then the block size: 16-bit stereo at 22050 gives 88200 and 4.
    Put32(b, s.rate * s.channels * s.bits / 8);
    Put16(b, s.channels * s.bits / 8);
    Put16(b, s.bits);
    // A negative cue leaves out both chunks. mark counts only together with a cue, because its
    // label refers to cue point 1.
    if (s.cue >= 0)
    {
        PutId(b, "cue ");
        // 28 is the four-byte count plus one cue point of 24 bytes.
        Put32(b, 28);
        Put32(b, 1);
        Put32(b, 1);
        Put32(b, s.cue);
        PutId(b, "data");
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, s.cue);
        if (s.mark >= 0)
        {
            PutId(b, "LIST");
            // 24 counts "adtl", the eight-byte ltxt header and its 12 bytes.
            Put32(b, 24);
            PutId(b, "adtl");
            PutId(b, "ltxt");
            Put32(b, 12);
            Put32(b, 1);
            Put32(b, s.mark);
            PutId(b, "mark");
        }
    }
    PutId(b, "data");
    Put32(b, bytes);
    // The fixed seed gives the same noise on each run.
    uint32_t noise = 12345;
    for (int f = 0; f < frames; f++)
    {
        const double t = (double)f / s.rate;
        // A short fade at both ends keeps the sounds free of clicks.
        double env = std::min(1.0, std::min(t, s.seconds - t) / 0.01);
        for (int c = 0; c < s.channels; c++)
        {
            double hz = c ? s.right : s.left;
            double v;
            // A pitch above 0 gives a sine whose frequency at time t is hz + sweep * t; the 0.5
            // comes from integrating that into a phase. 300 Hz with sweep 800 reaches 500 Hz after
            // 0.25 seconds. A pitch of 0 gives noise.
            if (hz > 0)
                v = sin(2 * M_PI * (hz * t + 0.5 * s.sweep * t * t));
            else
            {
                noise = noise * 1103515245u + 12345u;
                // Fifteen bits, 0 to 32767, are scaled to the range -1 to 1.
                v = ((noise >> 16) & 0x7fff) / 16383.5 - 1.0;
            }
            // Peaks stay at half of full scale, about 16384. WAV keeps 8-bit samples unsigned with
            // silence at 128, so there the same peaks lie near 64 and 192.
            int sample = (int)lround(v * env * 0.5 * 32767);
            if (s.bits == 16)
                Put16(b, (unsigned)(sample & 0xffff));
            else
                b.push_back((unsigned char)((sample >> 8) + 128));
        }
    }
    // RIFF chunks are padded to an even length. 0.3 seconds of 8-bit mono at 22050 make 6615
    // bytes, so one zero follows; the data size stays 6615, but the RIFF size counts the zero.
    if (bytes & 1)
        b.push_back(0);
    // The size leaves out the eight bytes of "RIFF" and of the size field itself.
    uint32_t riff = (uint32_t)b.size() - 8;
    for (int i = 0; i < 4; i++)
        b[4 + i] = (unsigned char)(riff >> (8 * i));
    return b;
}
