#pragma once
// What the HUD's drawing files share: the sheet's cells, the colours, the
// text helper and the steps of one HUD frame.
#include "RenderDll/Common/RGBA.h"

class CInterface;
struct PlayerState;

namespace hud {

enum { DRAW_FLAGS = 0x10022 };

extern const SRGBA kWhite, kNormal, kGreen, kBlue, kRed;

// A cell of the HUD sheet (or of another picture) drawn at its own size.
void Sheet(int pic, int dx, int dy, int sx, int sy, int w, int h, const SRGBA* c, int flags = DRAW_FLAGS);
// Selects the font, sets the text cursor and draws the text.
void DrawText(int font, int x, int y, int flags, const char* text, int maxX = 0);
// The localised text of a name-table key, else the key itself.
const char* Text(const char* key);
// The game type in the low 7 bits of the game context.
int GameType();
// Number of scoreboard entries in the table.
int ScoreEntries();

// The media of the scoreboard, the indicators and the menus.
void LoadBoardMedia();
void LoadMarksMedia();
void LoadMenuMedia();
void LoadGraphMedia();

// Scoreboard (its own file).
void DrawScoreboard(CInterface& hud, const PlayerState& ps, int W, int H);
// Indicators.
void DrawTargetNames(const PlayerState& ps);
void DrawIndicators(CInterface& hud, const PlayerState& ps, int W, int H);
int  TargetInSight();
// Debug graphs.
void DrawGraphs(CInterface& hud, int W, int H);
// Chat line, join, command and taunt menus.
void DrawKeyMenus(CInterface& hud, int W, int H);
// Closes the line and the menus (program start).
void ResetKeyMenus();
// The key releases of this frame in queue order (codes 0-255).
int  Released(int n);
int  ReleasedCount();
int  PressedSinceGrab(int key);
// The character of a released key with the shift state of its own press.
int  KeyChar(int key);

} // namespace hud
