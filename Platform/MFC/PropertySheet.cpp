// The property sheet over GTK 3: a window with a client-side header bar
// (whose menu button is the system menu), a notebook of pages and the OK,
// Cancel and Apply buttons. Pages are built the first time they show.
#include "Platform/MFC/Dialog.h"
#include "Platform/MFC/Resource.h"
#include <gtk/gtk.h>

// ---------------------------------------------------------------- CPropertyPage
BOOL CPropertyPage::OnInitDialog()
{
    return CDialog::OnInitDialog();
}

BOOL CPropertyPage::OnApply()
{
    // A page that overrides just OnOK has its work done by both OK and Apply. An override of
    // OnApply that returns FALSE stops mfApply and keeps the sheet open.
    OnOK();
    return TRUE;
}

BOOL CPropertyPage::OnKillActive()
{
    // Also brings the members up to date, so OnApply can work from them without reading the
    // controls.
    return UpdateData(TRUE);
}

// Replaces CDialog's version, which would try to end a dialog. Closing is up to the sheet.
void CPropertyPage::OnOK() {}

void CPropertyPage::SetModified(BOOL changed)
{
    // Just switches Apply on; FALSE has no effect. The button goes off again in mfApply, once all
    // pages have been applied.
    if (mpSheet && changed)
        mpSheet->mfSetApplyEnabled(true);
}

void CPropertyPage::mfCreatePage()
{
    // The holder comes from mfBuildWindow, so a call before that does nothing. Without a template
    // the page stays empty and mbCreated false, and the sheet leaves it out when applying.
    if (mbCreated || !mpHolder)
        return;
    const SDialogTemplate* dlg = AfxFindDialog((int)mnTemplate);
    if (!dlg)
        return;
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    // A page never scrolls sideways: it takes its natural width, and its natural height up to 560
    // pixels, after which a vertical bar appears.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroll), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroll), TRUE);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroll), 560);
    gtk_box_pack_start(GTK_BOX(mpHolder), scroll, TRUE, TRUE, 0);
    m_hWnd = scroll;
    mfBuildControls(*dlg, scroll);
    // Set before OnInitDialog, so that a call coming back here from it doesn't build the controls
    // twice.
    mbCreated = true;
    OnInitDialog();
    // The page may be built long after the window was shown, so its new widgets must be shown
    // here.
    gtk_widget_show_all(mpHolder);
}

void CPropertyPage::mfFocusFirst()
{
    // Tried in template order. A combo box passes the focus to a child and doesn't report that it
    // can take it, hence the separate test.
    for (SControl* c : mControls)
        if ((gtk_widget_get_can_focus(c->mpWidget) || GTK_IS_COMBO_BOX(c->mpWidget)) &&
            gtk_widget_is_sensitive(c->mpWidget))
        {
            gtk_widget_grab_focus(c->mpWidget);
            return;
        }
}

// ---------------------------------------------------------------- CPropertySheet
CPropertySheet::CPropertySheet(LPCTSTR caption, CWnd*, UINT startPage) : mpCaption(caption)
{
    // The start page is kept in m_psh, where it can still be changed until the window is built.
    // The parent isn't used.
    m_psh.nStartPage = startPage;
}

void CPropertySheet::AddPage(CPropertyPage* page)
{
    // The sheet keeps the bare pointer, so the page must live as long as the window. Add pages
    // before Create or DoModal, which make one notebook page for each; the order here gives the
    // index.
    page->mpSheet = this;
    mPages.push_back(page);
}

int CPropertySheet::GetActiveIndex() const
{
    return mpNotebook ? gtk_notebook_get_current_page(GTK_NOTEBOOK(mpNotebook)) : -1;
}

CPropertyPage* CPropertySheet::GetActivePage() const
{
    int i = GetActiveIndex();
    return i >= 0 && i < (int)mPages.size() ? mPages[i] : nullptr;
}

