// Dialogs over GTK 3: controls built from templates, their notifications
// sent through the message maps, and the exchange's access to them.
#include "Platform/MFC/Dialog.h"
#include "Platform/MFC/Resource.h"
#include <cctype>
#include <gtk/gtk.h>
#include <string>

// '&' marks the mnemonic ("&&" is an '&'); GTK's mnemonic mark is '_'.
static std::string MnemonicText(const char* label)
{
    // For example "&Save && Exit_1" becomes "_Save & Exit__1": the mark turns into '_', the pair
    // into one '&', and a literal '_' is doubled so that GTK doesn't take it for a mark. A null
    // label gives an empty string.
    std::string s;
    for (const char* p = label ? label : ""; *p; p++)
    {
        if (*p == '&')
        {
            // Looking one character ahead stays inside the string, since the terminator follows
            // the last character. A single '&' at the very end therefore becomes '_'.
            if (p[1] == '&')
                s += '&', p++;
            else
                s += '_';
        }
        else if (*p == '_')
            s += "__";
        else
            s += *p;
    }
    return s;
}

// The label as it reads: the accessible name of its control.
static std::string PlainText(const char* label)
{
    // "&Save && Exit_1" gives "Save & Exit_1". A '_' stays single here because the result goes
    // where GTK looks for no mnemonic.
    std::string s;
    for (const char* p = label ? label : ""; *p; p++)
    {
        if (*p == '&' && p[1] != '&')
            continue; // the mnemonic mark
        // The first '&' of a pair is stepped over and the second is added below.
        if (*p == '&')
            p++;
        s += *p;
    }
    return s;
}

// ---------------------------------------------------------------- CMenu
static void OnMenuItem(GtkMenuItem* item, gpointer data)
{
    // The item was connected with the CMenu's address, so the CMenu must stay in place as long as
    // the item can be activated.
    CMenu* menu = (CMenu*)data;
    UINT id = (UINT)GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "norva-id"));
    if (menu->mpOwner)
        menu->mpOwner->SendMessage(WM_SYSCOMMAND, id, 0);
}

