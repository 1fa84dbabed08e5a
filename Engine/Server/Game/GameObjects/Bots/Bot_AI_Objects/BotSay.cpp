// The phrase book: its phrase files, its weighted choice and its record
// file. The book owns its texts: the AI world's string pool is shared with
// the AI file and finds texts case-blind, so it would hand back another
// phrase's text for a key of other case.
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/BotSay.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "Engine/App/FactoryRegistry.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "System/Win32/SystemDriver.h"

namespace
{
const char* kName = "BotSay";
const int   kMaxFile = 4 * 1024 * 1024;

CNorvaObject* MakeBotSay(const char*, int, int) { return new CIdealXData_BotSay; }
CFactoryRegistrar gBotSayRegistrar(MakeBotSay, GetXDataRegistry(), kName, 0, 0, &CIdealXData_BotSay::msClassInfo);

// The whole file, when it opens and holds at most the limit.
bool ReadWhole(const char* path, std::string& out)
{
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f)
        return false;
    out.clear();
    char buf[8192];
    bool ok = true;
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) {
        if (out.size() + n > (size_t)kMaxFile) {
            ok = false;
            break;
        }
        out.append(buf, n);
    }
    ok = ok && !ferror(f);
    fclose(f);
    return ok;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A backslash gives the next character, a newline for the letter n (and in
// the record file a carriage return for r); a backslash that ends the text
// stays.
size_t TakeEscaped(const char* t, size_t k, size_t end, char* out, bool record = false)
{
    if (t[k] == '\\' && k + 1 < end) {
        const char c = t[k + 1];
        *out = c == 'n' ? '\n' : record && c == 'r' ? '\r' : c;
        return k + 2;
    }
    *out = t[k];
    return k + 1;
}

void Append(std::string& s, char c)
{
    if (s.size() < BOTSAY_MAX_TEXT)
        s += c;
}

// One value of the record file: backslashes, newlines and carriage
// returns escaped, so each value is one line.
void WriteValue(FILE* f, const std::string& v)
{
    for (char c : v) {
        if (c == '\\')
            fputs("\\\\", f);
        else if (c == '\n')
            fputs("\\n", f);
        else if (c == '\r')
            fputs("\\r", f);
        else
            fputc(c, f);
    }
    fputc('\n', f);
}

// Walks the lines of a text: up to a newline or a zero character, each cut
// at the longest line.
class CLines
{
public:
    CLines(const char* t, size_t n, size_t longest = BOTSAY_MAX_TEXT) : mpText(t), mnSize(n), mnLongest(longest) {}
    bool mfNext(size_t& begin, size_t& end)
    {
        if (mnAt >= mnSize)
            return false;
        size_t e = mnAt;
        while (e < mnSize && mpText[e] != '\n' && mpText[e] != 0)
            e++;
        begin = mnAt;
        end = std::min(e, mnAt + mnLongest);
        mnAt = e + 1;
        return true;
    }

private:
    const char* mpText;
    size_t      mnSize;
    size_t      mnLongest;
    size_t      mnAt = 0;
};
}   // namespace

CClassInfo CIdealXData_BotSay::msClassInfo("CIdealXData_BotSay", &CNorvaObject::msClassInfo);

CIdealXData_BotSay::CIdealXData_BotSay()
{
    for (int& b : Buckets)
        b = -1;
}

int CIdealXData_BotSay::mfKeyHash(const char* key)
{
    unsigned sum = 0;
    for (const char* p = key; p && *p; p++)
        sum += (unsigned char)*p;
    return (int)(sum & 255);
}

void CIdealXData_BotSay::mfClear()
{
    Phrases.clear();
    for (int& b : Buckets)
        b = -1;
    LastPhrase.clear();
    PreviousPhrase.clear();
}

bool CIdealXData_BotSay::mfAdd(const char* key, const char* phrase, const char* sound, float value)
{
    if (!key || !*key || Phrases.size() >= BOTSAY_MAX_PHRASES)
        return false;
    SBotPhrase p;
    p.key.assign(key, strnlen(key, BOTSAY_MAX_TEXT));
    p.phrase.assign(phrase ? phrase : "", phrase ? strnlen(phrase, BOTSAY_MAX_TEXT) : 0);
    p.hasSound = sound != nullptr;
    if (sound)
        p.sound.assign(sound, strnlen(sound, BOTSAY_MAX_TEXT));
    p.value = value;
    p.hash = (unsigned char)mfKeyHash(p.key.c_str());
    p.length = (unsigned char)(p.phrase.size() & 255);
    p.next = Buckets[p.hash];
    Buckets[p.hash] = (int)Phrases.size();
    Phrases.push_back(std::move(p));
    return true;
}

int CIdealXData_BotSay::mfParse(const char* text, size_t length)
{
    if (!text)
        return 0;
    int added = 0;
    CLines lines(text, length);
    for (size_t k, end; lines.mfNext(k, end) && Phrases.size() < BOTSAY_MAX_PHRASES;) {
        std::string words[3];
        int n = 0;
        bool comment = false;
        while (n < 3) {
            while (k < end && Blank(text[k]))
                k++;
            if (k >= end)
                break;
            if (n == 0 && (text[k] == ';' || (text[k] == '/' && k + 1 < end && text[k + 1] == '/'))) {
                comment = true;
                break;
            }
            bool quoted = false;
            while (k < end && (quoted || !Blank(text[k]))) {
                if (text[k] == '"') {
                    quoted = !quoted;
                    k++;
                    continue;
                }
                char c;
                k = TakeEscaped(text, k, end, &c);
                Append(words[n], c);
            }
            n++;
        }
        if (!comment && n > 0 && mfAdd(words[0].c_str(), words[1].c_str(), n > 2 ? words[2].c_str() : nullptr))
            added++;
    }
    return added;
}