BOOL CPropertySheet::SetActivePage(int index)
{
    if (!mpNotebook || index < 0 || index >= (int)mPages.size())
        return FALSE;
    // This emits "switch-page", and OnSwitchPage may refuse to leave the current page. The call
    // itself reports nothing, so the index is read again to see whether the switch took place.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(mpNotebook), index);
    if (GetActiveIndex() != index)
        return FALSE;
    mPages[index]->mfFocusFirst();
    return TRUE;
}

void CPropertySheet::mfSetApplyEnabled(bool enabled)
{
    if (mpApply)
        gtk_widget_set_sensitive(mpApply, enabled);
}

bool CPropertySheet::mfApply()
{
    // Checking the active page is enough, as OnSwitchPage checked the others when they were left.
    CPropertyPage* active = GetActivePage();
    if (active && active->mbCreated && !active->OnKillActive())
        return false;
    // A page that was never shown has no controls and nothing to apply. The first refusal ends the
    // loop; pages before it have been applied already and stay so.
    for (CPropertyPage* page : mPages)
        if (page->mbCreated && !page->OnApply())
            return false;
    mfSetApplyEnabled(false);
    return true;
}

void CPropertySheet::mfPressOK()
{
    if (mfApply())
        mfEnd(IDOK);
}

void CPropertySheet::mfPressApply()
{
    mfApply();
}

void CPropertySheet::mfPressCancel()
{
    mfEnd(IDCANCEL);
}

void CPropertySheet::mfEnd(int result)
{
    // Stored before the loop is told to quit, because DoModal returns it afterwards.
    mnResult = result;
    if (mpLoop)
        g_main_loop_quit((GMainLoop*)mpLoop);
    else if (m_hWnd)
    {
        // A sheet without a modal run goes at once.
        GtkWidget* w = m_hWnd;
        // The pointers are cleared before the window is destroyed, so a second mfEnd during the
        // destruction finds nothing left to do.
        m_hWnd = nullptr;
        mpNotebook = mpOK = mpCancel = mpApply = nullptr;
        gtk_widget_destroy(w);
    }
}

void CPropertySheet::mfDefaultSysCommand(UINT id)
{
    // Windows reserves the low four bits of a system command, so they are masked off: 0xF063
    // compares as 0xF060.
    if ((id & 0xFFF0) == SC_CLOSE)
        mfPressCancel();
}

// Leaving a page validates it: the switch is undone when that fails.
static void OnSwitchPage(GtkNotebook* notebook, GtkWidget*, guint index, gpointer data)
{
    CPropertySheet* sheet = (CPropertySheet*)data;
    // While the window is being built, the notebook's own page changes must neither check nor
    // build a page.
    if (sheet->mbBuilding || index >= sheet->mPages.size())
        return;
    CPropertyPage* active = sheet->GetActivePage();
    CPropertyPage* next = sheet->mPages[index];
    if (active == next)
        return;
    // The notebook hasn't switched yet, so GetActivePage still gives the page being left.
    if (active && active->mbCreated && !active->OnKillActive())
    {
        // The notebook changes its page in the default handler, which this keeps from running: the
        // old page stays, with the focus on the failed control.
        g_signal_stop_emission_by_name(notebook, "switch-page");
        return;
    }
    // Built just before the notebook shows it; later visits find mbCreated set and return at once.
    next->mfCreatePage();
}

