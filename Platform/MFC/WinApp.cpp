// The application object, message-map dispatch, message boxes and the
// start of a dialog program over GTK 3.
#include "Platform/MFC/Afx.h"
#include "Platform/MFC/Dialog.h"
#include "Platform/MFC/Resource.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtk/gtk.h>
#include <map>

static const CRuntimeClass gCmdTargetClass = {"CCmdTarget"};
// Holds only the terminator, whose zero nMessage stops the scan in OnCmdMsg. With the null
// pBaseMap below, a walk that gets here ends here.
static const AFX_MSGMAP_ENTRY gNoEntries[] = {END_MESSAGE_MAP_ENTRY};
static const AFX_MSGMAP gCmdTargetMap = {nullptr, gNoEntries};

const CRuntimeClass* CCmdTarget::GetRuntimeClass() const { return &gCmdTargetClass; }
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return &gCmdTargetMap; }

static bool Matches(const AFX_MSGMAP_ENTRY& e, UINT message, UINT code, UINT id)
{
    if (e.nMessage != message)
        return false;
    // Commands and notifications also compare the code and an inclusive id range: with nID 1000
    // and nLastID 1003, id 1002 matches and 1004 does not. Other messages match on the number
    // alone.
    if (message == WM_COMMAND || message == WM_NOTIFY)
        return e.nCode == code && id >= e.nID && id <= e.nLastID;
    return true;
}

// Walks from the object's own map towards its bases and runs the first entry that matches, so a
// derived handler hides a base one. False means no entry matched, and *result is then untouched.
bool CCmdTarget::OnCmdMsg(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pBaseMap)
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage; e++)
        {
            if (!Matches(*e, message, code, id))
                continue;
            // nSig names the real type of the handler behind pfn. Each cast must restore exactly
            // that type, since a call through a different member pointer type is undefined.
            switch (e->nSig)
            {
            case AfxSig_v:
                (this->*e->pfn)();
                break;
            case AfxSig_notify:
                (this->*reinterpret_cast<void (CCmdTarget::*)(NMHDR*, LRESULT*)>(e->pfn))((NMHDR*)lParam, result);
                break;
            case AfxSig_syscommand:
                (this->*reinterpret_cast<void (CCmdTarget::*)(UINT, LPARAM)>(e->pfn))((UINT)wParam, lParam);
                break;
            case AfxSig_hicon:
                *result = (LRESULT)(this->*reinterpret_cast<HICON (CCmdTarget::*)()>(e->pfn))();
                break;
            }
            return true;
        }
    return false;
}

// ---------------------------------------------------------------- CWinApp
static CWinApp* gpApp = nullptr;

CWinApp::CWinApp(LPCTSTR appName) : m_pszAppName(appName)
{
    gpApp = this;
}

CWinApp::~CWinApp()
{
    // The end of an older object must not unregister a newer one.
    if (gpApp == this)
        gpApp = nullptr;
}

BOOL CWinApp::InitInstance() { return FALSE; }

CWinApp* AfxGetApp() { return gpApp; }

// Icons are drawn once from their tables and kept.
HICON CWinApp::LoadIcon(UINT id) const
{
    // The cache keeps the reference to each pixbuf, so a caller must not unref what it gets.
    static std::map<UINT, GdkPixbuf*> icons;
    auto it = icons.find(id);
    if (it != icons.end())
        return it->second;
    const SIconResource* icon = AfxFindIcon((int)id);
    if (!icon)
        return nullptr;
    int n = icon->mnSize;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, n, n);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
        {
            // Four bytes per pixel, RGBA. Rows step by stride because GdkPixbuf may pad them
            // beyond n * 4 bytes.
            guchar* p = pixels + y * stride + x * 4;
            const char* row = icon->mppRows[y];
            // A row shorter than the icon is filled up with transparent pixels; a letter that is
            // not in the palette also ends up transparent.
            char letter = (int)strlen(row) > x ? row[x] : ' ';
            const char* at = letter == ' ' ? nullptr : strchr(icon->mpLetters, letter);
            unsigned rgb = at ? icon->mpColours[at - icon->mpLetters] : 0;
            p[0] = (guchar)(rgb >> 16);
            p[1] = (guchar)(rgb >> 8);
            p[2] = (guchar)rgb;
            p[3] = at ? 255 : 0;
        }
    icons[id] = pixbuf;
    return pixbuf;
}

// ---------------------------------------------------------------- message boxes
static bool gDisplayOpen = false;
static const char* gProgramName = ""; // a box's title when the application has no name

int AfxMessageBox(LPCTSTR text, UINT type)
{
    // Without a display, or in an unattended run, a modal box would wait forever or could not
    // open, so the text goes to stderr. The two variables count when merely set, even to nothing.
    if (getenv("CI") || getenv("NORVA_BUILD") || !gDisplayOpen)
    {
        fprintf(stderr, "%s\n", text ? text : "");
        fflush(stderr);
        return IDOK;
    }
    GtkMessageType kind = GTK_MESSAGE_INFO;
    // The icon is a value in this nibble, not a flag: 0x30 for a warning contains the bit of 0x10
    // for an error, hence the comparison of the whole nibble.
    if ((type & 0xF0) == MB_ICONEXCLAMATION)
        kind = GTK_MESSAGE_WARNING;
    else if ((type & 0xF0) == MB_ICONERROR)
        kind = GTK_MESSAGE_ERROR;
    GtkWindow* parent = nullptr;
    if (gpApp && gpApp->m_pMainWnd && gpApp->m_pMainWnd->m_hWnd && GTK_IS_WINDOW(gpApp->m_pMainWnd->m_hWnd))
        parent = GTK_WINDOW(gpApp->m_pMainWnd->m_hWnd);
    // A client-side title bar: the box reads as one without a window manager.
    const char* title = gpApp && gpApp->m_pszAppName ? gpApp->m_pszAppName : gProgramName;
    GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_OK, "%s", text ? text : "");
    GtkWidget* header = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(header), title);
    // gtk_dialog_run shows the box but not a custom title bar, which needs its own show. The bar
    // must be set before the window is realized.
    gtk_widget_show(header);
    gtk_window_set_titlebar(GTK_WINDOW(box), header);
    gtk_window_set_title(GTK_WINDOW(box), title);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return IDOK;
}

void AfxEnableControlContainer() {}
BOOL Enable3dControlsStatic() { return TRUE; }

// ---------------------------------------------------------------- start
int AfxWinMain(int argc, char** argv)
{
    // "/usr/bin/tool" gives "tool". This comes before gtk_init_check, which may rewrite argv.
    const char* name = argc > 0 && argv[0] ? strrchr(argv[0], '/') : nullptr;
    name = name ? name + 1 : argc > 0 && argv[0] ? argv[0] : "";
    gProgramName = name;
    if (!gtk_init_check(&argc, &argv))
    {
        const char* display = getenv("DISPLAY");
        fprintf(stderr, "%s: cannot open display '%s'\n", name, display && *display ? display : "(unset)");
        return 1;
    }
    gDisplayOpen = true;
    if (!gpApp)
        return 1;
    // A dialog program does all its work in here; the result does not affect the exit code.
    gpApp->InitInstance();
    return 0;
}

// The in-process tests open the display themselves.
void AfxDisplayOpened()
{
    gDisplayOpen = true;
}