bool CIdealXData_BotSay::mfLoadPhraseFile(const char* folder, const char* first, const char* second)
{
    for (const char* name : { first, second }) {
        if (!CIdeal_AI_World::mfIsSafeAIName(name))
            continue;   // never a path out of the folder
        char file[128], path[512];
        snprintf(file, sizeof file, "%s.ini", name);
        if (!gpSystem || gpSystem->mfMakePath(file, folder, path, sizeof path) < 0)
            continue;
        FILE* probe = fopen(path, "rb");
        if (!probe)
            continue;
        fclose(probe);
        std::string text;
        if (ReadWhole(path, text))
            mfParse(text.data(), text.size());
        return true;
    }
    return false;
}

const SBotPhrase* CIdealXData_BotSay::mfChoose(const char* key)
{
    if (!key)
        return nullptr;
    int found[BOTSAY_MAX_CHOICE];
    float weight[BOTSAY_MAX_CHOICE];
    int n = 0;
    float sum = 0;
    for (int e = Buckets[mfKeyHash(key)]; e >= 0 && n < BOTSAY_MAX_CHOICE; e = Phrases[e].next) {
        const SBotPhrase& p = Phrases[e];
        if (p.key != key)
            continue;
        float w = p.length < 100 ? 100 - 0.5f * p.length : 50;
        if (p.phrase == LastPhrase)
            w *= 0.1f;
        if (p.phrase == PreviousPhrase)
            w *= 0.3f;
        found[n] = e;
        weight[n++] = w;
        sum += w;
    }
    if (!n)
        return nullptr;
    const float x = (float)(rand() & 0x7FFF) / 32767.0f * sum;
    float run = 0;
    for (int i = 0; i < n; i++) {
        run += weight[i];
        if (run >= x) {
            const SBotPhrase& p = Phrases[found[i]];
            PreviousPhrase = LastPhrase;
            LastPhrase = p.phrase;
            return &p;
        }
    }
    return &Phrases[found[0]];
}

int CIdealXData_BotSay::mfCallProcedure(int mode)
{
    if (mode == 1) {
        InUse = 1;
        mfLoadPhraseFile(gszBotMapsPath, Names[0], Names[1]);
        return 0;
    }
    if (mode == 2) {
        InUse = 1;
        const SBotPhrase* p = mfChoose(Key);
        Phrase = p ? p->phrase.c_str() : nullptr;
        Sound = p && p->hasSound ? p->sound.c_str() : nullptr;
        return 0;
    }
    InUse = 0;
    return -1;
}

void CIdealXData_BotSay::mfDump(FILE* f)
{
    if (!f)
        return;
    fprintf(f, "BotSay: %i phrases; last \"%s\"; previous \"%s\"\n", (int)Phrases.size(), LastPhrase.c_str(),
            PreviousPhrase.c_str());
    for (const SBotPhrase& p : Phrases)
        fprintf(f, "  %-10s %3i \"%s\" %s\n", p.key.c_str(), p.hash, p.phrase.c_str(),
                p.hasSound ? p.sound.c_str() : "NULL");
}

bool CIdealXData_BotSay::mfSave(const char* path)
{
    FILE* f = path ? fopen(path, "w") : nullptr;
    if (!f)
        return false;
    fprintf(f, "%s\n", kName);
    fprintf(f, "%i\n", (int)Phrases.size());
    // In the order added, so the buckets come back in the same order.
    for (const SBotPhrase& p : Phrases) {
        fprintf(f, "%.2f\n", p.value);
        WriteValue(f, p.key);
        WriteValue(f, p.phrase);
        if (p.hasSound)
            WriteValue(f, p.sound);
        else
            fputs("NULL\n", f);
    }
    bool ok = !ferror(f);
    return fclose(f) == 0 && ok;
}

void CIdealXData_BotSay::mfLoad(const char* path)
{
    std::string text;
    if (ReadWhole(path, text))
        mfLoadText(text.data(), text.size(), path);
}

// Each value is read as its whole line, so phrases keep their blanks; the
// count is cut at the book's size and the record ends early with its text.
void CIdealXData_BotSay::mfLoadText(const char* text, size_t length, const char* where)
{
    // An escaped value of the longest phrase takes up to twice its length.
    CLines lines(text, length, 2 * BOTSAY_MAX_TEXT + 2);
    auto next = [&](std::string& out) {
        size_t k, end;
        if (!lines.mfNext(k, end))
            return false;
        if (end > k && text[end - 1] == '\r')
            end--;
        out.clear();
        while (k < end) {
            char c;
            k = TakeEscaped(text, k, end, &c, true);
            out += c;
        }
        return true;
    };
    std::string v;
    if (!next(v) || strcasecmp(v.c_str(), kName) != 0) {
        if (gpSystem)
            gpSystem->mfPrintf(3, "Error? incorrect classname in %s\n", where ? where : "");
        return;
    }
    if (!next(v))
        return;
    long count = strtol(v.c_str(), nullptr, 10);
    if (count < 0)
        count = 0;
    if (count > BOTSAY_MAX_PHRASES)
        count = BOTSAY_MAX_PHRASES;
    std::string key, phrase, sound;
    for (long i = 0; i < count; i++) {
        if (!next(v) || !next(key) || !next(phrase) || !next(sound))
            break;
        float value = strtof(v.c_str(), nullptr);
        if (!(value == value))
            value = 0;
        mfAdd(key.c_str(), phrase.c_str(), sound == "NULL" ? nullptr : sound.c_str(), value);
    }
}