// As in a dialog: Return presses OK (a focused push button presses
// itself), Escape presses Cancel, Ctrl+Page Down and Up change the page.
static gboolean OnSheetKey(GtkWidget* window, GdkEventKey* e, gpointer data)
{
    CPropertySheet* sheet = (CPropertySheet*)data;
    guint mods = e->state & gtk_accelerator_get_default_mod_mask();
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    // Check and radio buttons are GtkButtons as well, but toggles. They are left out so that
    // Return on them presses OK.
    bool onButton = focus && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus);
    int n = (int)sheet->mPages.size();
    switch (e->keyval)
    {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        // FALSE lets GTK hand the key to the focused button.
        if (mods || onButton)
            return FALSE;
        sheet->mfPressOK();
        return TRUE;
    case GDK_KEY_Escape:
        if (mods)
            return FALSE;
        sheet->mfPressCancel();
        return TRUE;
    case GDK_KEY_Page_Down:
    case GDK_KEY_Page_Up:
        // Without pages the remainder below would divide by zero.
        if (mods != GDK_CONTROL_MASK || n == 0)
            return FALSE;
        // Wraps at both ends. With 3 pages, Page Down on page 2 gives (2 + 1) % 3 = 0 and Page Up
        // on page 0 gives (0 + 2) % 3 = 2. Adding n - 1 instead of -1 keeps the sum from going
        // negative.
        sheet->SetActivePage((sheet->GetActiveIndex() + (e->keyval == GDK_KEY_Page_Down ? 1 : n - 1)) % n);
        return TRUE;
    default:
        return FALSE;
    }
}

static gboolean OnSheetDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    ((CPropertySheet*)data)->mfPressCancel();
    // TRUE keeps GTK from destroying the window itself; that is left to mfEnd or DoModal.
    return TRUE;
}

static void OnOKClicked(GtkButton*, gpointer data) { ((CPropertySheet*)data)->mfPressOK(); }
static void OnCancelClicked(GtkButton*, gpointer data) { ((CPropertySheet*)data)->mfPressCancel(); }
static void OnApplyClicked(GtkButton*, gpointer data) { ((CPropertySheet*)data)->mfPressApply(); }

void CPropertySheet::mfBuildWindow(LPCTSTR caption, DWORD style)
{
    // Stays set until OnInitDialog has chosen the start page.
    mbBuilding = true;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    m_hWnd = window;
    gtk_window_set_title(GTK_WINDOW(window), caption ? caption : "");
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    if (style & WS_CAPTION)
    {
        // A client-side title bar: the title shows without a window manager.
        GtkWidget* header = gtk_header_bar_new();
        gtk_header_bar_set_title(GTK_HEADER_BAR(header), caption ? caption : "");
        if (style & WS_SYSMENU)
        {
            // Must come before AppendMenu, which refuses to work without a menu.
            mSystemMenu.m_hMenu = gtk_menu_new();
            mSystemMenu.mpOwner = this;
            mSystemMenu.AppendMenu(MF_STRING, SC_CLOSE, "&Close");
            GtkWidget* button = gtk_menu_button_new();
            gtk_menu_button_set_popup(GTK_MENU_BUTTON(button), mSystemMenu.m_hMenu);
            atk_object_set_name(gtk_widget_get_accessible(button), "System menu");
            // Keeps Tab and the initial focus away from the header bar.
            gtk_widget_set_can_focus(button, FALSE);
            gtk_header_bar_pack_start(GTK_HEADER_BAR(header), button);
        }
        gtk_window_set_titlebar(GTK_WINDOW(window), header);
    }

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(box), 6);
    gtk_container_add(GTK_CONTAINER(window), box);
    mpNotebook = gtk_notebook_new();
    gtk_box_pack_start(GTK_BOX(box), mpNotebook, TRUE, TRUE, 0);
    // Each page gets just an empty holder and its tab here; the template is read for the caption,
    // and mfCreatePage fills the holder later.
    for (CPropertyPage* page : mPages)
    {
        const SDialogTemplate* dlg = AfxFindDialog((int)page->mnTemplate);
        page->mpHolder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_notebook_append_page(GTK_NOTEBOOK(mpNotebook), page->mpHolder,
                                 gtk_label_new(dlg ? dlg->mpCaption : ""));
    }
    g_signal_connect(mpNotebook, "switch-page", G_CALLBACK(OnSwitchPage), this);

    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 6);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    mpOK = gtk_button_new_with_label("OK");
    mpCancel = gtk_button_new_with_label("Cancel");
    gtk_container_add(GTK_CONTAINER(buttons), mpOK);
    gtk_container_add(GTK_CONTAINER(buttons), mpCancel);
    // With PSH_NOAPPLYNOW mpApply stays null, which mfSetApplyEnabled allows for. Otherwise the
    // button starts disabled, until a page calls SetModified.
    if (!(m_psh.dwFlags & PSH_NOAPPLYNOW))
    {
        mpApply = gtk_button_new_with_mnemonic("_Apply");
        gtk_container_add(GTK_CONTAINER(buttons), mpApply);
        gtk_widget_set_sensitive(mpApply, FALSE);
        g_signal_connect(mpApply, "clicked", G_CALLBACK(OnApplyClicked), this);
    }
    if (m_psh.dwFlags & PSH_HASHELP)
    {
        GtkWidget* help = gtk_button_new_with_label("Help");
        gtk_widget_set_sensitive(help, FALSE);
        gtk_container_add(GTK_CONTAINER(buttons), help);
    }
    gtk_widget_set_can_default(mpOK, TRUE);
    gtk_window_set_default(GTK_WINDOW(window), mpOK);
    g_signal_connect(mpOK, "clicked", G_CALLBACK(OnOKClicked), this);
    g_signal_connect(mpCancel, "clicked", G_CALLBACK(OnCancelClicked), this);
    g_signal_connect(window, "key-press-event", G_CALLBACK(OnSheetKey), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(OnSheetDelete), this);
    if ((m_psh.dwFlags & PSH_USEHICON) && m_psh.hIcon)
        gtk_window_set_icon(GTK_WINDOW(window), m_psh.hIcon);
}