// m_hMenu must be set before the first call, or nothing is added. Items appear in the order of the
// calls.
BOOL CMenu::AppendMenu(UINT flags, UINT id, LPCTSTR text)
{
    if (!m_hMenu)
        return FALSE;
    GtkWidget* item;
    if (flags & MF_SEPARATOR)
        item = gtk_separator_menu_item_new();
    else
    {
        item = gtk_menu_item_new_with_mnemonic(MnemonicText(text).c_str());
        // The id travels on the item itself, so one handler serves all the items of a menu. A
        // separator gets neither id nor handler.
        g_object_set_data(G_OBJECT(item), "norva-id", GUINT_TO_POINTER(id));
        g_signal_connect(item, "activate", G_CALLBACK(OnMenuItem), this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(m_hMenu), item);
    gtk_widget_show(item);
    return TRUE;
}

// ---------------------------------------------------------------- CWnd
CWnd::~CWnd()
{
    // Frees the records, not the widgets, which belong to their GTK containers. The signal
    // handlers hold these pointers, so the widgets must not emit any more by then.
    for (SControl* c : mControls)
        delete c;
}

BOOL CWnd::Create(LPCTSTR, LPCTSTR, DWORD, const void*, CWnd*, UINT, void*)
{
    return FALSE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::OnInitDialog()
{
    // Fills the controls from the members. They must exist already, which is why DoModal and
    // mfCreatePage build them first.
    UpdateData(FALSE);
    return TRUE;
}

void CWnd::OnSysCommand(UINT id, LPARAM)
{
    mfDefaultSysCommand(id);
}

void CWnd::mfDefaultSysCommand(UINT) {}

BOOL CWnd::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    // The old value is put back instead of false, so an UpdateData called while an outer fill is
    // running doesn't switch notifications on too early.
    bool filling = mbFilling;
    if (!saveAndValidate)
        mbFilling = true;
    DoDataExchange(&dx);
    mbFilling = filling;
    if (!dx.Failed())
        return TRUE;
    // The failure is reported after the exchange has ended and mbFilling is back to its old value.
    // The FALSE below keeps OnOK from closing the dialog and OnKillActive from leaving the page.
    AfxMessageBox(dx.mpFailMessage, MB_ICONEXCLAMATION);
    if (GtkWidget* w = GetDlgItem(dx.mnFailId))
        gtk_widget_grab_focus(w);
    return FALSE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    switch (message)
    {
    // lParam is the pixbuf. A page's m_hWnd is a scrolled window and not a GtkWindow, so the
    // message has no effect there.
    case WM_SETICON:
        if (m_hWnd && GTK_IS_WINDOW(m_hWnd) && lParam)
            gtk_window_set_icon(GTK_WINDOW(m_hWnd), (GdkPixbuf*)lParam);
        return 0;
    // The message map gets the command first, and the default runs when no handler takes it. For
    // the sheet's Close item the path is OnSysCommand, then the virtual mfDefaultSysCommand, which
    // presses Cancel.
    case WM_SYSCOMMAND:
        if (!OnCmdMsg(message, 0, 0, wParam, lParam, &result))
            OnSysCommand((UINT)wParam, lParam);
        return 0;
    default:
        OnCmdMsg(message, 0, 0, wParam, lParam, &result);
        return result;
    }
}

CMenu* CWnd::GetSystemMenu(BOOL)
{
    // Null until a menu has been built; the argument plays no part.
    return mSystemMenu.m_hMenu ? &mSystemMenu : nullptr;
}

CWnd::SControl* CWnd::mfControl(int id) const
{
    // Searches in template order, so the first of two equal ids wins. Texts, groups and columns
    // get no record and can't be found by id.
    for (SControl* c : mControls)
        if (c->mpItem->mnId == id)
            return c;
    return nullptr;
}

GtkWidget* CWnd::GetDlgItem(int id) const
{
    SControl* c = mfControl(id);
    return c ? c->mpWidget : nullptr;
}

void CWnd::SetDlgItemText(int id, LPCTSTR text)
{
    // An unknown id, or a control that isn't an edit box, is passed over silently.
    SControl* c = mfControl(id);
    if (!c || !GTK_IS_ENTRY(c->mpWidget))
        return;
    // gtk_entry_set_text emits "insert-text" like typing does. The mark lets the program put a
    // text such as "-5" into a digits-only box, which OnInsertText would refuse otherwise.
    // mbFilling isn't touched, so the change still reaches the owner as EN_CHANGE.
    g_object_set_data(G_OBJECT(c->mpWidget), "norva-setting", GINT_TO_POINTER(1));
    gtk_entry_set_text(GTK_ENTRY(c->mpWidget), text ? text : "");
    g_object_set_data(G_OBJECT(c->mpWidget), "norva-setting", nullptr);
}

const char* CWnd::GetItemText(int id)
{
    SControl* c = mfControl(id);
    // The text belongs to the entry and is good until its content changes, so a caller that needs
    // it longer must copy it.
    return c && GTK_IS_ENTRY(c->mpWidget) ? gtk_entry_get_text(GTK_ENTRY(c->mpWidget)) : "";
}

void CWnd::SetItemText(int id, const char* text)
{
    // Differs from SetDlgItemText in that the owner gets no EN_CHANGE: the exchange writes through
    // here.
    bool filling = mbFilling;
    mbFilling = true;
    SetDlgItemText(id, text);
    mbFilling = filling;
}

void CWnd::LimitItemText(int id, int length)
{
    SControl* c = mfControl(id);
    if (c && GTK_IS_ENTRY(c->mpWidget))
        gtk_entry_set_max_length(GTK_ENTRY(c->mpWidget), length);
}

// The radio buttons of the group that starts at the control: it and the
// radio items that follow it in the template.
static int RadioGroup(const std::vector<CWnd::SControl*>& controls, CWnd::SControl* first, size_t* start)
{
    // The search has no end test, so first must be one of the controls; the callers take it from
    // mfControl. With records check, radio, radio, radio, edit and first at index 1, start is 1
    // and the result is 3.
    size_t i = 0;
    while (controls[i] != first)
        i++;
    *start = i;
    int n = 0;
    while (i + n < controls.size() && controls[i + n]->mpItem->meKind == DI_RADIO)
        n++;
    return n;
}

int CWnd::GetItemState(int id)
{
    SControl* c = mfControl(id);
    // An unknown id reads the same as an unchecked box.
    if (!c)
        return 0;
    switch (c->mpItem->meKind)
    {
    case DI_CHECK:
        // GTK keeps the mixed mark apart from the active flag, so it has to be tested first.
        if (gtk_toggle_button_get_inconsistent(GTK_TOGGLE_BUTTON(c->mpWidget)))
            return 2;
        return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c->mpWidget)) ? 1 : 0;
    case DI_COMBO:
        // GTK gives -1 when nothing is selected, the same value the radio case uses for none.
        return gtk_combo_box_get_active(GTK_COMBO_BOX(c->mpWidget));
    case DI_TRACKBAR:
        return (int)gtk_range_get_value(GTK_RANGE(c->mpWidget));
    case DI_RADIO:
    {
        size_t start = 0;
        int n = RadioGroup(mControls, c, &start);
        // The group's hidden button has no record. When it is the active one, no button in this
        // loop matches and the result is -1.
        for (int i = 0; i < n; i++)
            if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(mControls[start + i]->mpWidget)))
                return i;
        return -1;
    }
    default:
        return 0;
    }
}

