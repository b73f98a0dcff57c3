// The panel's life as a host drives it: FXBeginParms, FXGetParms, FXEndParms,
// the panel's font and controls, and the module-wide state across stays.
#include "panel/tests/panel_harness.h"

#include <commctrl.h>

namespace {

// Swaps one of the DLL's imports for a replacement; the destructor puts it back.
class ImportPatch {
public:
    // Walks the module's import table in memory. The name table and the address table run in
    // parallel, so the entry whose name matches gives the slot to overwrite. Only calls made
    // through this module's table reach the replacement; the test program's own calls do not. If
    // nothing matches, slot stays null and Patched returns false.
    ImportPatch(HMODULE module, const char *dll, const char *name, void *replacement)
    {
        BYTE *base = reinterpret_cast<BYTE *>(module);
        const IMAGE_NT_HEADERS *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(
            base + reinterpret_cast<const IMAGE_DOS_HEADER *>(base)->e_lfanew);
        const IMAGE_DATA_DIRECTORY &dir =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        const IMAGE_IMPORT_DESCRIPTOR *d =
            reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress);
        // The descriptor array ends with an entry whose Name is 0.
        for (; d->Name; ++d) {
            // DLL names are compared without regard to case, function names below exactly.
            if (lstrcmpiA(reinterpret_cast<const char *>(base + d->Name), dll))
                continue;
            const IMAGE_THUNK_DATA *names =
                reinterpret_cast<const IMAGE_THUNK_DATA *>(base + d->OriginalFirstThunk);
            IMAGE_THUNK_DATA *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                // An import by ordinal has no name to compare.
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                    continue;
                const IMAGE_IMPORT_BY_NAME *byName =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
                if (strcmp(reinterpret_cast<const char *>(byName->Name), name))
                    continue;
                slot = &slots->u1.Function;
                Write(reinterpret_cast<DWORD_PTR>(replacement), &original);
                return;
            }
        }
    }
    // Puts the old address back at the end of the enclosing block, so the module must still be
    // loaded then.
    ~ImportPatch()
    {
        if (slot)
            Write(original, NULL);
    }
    bool Patched() const { return slot != NULL; }

private:
    // The table may lie in read-only memory, so the page is made writable for the one store and
    // then given back its old protection. The old address is saved before it is overwritten.
    void Write(DWORD_PTR value, DWORD_PTR *previous)
    {
        DWORD protect;
        VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protect);
        if (previous)
            *previous = *slot;
        *slot = value;
        // The call needs somewhere to put the previous protection, so protect is reused for it.
        VirtualProtect(slot, sizeof *slot, protect, &protect);
    }
    // Points into the patched module's table and is not owned; null means that nothing was
    // replaced.
    DWORD_PTR *slot = NULL;
    DWORD_PTR original = 0;
};

// Must have GlobalAlloc's signature and calling convention, because the module calls it through
// the patched slot. Every allocation made that way fails.
HGLOBAL WINAPI NoGlobalMemory(UINT, SIZE_T)
{
    return NULL;
}

// Another name for the plain fixture, which gives these tests their own suite. No panel is open at
// the start, so each test calls beginParms itself.
typedef PanelTest LifetimeTest;

TEST_F(LifetimeTest, OpensOnTheParametersOfTheText)
{
    // A null text opens on the defaults, which read the same as "2 11".
    static const struct {
        const char *text;
        const char *parms;
        int checked;
        int position;
    } rows[] = {
        {"2 11", "2 11", IDC_DIR_UPPER_RIGHT, 11},
        {NULL, "2 11", IDC_DIR_UPPER_RIGHT, 11},
        {"0 20", "0 20", IDC_DIR_UPPER_LEFT, 20},
        {"7 1", "7 1", IDC_DIR_LOWER_RIGHT, 1},
    };
    for (const auto &row : rows) {
        const char *what = row.text ? row.text : "(null)";
        ASSERT_EQ(1, plugin.beginParms(&info, row.text)) << what;
        ASSERT_TRUE(Panel()) << what;
        EXPECT_EQ(row.parms, ParmsText(info)) << what;
        EXPECT_EQ(std::vector<int>{row.checked}, CheckedButtons()) << what;
        EXPECT_EQ(row.position, SendMessageA(Control(IDC_DEPTH_SLIDER), TBM_GETPOS, 0, 0)) << what;
        EXPECT_EQ(std::to_string(row.position), ControlText(IDC_DEPTH_READOUT)) << what;
        // Each row must close its panel: CreatePanel refuses while panelWindow is set, and the
        // next beginParms would return 0.
        EXPECT_EQ(1, plugin.endParms(&info)) << what;
    }
}