BOOL CPropertySheet::OnInitDialog()
{
    // A start page out of range falls back to the first: 5 with 3 pages gives 0.
    int start = m_psh.nStartPage < mPages.size() ? (int)m_psh.nStartPage : 0;
    if (!mPages.empty())
    {
        gtk_notebook_set_current_page(GTK_NOTEBOOK(mpNotebook), start);
        // Built by hand, since OnSwitchPage does nothing while mbBuilding is set.
        mPages[start]->mfCreatePage();
    }
    // From here on a page change checks the old page and builds the new one.
    mbBuilding = false;
    return TRUE;
}

// Shows the window and puts the focus on the start page's first control.
static void ShowSheet(CPropertySheet* sheet)
{
    gtk_widget_show_all(sheet->m_hWnd);
    // Follows the showing of the window, as its start page must be there to take the focus.
    if (CPropertyPage* page = sheet->GetActivePage())
        page->mfFocusFirst();
    gtk_window_present(GTK_WINDOW(sheet->m_hWnd));
}

BOOL CPropertySheet::Create(LPCTSTR, LPCTSTR windowName, DWORD style, const void*, CWnd*, UINT, void*)
{
    mfBuildWindow(windowName ? windowName : mpCaption, style);
    OnInitDialog();
    // Without WS_VISIBLE the sheet is built but stays hidden. No loop runs here, so mfEnd destroys
    // the window itself when the sheet is closed.
    if (style & WS_VISIBLE)
        ShowSheet(this);
    return TRUE;
}

int CPropertySheet::DoModal()
{
    mfBuildWindow(mpCaption, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
    OnInitDialog();
    ShowSheet(this);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // Tells mfEnd that a modal run is on, so that it quits this loop and leaves the window alone.
    mpLoop = loop;
    mnResult = 0;
    g_main_loop_run(loop);
    mpLoop = nullptr;
    g_main_loop_unref(loop);
    // Done after the loop has ended, when the button or key handler that ended it has returned, so
    // no widget is destroyed in the middle of its own signal.
    gtk_widget_destroy(m_hWnd);
    m_hWnd = nullptr;
    mpNotebook = mpOK = mpCancel = mpApply = nullptr;
    return mnResult;
}