void CWnd::SetItemState(int id, int state)
{
    SControl* c = mfControl(id);
    if (!c)
        return;
    // GTK emits "toggled" and "changed" for changes made by the program as well. The flag keeps
    // them from reaching the message map as if the user had made them.
    bool filling = mbFilling;
    mbFilling = true;
    switch (c->mpItem->meKind)
    {
    case DI_CHECK:
        // State 1 sets active, 2 sets the mixed mark with active off, and any other value leaves
        // the box unchecked.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->mpWidget), state == 1);
        gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(c->mpWidget), state == 2);
        break;
    case DI_COMBO:
    {
        // Counts the template's list up to its null end, to check the index. With 3 items, states
        // 0 to 2 select and 3 or -1 clears the selection; a null list counts as empty.
        int n = 0;
        for (const char* const* p = c->mpItem->mppItems; p && *p; p++)
            n++;
        gtk_combo_box_set_active(GTK_COMBO_BOX(c->mpWidget), state >= 0 && state < n ? state : -1);
        break;
    }
    case DI_TRACKBAR:
        // GTK holds the value within the scale's range, so 300 ends up as 255.
        gtk_range_set_value(GTK_RANGE(c->mpWidget), state);
        break;
    case DI_RADIO:
    {
        size_t start = 0;
        int n = RadioGroup(mControls, c, &start);
        // GTK releases the other buttons of the group when one is activated. An active radio
        // button can't just be switched off, so "none" is shown by activating the hidden one. With
        // start at 4, state 1 activates record 5 and state -1 the hidden button.
        if (state >= 0 && state < n)
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(mControls[start + state]->mpWidget), TRUE);
        else // the group's hidden button: none of the shown ones is checked
            gtk_toggle_button_set_active(
                GTK_TOGGLE_BUTTON(g_object_get_data(G_OBJECT(c->mpWidget), "norva-none")), TRUE);
        break;
    }
    default:
        break;
    }
    mbFilling = filling;
}