// The panel sits visible at the top left of the host's client area, in the
// template's size, with its 13 controls in template order.
TEST_F(LifetimeTest, PanelIsAChildDialogWithTheTemplatesControls)
{
    ASSERT_EQ(1, plugin.beginParms(&info, "2 11"));
    HWND panel = Panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(IsWindowVisible(panel));
    LONG style = GetWindowLongA(panel, GWL_STYLE);
    // WS_CAPTION is in the mask but not in the expected value, so the panel must have neither
    // title bar nor border. WS_SYSMENU is among the bits that LoadPanelTemplate adds.
    EXPECT_EQ(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_SYSMENU,
              style & (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_SYSMENU | WS_CAPTION));
    char className[64];
    GetClassNameA(panel, className, sizeof className);
    EXPECT_STREQ("#32770", className) << "the system dialog class, not fxdialog";
    RECT r, units = {0, 0, 106, 130};
    GetWindowRect(panel, &r);
    MapWindowPoints(NULL, host, reinterpret_cast<POINT *>(&r), 2);
    // Converts with the panel's own font, so the expected size holds for whatever font the panel
    // got.
    MapDialogRect(panel, &units);
    EXPECT_EQ(0, r.left);
    EXPECT_EQ(0, r.top);
    EXPECT_EQ(units.right, r.right - r.left);
    EXPECT_EQ(units.bottom, r.bottom - r.top);

    // The dialog manager creates the controls in template order, and the walk through the siblings
    // meets them in that order. The read-out's "11" was put there by the dialog procedure; the
    // slider still has its set-up text.
    static const struct { int id; const char *cls; const char *text; } controls[] = {
        {IDC_TITLE, "Button", "Engrave"},
        {IDC_DIR_UPPER_LEFT, "zelicon", ""}, {IDC_DIR_UP, "zelicon", ""},
        {IDC_DIR_UPPER_RIGHT, "zelicon", ""}, {IDC_DIR_LEFT, "zelicon", ""},
        {IDC_DIR_CENTRE, "zelicon", ""}, {IDC_DIR_RIGHT, "zelicon", ""},
        {IDC_DIR_LOWER_LEFT, "zelicon", ""}, {IDC_DIR_DOWN, "zelicon", ""},
        {IDC_DIR_LOWER_RIGHT, "zelicon", ""},
        {IDC_DEPTH_READOUT, "Static", "11"}, {0xFFFF, "Static", "Depth"},
        {IDC_DEPTH_SLIDER, "msctls_trackbar32", "0 0 25 1 5 0"},
    };
    HWND child = GetWindow(panel, GW_CHILD);
    for (const auto &c : controls) {
        ASSERT_TRUE(child) << "control " << c.id << " missing";
        char cls[64] = "", text[64] = "";
        GetClassNameA(child, cls, sizeof cls);
        GetWindowTextA(child, text, sizeof text);
        // Cut to 16 bits, so the label's ID matches whether it is reported as 0xFFFF or as -1.
        EXPECT_EQ(c.id, (WORD)GetDlgCtrlID(child));
        EXPECT_STRCASEEQ(c.cls, cls) << c.id;
        EXPECT_STREQ(c.text, text) << c.id;
        child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(NULL, child) << "more than 13 controls";
    EXPECT_FALSE(IsWindowEnabled(Control(IDC_DIR_CENTRE))) << "the centre button is disabled";
    // The line size is token 3 of the slider's text, counted from 0. The range 1 to 25 comes from
    // the dialog procedure, not from the 0 and 25 in the text.
    EXPECT_EQ(1, SendMessageA(Control(IDC_DEPTH_SLIDER), TBM_GETLINESIZE, 0, 0));
    EXPECT_EQ(1, SendMessageA(Control(IDC_DEPTH_SLIDER), TBM_GETRANGEMIN, 0, 0));
    EXPECT_EQ(25, SendMessageA(Control(IDC_DEPTH_SLIDER), TBM_GETRANGEMAX, 0, 0));
}

// The dialog font: the host's face and size, or MS Gothic at 9 points on a
// double-byte system. The controls stand where the template puts them, which
// they only do when the patch moved the items correctly.
TEST_F(LifetimeTest, PanelIsSetInTheHostsFont)
{
    // The faces need not be installed, since GetObjectW returns the font as it was asked for. In
    // the last row the 32 bytes fill the field without a terminator: CreatePanel adds one, and
    // ConvertFace cuts the face to 31 characters, so the final 5 is lost.
    static const struct { const char *what, *face; WORD points; const wchar_t *expected; } rows[] = {
        {"as long as the placeholder", "ABCDEFGHIJKLMNOPQRSTUVWXYZa", 10,
         L"ABCDEFGHIJKLMNOPQRSTUVWXYZa"},
        {"shorter", "Tahoma", 8, L"Tahoma"},
        {"31 characters", "Thirty-One Characters Face Name", 9, L"Thirty-One Characters Face Name"},
        {"32 bytes without a terminator", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 12,
         L"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
    };
    const bool dbcs = GetSystemMetrics(SM_DBCSENABLED) != 0;
    // Position and size in dialog units, as the template gives them.
    static const struct { int id; RECT units; } places[] = {
        {IDC_TITLE, {13, 5, 80, 14}}, {IDC_DIR_UPPER_LEFT, {36, 39, 12, 12}},
        {IDC_DIR_CENTRE, {48, 51, 12, 12}}, {IDC_DIR_LOWER_RIGHT, {60, 63, 12, 12}},
        {IDC_DEPTH_READOUT, {60, 79, 31, 8}}, {IDC_DEPTH_SLIDER, {13, 88, 80, 12}},
    };
    for (const auto &row : rows) {
        FillRecord(info, "", row.points);
        // Copies the characters without a terminator, which is what the 32-byte row is about.
        memcpy(info.faceName, row.face, strlen(row.face));
        ASSERT_EQ(1, plugin.beginParms(&info, "2 11")) << row.what;
        HWND panel = Panel();
        LOGFONTW font = {};
        ASSERT_TRUE(GetObjectW((HFONT)SendMessageA(panel, WM_GETFONT, 0, 0), sizeof font, &font))
            << row.what;
        HDC dc = GetDC(panel);
        int points = dbcs ? 9 : row.points;
        // A negative height means character height: 9 points at 96 dots per inch give -12.
        EXPECT_EQ(-MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72), font.lfHeight) << row.what;
        ReleaseDC(panel, dc);
        const wchar_t *face = dbcs ? L"\xFF2D\xFF33 \x30B4\x30B7\x30C3\x30AF" : row.expected;
        EXPECT_TRUE(wcscmp(face, font.lfFaceName) == 0) << row.what;
        for (const auto &p : places) {
            // In these rows right and bottom hold a width and a height. Position and size are
            // converted to pixels separately and only then added, which gives the edges to
            // compare.
            RECT place = p.units, got;
            MapDialogRect(panel, &place);
            RECT expected = {place.left, place.top, place.left + place.right,
                             place.top + place.bottom};
            GetWindowRect(Control(p.id), &got);
            MapWindowPoints(NULL, panel, reinterpret_cast<POINT *>(&got), 2);
            EXPECT_TRUE(EqualRect(&expected, &got))
                << row.what << ": control " << p.id << " at " << got.left << "," << got.top
                << "-" << got.right << "," << got.bottom << ", expected " << expected.left << ","
                << expected.top << "-" << expected.right << "," << expected.bottom;
        }
        EXPECT_EQ(1, plugin.endParms(&info)) << row.what;
    }
}

// Values outside the controls' ranges are shown as stored and kept until a
// control reports a change.
TEST_F(LifetimeTest, OutOfRangeValuesStayInTheRecord)
{
    // "9 30" names a direction beyond the last button, so none is checked, and the slider stops at
    // 25 while the read-out shows 30. In "1 -5" the depth is kept as the unsigned 4294967291; the
    // slider gets it as -5 and stops at 1.
    static const struct {
        const char *text;
        UINT32 direction, depth;
        const char *readout;
        int position;
        std::vector<int> checked;
    } rows[] = {
        {"9 30", IDC_DIR_UPPER_LEFT + 9, 30, "30", 25, {}},
        {"-3 0", IDC_DIR_UPPER_LEFT - 3, 0, "0", 1, {}},
        {"1 -5", IDC_DIR_UP, (UINT32)-5, "4294967291", 1, {IDC_DIR_UP}},
        {"4 26", IDC_DIR_RIGHT, 26, "26", 25, {IDC_DIR_RIGHT}},
    };
    for (const auto &row : rows) {
        ASSERT_EQ(1, plugin.beginParms(&info, row.text)) << row.text;
        ASSERT_TRUE(info.parms);
        EXPECT_EQ(row.direction, info.parms->direction) << row.text;
        EXPECT_EQ(row.depth, info.parms->depth) << row.text;
        EXPECT_EQ(row.readout, ControlText(IDC_DEPTH_READOUT)) << row.text;
        EXPECT_EQ(row.position, SendMessageA(Control(IDC_DEPTH_SLIDER), TBM_GETPOS, 0, 0)) << row.text;
        EXPECT_EQ(row.checked, CheckedButtons()) << row.text;
        // Lets any late notification arrive first. One that stored the slider's clamped position
        // would change the text compared next.
        PumpPending();
        EXPECT_EQ(row.text, ParmsText(info)) << row.text;
        EXPECT_EQ(1, plugin.endParms(&info));
    }
}

// The first panel stays and edits the second record from then on.
TEST_F(LifetimeTest, SecondBeginWithoutEndFailsAndRedirectsThePanel)
{
    ASSERT_EQ(1, plugin.beginParms(&info, "2 11"));
    HWND first = Panel();
    EngraveParms *firstParms = info.parms;
    FXParmsInfo second;
    FillRecord(second);
    // FXBeginParms makes the second record current and parses its text before CreatePanel refuses.
    // That is why the call fails and the record still holds "5 7".
    EXPECT_EQ(0, plugin.beginParms(&second, "5 7"));
    EXPECT_EQ(first, Panel());
    EXPECT_TRUE(IsWindowVisible(first));
    EXPECT_EQ(NULL, GetWindow(first, GW_HWNDNEXT)) << "no second panel";
    EXPECT_EQ("5 7", ParmsText(second));

    ASSERT_TRUE(ClickOn(Control(IDC_DIR_DOWN)));
    // The 6 comes from the click and the 7 from the second record's own text, which the click does
    // not touch.
    EXPECT_EQ("6 7", ParmsText(second)) << "the click goes into the second record";
    EXPECT_EQ("2 11", ParmsText(info)) << "the first record is left alone";

    // Closes the one panel there is, whichever record opened it, but frees only the parameters of
    // the record passed in. The first record therefore needs its own call below.
    EXPECT_EQ(1, plugin.endParms(&second));
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(NULL, second.parms);
    EXPECT_EQ(firstParms, info.parms);
    EXPECT_EQ(1, plugin.endParms(&info));
    EXPECT_EQ(NULL, info.parms);
}

TEST_F(LifetimeTest, EndParmsTwiceFindsNothingTheSecondTime)
{
    ASSERT_EQ(1, plugin.beginParms(&info, NULL));
    HWND panel = Panel();
    EXPECT_EQ(1, plugin.endParms(&info));
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_EQ(NULL, info.parms);
    EXPECT_EQ("(null)", ParmsText(info));
    // With panelWindow and info->parms both null there is nothing to destroy or free, and the call
    // still returns 1.
    EXPECT_EQ(1, plugin.endParms(&info));
    EXPECT_EQ(NULL, info.parms);
}

// "fxdialog" is registered at load and gone after the first stay; later stays
// look and behave as the first.
TEST_F(LifetimeTest, SecondStayBehavesAsTheFirst)
{
    WNDCLASSA wc;
    ASSERT_TRUE(GetClassInfoA(plugin.module, "fxdialog", &wc)) << "registered at load";
    EXPECT_EQ(GetStockObject(LTGRAY_BRUSH), wc.hbrBackground);
    // FXEndParms unregisters "fxdialog" but leaves panelRegisteredDialogClass set, so later stays
    // do not register it again. The panel does not depend on it, as its window has the system
    // dialog class.
    for (int stay = 1; stay <= 3; ++stay) {
        ASSERT_EQ(1, plugin.beginParms(&info, "2 11")) << "stay " << stay;
        EXPECT_EQ(std::vector<int>{IDC_DIR_UPPER_RIGHT}, CheckedButtons()) << "stay " << stay;
        ASSERT_TRUE(ClickOn(Control(IDC_DIR_LEFT))) << "stay " << stay;
        EXPECT_EQ("3 11", ParmsText(info)) << "stay " << stay;
        EXPECT_EQ(std::vector<int>{IDC_DIR_LEFT}, CheckedButtons()) << "stay " << stay;
        EXPECT_EQ(1, plugin.endParms(&info));
        EXPECT_FALSE(GetClassInfoA(plugin.module, "fxdialog", &wc))
            << "gone after stay " << stay;
    }
}

// The record of the last FXBeginParms stays current after FXEndParms: the
// dialog procedure, called directly, still writes into it, and never into a
// record without parameters.
TEST_F(LifetimeTest, CurrentRecordOutlivesEndParms)
{
    ASSERT_EQ(1, plugin.beginParms(&info, "2 11"));
    EXPECT_EQ(1, plugin.endParms(&info));
    EngraveParms own = {IDC_DIR_UPPER_RIGHT, 11};
    // Stands in for the block that endParms freed. It lives on the stack, so info.parms must not
    // still point to it when the test ends.
    info.parms = &own;
    // The host window takes the dialog's place. The record is reached through currentParmsInfo and
    // not through the window, so the write works without a panel.
    EXPECT_EQ(1, plugin.dlgProc(host, WM_COMMAND, MAKEWPARAM(IDC_DIR_LOWER_LEFT, BN_CLICKED), 0));
    EXPECT_EQ((UINT32)IDC_DIR_LOWER_LEFT, own.direction);
    info.parms = NULL;
    // OnCommand answers TRUE even when PanelParms finds nothing, so the return value says nothing
    // about a write; the unchanged own.direction below does.
    EXPECT_EQ(1, plugin.dlgProc(host, WM_COMMAND, MAKEWPARAM(IDC_DIR_DOWN, BN_CLICKED), 0));
    EXPECT_EQ(1, plugin.dlgProc(host, WM_COMMAND, MAKEWPARAM(IDC_DEPTH_SLIDER, 2), 0));
    EXPECT_EQ((UINT32)IDC_DIR_LOWER_LEFT, own.direction);
}

// Without memory for the parameters there is no panel, and the button class
// is not left registered.
TEST_F(LifetimeTest, BeginParmsWithoutABlockMakesNoPanel)
{
    {
        // The braces end the patch before the second beginParms, which needs real memory again.
        // With the patch in place FXBeginParms returns right after parsing, before it registers
        // the button class or creates a panel.
        ImportPatch patch(plugin.module, "kernel32.dll", "GlobalAlloc", (void *)NoGlobalMemory);
        ASSERT_TRUE(patch.Patched());
        EXPECT_EQ(0, plugin.beginParms(&info, "2 11"));
    }
    EXPECT_EQ(NULL, info.parms);
    EXPECT_EQ(NULL, Panel());
    EXPECT_EQ(1, plugin.beginParms(&info, "2 11")) << "a later begin works";
    EXPECT_TRUE(Panel());
}

// A panel whose current record lost its parameters writes nowhere.
TEST_F(LifetimeTest, PanelNeverWritesThroughARecordWithoutParameters)
{
    ASSERT_EQ(1, plugin.beginParms(&info, "2 11"));
    FXParmsInfo second;
    FillRecord(second);
    {
        ImportPatch patch(plugin.module, "kernel32.dll", "GlobalAlloc", (void *)NoGlobalMemory);
        ASSERT_TRUE(patch.Patched());
        // Fails at the parameter block, but the second record is already current by then, so the
        // open panel now finds no parameters.
        EXPECT_EQ(0, plugin.beginParms(&second, "5 7"));
    }
    EXPECT_EQ(NULL, second.parms);
    ASSERT_TRUE(ClickOn(Control(IDC_DIR_UPPER_LEFT)));
    // The click must still reach the dialog procedure; otherwise the unchanged records would prove
    // nothing.
    EXPECT_EQ(1, CountCommands(IDC_DIR_UPPER_LEFT, BN_CLICKED));
    SendMessageA(Control(IDC_DEPTH_SLIDER), TBM_SETPOS, TRUE, 20);
    SendMessageA(Panel(), WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), (LPARAM)Control(IDC_DEPTH_SLIDER));
    EXPECT_EQ(NULL, second.parms);
    EXPECT_EQ("2 11", ParmsText(info));
    // Destroys the panel and has no block to free; the first record's block is released by the
    // next call.
    EXPECT_EQ(1, plugin.endParms(&second));
    EXPECT_EQ(1, plugin.endParms(&info));
}

} // namespace