// ---------------------------------------------------------------- notifications
static void Notify(CWnd::SControl* c, UINT message, UINT code)
{
    // The signal handlers below all come through here, so this one test silences the controls
    // during a fill.
    CWnd* wnd = c->mpOwner;
    if (wnd->mbFilling)
        return;
    LRESULT result = 0;
    // The header lives on the stack for the length of the call; a WM_NOTIFY handler must copy what
    // it wants to keep.
    NMHDR header = {c->mpWidget, (UINT)c->mpItem->mnId, code};
    bool taken = wnd->OnCmdMsg(message, code, c->mpItem->mnId, 0, message == WM_NOTIFY ? (LPARAM)&header : 0,
                               &result);
    // Default work of the OK and Cancel buttons, done when no map entry took the click. An entry
    // for IDOK thus replaces OnOK unless it calls it itself. A window that isn't a CDialog has no
    // such default.
    if (!taken && message == WM_COMMAND && code == BN_CLICKED && c->mpItem->meKind == DI_BUTTON)
    {
        if (CDialog* dlg = dynamic_cast<CDialog*>(wnd))
        {
            if (c->mpItem->mnId == IDOK)
                dlg->OnOK();
            else if (c->mpItem->mnId == IDCANCEL)
                dlg->OnCancel();
        }
    }
}

static void OnToggled(GtkToggleButton* button, gpointer data)
{
    CWnd::SControl* c = (CWnd::SControl*)data;
    // Tested here as well as in Notify, because the mixed mark below must not be cleared while
    // SetItemState is setting the box.
    if (c->mpOwner->mbFilling)
        return;
    // A change of radio button emits "toggled" twice, for the button released and for the one
    // checked. Just the second is reported.
    if (c->mpItem->meKind == DI_RADIO && !gtk_toggle_button_get_active(button))
        return;
    // A click by the user ends the mixed state; from then on the box is plainly checked or not.
    gtk_toggle_button_set_inconsistent(button, FALSE);
    Notify(c, WM_COMMAND, BN_CLICKED);
}

static void OnClicked(GtkButton*, gpointer data)
{
    Notify((CWnd::SControl*)data, WM_COMMAND, BN_CLICKED);
}

static void OnComboChanged(GtkComboBox*, gpointer data)
{
    Notify((CWnd::SControl*)data, WM_COMMAND, CBN_SELCHANGE);
}

static void OnEntryChanged(GtkEditable*, gpointer data)
{
    Notify((CWnd::SControl*)data, WM_COMMAND, EN_CHANGE);
}

static gboolean OnTrackbarReleased(GtkWidget*, GdkEvent*, gpointer data)
{
    // Sent when the mouse button goes up, so a drag gives one notification instead of one for each
    // step.
    Notify((CWnd::SControl*)data, WM_NOTIFY, NM_RELEASEDCAPTURE);
    // FALSE passes the event on to the scale, which needs it to end its drag.
    return FALSE;
}

// A digits-only box refuses typed text with anything but digits in it.
static void OnInsertText(GtkEditable* editable, const gchar* text, gint length, gint*, gpointer)
{
    // Set by SetDlgItemText while it writes: text from the program isn't filtered.
    if (g_object_get_data(G_OBJECT(editable), "norva-setting"))
        return;
    // GTK allows a length of -1 for a text that ends with a null.
    if (length < 0)
        length = (gint)strlen(text);
    // One wrong character refuses the whole insertion: pasting "12a" adds nothing, not "12". The
    // cast is needed because isdigit isn't defined for negative values, which the bytes of a UTF-8
    // character can be as plain char.
    for (gint i = 0; i < length; i++)
        if (!isdigit((unsigned char)text[i]))
        {
            gtk_widget_error_bell(GTK_WIDGET(editable));
            // The entry inserts the text in the signal's default handler, which runs after this
            // one. Stopping the emission keeps it from running.
            g_signal_stop_emission_by_name(editable, "insert-text");
            return;
        }
}

// ---------------------------------------------------------------- building
struct SGridBuild
{
    GtkWidget* mpGrid;
    // The next free row of the grid.
    int        mnRow;
};

static void SetName(GtkWidget* w, const char* label)
{
    // Check boxes, combos, edits and trackbars are built without a caption of their own, so a
    // screen reader needs the name set.
    atk_object_set_name(gtk_widget_get_accessible(w), PlainText(label).c_str());
}

// Walks the template once. Columns stand side by side, and each stacks grids and group frames. The
// records point into dlg, which must outlive them, and they are added in template order, which
// RadioGroup depends on.
void CWnd::mfBuildControls(const SDialogTemplate& dlg, GtkWidget* container)
{
    GtkWidget* columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(columns), 6);
    gtk_container_add(GTK_CONTAINER(container), columns);
    GtkWidget* column = nullptr;
    std::vector<SGridBuild> grids; // the open groups, innermost last
    // The radio button the next one joins; null means the next one starts a new group.
    GtkWidget* lastRadio = nullptr;

    auto newGrid = [] {
        GtkWidget* g = gtk_grid_new();
        gtk_grid_set_row_spacing(GTK_GRID(g), 2);
        gtk_grid_set_column_spacing(GTK_GRID(g), 8);
        gtk_container_set_border_width(GTK_CONTAINER(g), 4);
        return g;
    };
    auto place = [&](GtkWidget* w, GtkWidget* label) {
        // Columns and loose grids are made when something is put in them, so a DI_COLUMN with
        // nothing after it leaves no empty box.
        if (!column)
        {
            column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
            gtk_box_pack_start(GTK_BOX(columns), column, FALSE, FALSE, 0);
        }
        if (grids.empty())
        {
            grids.push_back({newGrid(), 0});
            gtk_box_pack_start(GTK_BOX(column), grids.back().mpGrid, FALSE, FALSE, 0);
        }
        SGridBuild& g = grids.back();
        // A labelled control takes two cells, label left and control right; one without a label
        // spans both. Either way it uses up one row.
        if (label)
        {
            gtk_widget_set_halign(label, GTK_ALIGN_START);
            gtk_grid_attach(GTK_GRID(g.mpGrid), label, 0, g.mnRow, 1, 1);
            gtk_grid_attach(GTK_GRID(g.mpGrid), w, 1, g.mnRow, 1, 1);
        }
        else
            gtk_grid_attach(GTK_GRID(g.mpGrid), w, 0, g.mnRow, 2, 1);
        g.mnRow++;
    };

    for (int i = 0; i < dlg.mnItems; i++)
    {
        const SDialogItem& item = dlg.mpItems[i];
        GtkWidget* w = nullptr;
        GtkWidget* label = nullptr;
        // Any other item ends the radio group, even a plain text.
        if (item.meKind != DI_RADIO)
            lastRadio = nullptr;
        switch (item.meKind)
        {
        case DI_COLUMN:
            // Forgets the open groups too, so what follows starts at the top of a new column.
            column = nullptr;
            grids.clear();
            continue;
        case DI_GROUP:
        {
            GtkWidget* frame = gtk_frame_new(PlainText(item.mpLabel).c_str());
            // An outermost group is packed straight into the column. Inside an open grid the frame
            // takes a row of that grid, which is how groups nest.
            if (grids.empty())
            {
                if (!column)
                {
                    column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
                    gtk_box_pack_start(GTK_BOX(columns), column, FALSE, FALSE, 0);
                }
                gtk_box_pack_start(GTK_BOX(column), frame, FALSE, FALSE, 0);
            }
            else
                place(frame, nullptr);
            GtkWidget* grid = newGrid();
            gtk_container_add(GTK_CONTAINER(frame), grid);
            // Items up to the matching DI_END now go into this grid: after a group, a check and an
            // edit, the check is in row 0 and the edit in row 1.
            grids.push_back({grid, 0});
            continue;
        }
        case DI_END:
            if (!grids.empty())
                grids.pop_back();
            continue;
        case DI_TEXT:
            // Static text is placed at once and skips the code below the switch, so it has no
            // record and no signals.
            w = gtk_label_new(PlainText(item.mpLabel).c_str());
            gtk_widget_set_halign(w, GTK_ALIGN_START);
            place(w, nullptr);
            continue;
        case DI_ICON:
        {
            // Shown at twice its size, as a dialog's icon is.
            HICON icon = AfxGetApp() ? AfxGetApp()->LoadIcon(item.mnId) : nullptr;
            GdkPixbuf* big = icon ? gdk_pixbuf_scale_simple(icon, gdk_pixbuf_get_width(icon) * 2,
                                                            gdk_pixbuf_get_height(icon) * 2, GDK_INTERP_NEAREST)
                                  : nullptr;
            w = gtk_image_new_from_pixbuf(big);
            // The image holds its own reference to the scaled copy, so the one made here is given
            // up.
            if (big)
                g_object_unref(big);
            break;
        }
        case DI_BUTTON:
            w = gtk_button_new_with_mnemonic(MnemonicText(item.mpLabel).c_str());
            break;
        case DI_CHECK:
            w = gtk_check_button_new();
            break;
        case DI_RADIO:
            if (!lastRadio)
            {
                // A hidden button of the group stands for "none checked".
                GtkWidget* none = gtk_radio_button_new(nullptr);
                // GTK activates the first button of a new group, which is this one. The group
                // therefore starts with none of its shown buttons checked.
                gtk_widget_set_no_show_all(none, TRUE);
                lastRadio = none;
            }
            w = gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(lastRadio),
                                                               MnemonicText(item.mpLabel).c_str());
        {
            // The hidden button carries no "norva-none", so the first shown button stores
            // lastRadio itself and later ones copy the pointer along. SetItemState can then reach
            // it from any button of the group.
            void* none = g_object_get_data(G_OBJECT(lastRadio), "norva-none");
            g_object_set_data(G_OBJECT(w), "norva-none", none ? none : lastRadio);
        }
            lastRadio = w;
            break;
        case DI_COMBO:
            w = gtk_combo_box_text_new();
            for (const char* const* p = item.mppItems; p && *p; p++)
                gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w), *p);
            break;
        case DI_EDIT:
            w = gtk_entry_new();
            gtk_entry_set_width_chars(GTK_ENTRY(w), 12);
            if (item.mbDigits)
                g_signal_connect(w, "insert-text", G_CALLBACK(OnInsertText), nullptr);
            break;
        case DI_TRACKBAR:
            w = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 255, 1);
            gtk_scale_set_draw_value(GTK_SCALE(w), FALSE);
            gtk_widget_set_size_request(w, 128, -1);
            break;
        }
        SControl* c = new SControl{&item, w, this};
        mControls.push_back(c);
        // Radio and push buttons show their caption themselves and an icon has none. The others
        // get a label in front, whose mnemonic moves the focus to the control.
        bool ownLabel = item.meKind == DI_RADIO || item.meKind == DI_BUTTON || item.meKind == DI_ICON;
        if (!ownLabel)
        {
            label = gtk_label_new_with_mnemonic(MnemonicText(item.mpLabel).c_str());
            gtk_label_set_mnemonic_widget(GTK_LABEL(label), w);
            SetName(w, item.mpLabel);
        }
        // The record is the handler's data, so it has to exist before this. Combo entries are
        // added earlier, so building the list notifies nobody.
        switch (item.meKind)
        {
        case DI_BUTTON: g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), c); break;
        case DI_CHECK:
        case DI_RADIO: g_signal_connect(w, "toggled", G_CALLBACK(OnToggled), c); break;
        case DI_COMBO: g_signal_connect(w, "changed", G_CALLBACK(OnComboChanged), c); break;
        case DI_EDIT: g_signal_connect(w, "changed", G_CALLBACK(OnEntryChanged), c); break;
        case DI_TRACKBAR:
            g_signal_connect(w, "button-release-event", G_CALLBACK(OnTrackbarReleased), c);
            break;
        default: break;
        }
        // GTK accepts a widget as the window's default only with this flag; DoModal makes OK the
        // default later.
        if (item.meKind == DI_BUTTON && item.mnId == IDOK)
            gtk_widget_set_can_default(w, TRUE);
        place(w, label);
    }
}

// ---------------------------------------------------------------- CDialog
static gboolean OnDialogKey(GtkWidget*, GdkEventKey* e, gpointer data)
{
    // The mask drops Caps Lock, Num Lock and the like, which would otherwise count as modifiers
    // and make Return fail.
    guint mods = e->state & gtk_accelerator_get_default_mod_mask();
    if (mods == 0 && (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter))
    {
        ((CDialog*)data)->OnOK();
        return TRUE;
    }
    return FALSE;
}

int CDialog::DoModal()
{
    const SDialogTemplate* dlg = AfxFindDialog((int)mnTemplate);
    // Nothing has been created yet, so a missing template needs no cleanup.
    if (!dlg)
        return -1;
    GtkWidget* d = GTK_WIDGET(g_object_new(GTK_TYPE_DIALOG, "use-header-bar", TRUE, nullptr));
    m_hWnd = d;
    gtk_window_set_title(GTK_WINDOW(d), dlg->mpCaption);
    gtk_window_set_modal(GTK_WINDOW(d), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(d), FALSE);
    // Without a given parent the dialog belongs to the application's main window, if there is one.
    CWnd* parent = mpParent ? mpParent : AfxGetApp() ? AfxGetApp()->m_pMainWnd : nullptr;
    if (parent && parent->m_hWnd && GTK_IS_WINDOW(parent->m_hWnd))
        gtk_window_set_transient_for(GTK_WINDOW(d), GTK_WINDOW(parent->m_hWnd));
    mfBuildControls(*dlg, gtk_dialog_get_content_area(GTK_DIALOG(d)));
    g_signal_connect(d, "key-press-event", G_CALLBACK(OnDialogKey), this);
    // Comes after the controls are built, since the exchange finds them by id, and before the
    // dialog is shown, so it appears already filled.
    OnInitDialog();
    gtk_widget_show_all(d);
    if (GtkWidget* ok = GetDlgItem(IDOK))
    {
        gtk_window_set_default(GTK_WINDOW(d), ok);
        gtk_widget_grab_focus(ok);
    }
    int response = gtk_dialog_run(GTK_DIALOG(d));
    // The widgets go before the records, because their signal handlers point to them. Clearing the
    // list lets DoModal run again and keeps the destructor from deleting the records twice.
    gtk_widget_destroy(d);
    m_hWnd = nullptr;
    for (SControl* c : mControls)
        delete c;
    mControls.clear();
    // Closing the window gives a response code of GTK's own, which counts as Cancel here.
    return response == IDOK ? IDOK : IDCANCEL;
}

void CDialog::OnOK()
{
    // A failed check leaves the dialog open. The response just ends gtk_dialog_run; DoModal
    // destroys the window afterwards, so the control whose signal led here still exists on return.
    if (m_hWnd && GTK_IS_DIALOG(m_hWnd) && UpdateData(TRUE))
        gtk_dialog_response(GTK_DIALOG(m_hWnd), IDOK);
}

void CDialog::OnCancel()
{
    // No UpdateData here, so edits that weren't exchanged yet don't reach the members.
    if (m_hWnd && GTK_IS_DIALOG(m_hWnd))
        gtk_dialog_response(GTK_DIALOG(m_hWnd), IDCANCEL);
}
