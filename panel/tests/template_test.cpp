// The resources of Engrave.dll read back from the built module: dialog
// template 101 byte for byte, the help cursor and the face bitmaps; and the
// font patch on copies of the template.
#include <gtest/gtest.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>
#include "panel/panel.h"

namespace {

// The dialog template is copied out of the loaded DLL once for the suite, and Parse turns such
// bytes into a Template that ItemsAsTable compares with panelItems. The font tests patch a private
// copy through SetTemplateFont and parse it again, so the same table shows whether the items
// survived the move. A guard behind each patched copy reveals writes beyond the spare bytes. The
// cursor and bitmap tests read their resources straight from the module.
typedef std::vector<BYTE> Bytes;

// The offset counts from the start of the template, from which the 4-byte alignment of items is
// measured. extraBytes is just a count: Parse skips no creation data, and ItemsAsTable accepts
// zero alone.
struct Item {
    DWORD style, exStyle;
    short x, y, cx, cy;
    WORD id;
    WORD classOrdinal;          // 0 when the class is a name
    std::wstring className;
    std::wstring text;
    WORD extraBytes;
    size_t offset;
};

struct Template {
    DWORD style, exStyle;
    WORD count;
    short x, y, cx, cy;
    WORD menu, windowClass;
    std::wstring title;
    WORD points;
    std::wstring face;
    std::vector<Item> items;
    size_t end;                 // just past the last item
    bool ok;
};

// A reader of the plain template layout that fails on anything it does not
// expect rather than guessing.
struct Reader {
    // The limit may lie before the end of b, which keeps the guard bytes of a patched copy from
    // being parsed.
    const Bytes &b;
    size_t at;
    size_t limit;
    bool ok;
    // Reads little-endian, so the bytes 08 00 give 8. At the limit it clears ok, stays where it is
    // and returns 0, which also ends String.
    WORD Word()
    {
        if (at + 2 > limit) {
            ok = false;
            return 0;
        }
        WORD w = (WORD)(b[at] | b[at + 1] << 8);
        at += 2;
        return w;
    }
    DWORD Dword()
    {
        // The low word is stored first. Separate statements fix the order of the two reads, which
        // a single expression would leave open.
        DWORD lo = Word();
        return lo | (DWORD)Word() << 16;
    }
    std::wstring String()
    {
        std::wstring s;
        for (WORD w; ok && (w = Word()) != 0;)
            s += (wchar_t)w;
        return s;
    }
    // Rounds up to a multiple of 4: 82 becomes 84, and 84 stays.
    void Align() { at = (at + 3) & ~(size_t)3; }
};

// Fields are read in stored order, since each position depends on the lengths before it. A failure
// ends the loop, but the item being read is still added, so callers must check ok before using the
// items.
Template Parse(const Bytes &b, size_t limit)
{
    Template t = {};
    Reader r = {b, 0, limit, true};
    t.style = r.Dword();
    t.exStyle = r.Dword();
    t.count = r.Word();
    t.x = (short)r.Word();
    t.y = (short)r.Word();
    t.cx = (short)r.Word();
    t.cy = (short)r.Word();
    // Menu and class are read as single words, which is complete for the zero that means none; a
    // name or an ordinal would shift what follows.
    t.menu = r.Word();
    t.windowClass = r.Word();
    t.title = r.String();
    // Without DS_SETFONT the layout has no point size or face, and the items follow the title.
    if (t.style & DS_SETFONT) {
        t.points = r.Word();
        t.face = r.String();
    }
    for (int i = 0; i < t.count && r.ok; ++i) {
        r.Align();
        Item item = {};
        item.offset = r.at;
        item.style = r.Dword();
        item.exStyle = r.Dword();
        item.x = (short)r.Word();
        item.y = (short)r.Word();
        item.cx = (short)r.Word();
        item.cy = (short)r.Word();
        item.id = r.Word();
        // 0xFFFF announces a predefined class by ordinal, such as 0x0080 for a button or 0x0082
        // for a static; anything else starts a class name.
        if (r.at + 2 <= limit && b[r.at] == 0xFF && b[r.at + 1] == 0xFF) {
            r.Word();
            item.classOrdinal = r.Word();
        } else {
            item.className = r.String();
        }
        item.text = r.String();
        item.extraBytes = r.Word();
        t.items.push_back(item);
    }
    t.end = r.at;
    t.ok = r.ok;
    return t;
}

struct ExpectedItem {
    WORD id;
    WORD classOrdinal;
    const wchar_t *className;
    const wchar_t *text;
    short x, y, cx, cy;
    DWORD style;
};

// The rows stand in template order, which is also the order of creation and of the Tab key. The ID
// 0xFFFF is -1 stored in a word.
const ExpectedItem panelItems[] = {
    {30000, 0x0080, L"", L"Engrave", 13, 5, 80, 14, 0x50010000},
    {210, 0, L"zelicon", L"", 36, 39, 12, 12, 0x50010004},
    {211, 0, L"zelicon", L"", 48, 39, 12, 12, 0x50010004},
    {212, 0, L"zelicon", L"", 60, 39, 12, 12, 0x50010004},
    {213, 0, L"zelicon", L"", 36, 51, 12, 12, 0x50010004},
    {209, 0, L"zelicon", L"", 48, 51, 12, 12, 0x58010106},
    {214, 0, L"zelicon", L"", 60, 51, 12, 12, 0x50010004},
    {215, 0, L"zelicon", L"", 36, 63, 12, 12, 0x50010004},
    {216, 0, L"zelicon", L"", 48, 63, 12, 12, 0x50010004},
    {217, 0, L"zelicon", L"", 60, 63, 12, 12, 0x50010004},
    {219, 0x0082, L"", L"99", 60, 79, 31, 8, 0x50020002},
    {0xFFFF, 0x0082, L"", L"Depth", 14, 79, 34, 8, 0x50020000},
    {218, 0, L"msctls_trackbar32", L"0 0 25 1 5 0", 13, 88, 80, 12, 0x50000005},
};
const size_t ITEM_COUNT = sizeof panelItems / sizeof panelItems[0];

std::string Narrow(const std::wstring &w)
{
    std::string s;
    for (wchar_t c : w)
        s += c < 128 ? (char)c : '?';
    return s;
}

// The items of a parsed template against the table, with their alignment.
::testing::AssertionResult ItemsAsTable(const Template &t)
{
    // A failed parse may still hold items, so ok is tested first; the equal count then makes every
    // index of the table valid in t.items.
    if (!t.ok)
        return ::testing::AssertionFailure() << "the template does not parse";
    if (t.items.size() != ITEM_COUNT)
        return ::testing::AssertionFailure() << "expected " << ITEM_COUNT << " items, got "
                                             << t.items.size();
    for (size_t i = 0; i < ITEM_COUNT; ++i) {
        const ExpectedItem &e = panelItems[i];
        const Item &g = t.items[i];
        if (g.offset % 4 || g.id != e.id || g.classOrdinal != e.classOrdinal ||
            g.className != e.className || g.text != e.text || g.x != e.x || g.y != e.y ||
            g.cx != e.cx || g.cy != e.cy || g.style != e.style || g.exStyle || g.extraBytes)
            return ::testing::AssertionFailure()
                   << "item " << i + 1 << ": expected id " << e.id << " class "
                   << (e.classOrdinal ? std::to_string(e.classOrdinal) : Narrow(e.className))
                   << " text '" << Narrow(e.text) << "' at " << e.x << "," << e.y << " " << e.cx
                   << "x" << e.cy << " style 0x" << std::hex << e.style << std::dec
                   << "; got id " << g.id << " class "
                   << (g.classOrdinal ? std::to_string(g.classOrdinal) : Narrow(g.className))
                   << " text '" << Narrow(g.text) << "' at " << g.x << "," << g.y << " " << g.cx
                   << "x" << g.cy << " style 0x" << std::hex << g.style << " exstyle 0x"
                   << g.exStyle << std::dec << " extra " << g.extraBytes << " offset "
                   << g.offset;
    }
    return ::testing::AssertionSuccess();
}

class TemplateTest : public ::testing::Test {
protected:
    static HMODULE module;
    static Bytes resource;
    static void SetUpTestSuite()
    {
        module = LoadLibraryA("Engrave.dll");
        ASSERT_TRUE(module) << "Engrave.dll missing";
        HRSRC found = FindResourceExA(module, (LPCSTR)RT_DIALOG, MAKEINTRESOURCEA(101),
                                      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        ASSERT_TRUE(found) << "no dialog 101 in language 1033";
        DWORD size = SizeofResource(module, found);
        const BYTE *data = static_cast<const BYTE *>(LockResource(LoadResource(module, found)));
        ASSERT_TRUE(data && size);
        // LockResource points into the loaded module, so the bytes are copied. The tests patch
        // further copies and keep this one as the reference.
        resource.assign(data, data + size);
    }
    static void TearDownTestSuite() { FreeLibrary(module); }

    // The resource in a zero-filled copy with the spare bytes, then a guard.
    enum { GUARD = 32, GUARD_BYTE = 0xCC };
    Bytes Copy() const
    {
        Bytes b(resource.size() + PANEL_TEMPLATE_SPARE_BYTES + GUARD, 0);
        memcpy(b.data(), resource.data(), resource.size());
        // The guard differs from the zero fill, so a stray terminator or padding byte of zero is
        // noticed too.
        memset(b.data() + resource.size() + PANEL_TEMPLATE_SPARE_BYTES, GUARD_BYTE, GUARD);
        return b;
    }
    static bool GuardIntact(const Bytes &b)
    {
        for (size_t i = b.size() - GUARD; i < b.size(); ++i)
            if (b[i] != GUARD_BYTE)
                return false;
        return true;
    }
};
HMODULE TemplateTest::module;
Bytes TemplateTest::resource;

TEST_F(TemplateTest, HeaderIsThePanelsInThePlainLayout)
{
    Template t = Parse(resource, resource.size());
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(0x54000040u, t.style);
    EXPECT_EQ(0u, t.exStyle);
    EXPECT_EQ(13, t.count);
    EXPECT_EQ(0, t.x);
    EXPECT_EQ(0, t.y);
    EXPECT_EQ(106, t.cx);
    EXPECT_EQ(130, t.cy);
    EXPECT_EQ(0, t.menu) << "no menu";
    EXPECT_EQ(0, t.windowClass) << "the system dialog class";
    EXPECT_EQ(L"", t.title);
    EXPECT_EQ(8, t.points);
    EXPECT_EQ(L"VellumcraftFontPlaceHolder!", t.face);
    // Checks the offset without Parse: 18 fixed bytes, then an empty menu, class and title of 2
    // bytes each. The font tests build on it.
    EXPECT_EQ(8, resource[24] | resource[25] << 8) << "point size at offset 24";
}

TEST_F(TemplateTest, ItemsAreTheThirteenControlsWithTheirExactClassNames)
{
    Template t = Parse(resource, resource.size());
    EXPECT_TRUE(ItemsAsTable(t));
    // The 27 characters of the face and their terminator take 56 bytes from offset 26, ending at
    // 82, which aligns to 84.
    EXPECT_EQ(84u, t.items.empty() ? 0 : t.items[0].offset) << "first item after the face";
    EXPECT_EQ(resource.size(), t.end) << "nothing after the last item";
}

// The face that replaces the placeholder, as the patch should leave it.
TEST_F(TemplateTest, FontPatchMovesTheItemsBehindTheNewFace)
{
    static const struct {
        const char *what;
        const char *face;
        WORD points;
        const wchar_t *expected;
    } rows[] = {
        {"as long as the placeholder", "ABCDEFGHIJKLMNOPQRSTUVWXYZa", 9,
         L"ABCDEFGHIJKLMNOPQRSTUVWXYZa"},
        {"shorter", "Tahoma", 8, L"Tahoma"},
        {"one character", "T", 10, L"T"},
        {"empty", "", 12, L""},
        {"31 characters", "Thirty-One Characters Face Name", 11,
         L"Thirty-One Characters Face Name"},
        {"too long for 32 units, cut", "A Face Name Far Longer Than Thirty-Two Units", 8,
         L"A Face Name Far Longer Than Thi"},
    };
    for (const auto &row : rows) {
        // The patch works in place and is told only the resource's size, so the buffer must supply
        // the spare bytes behind it. Each row needs a fresh copy.
        Bytes b = Copy();
        SetTemplateFont(b.data(), (DWORD)resource.size(), row.face, row.points);
        Template t = Parse(b, resource.size() + PANEL_TEMPLATE_SPARE_BYTES);
        EXPECT_TRUE(ItemsAsTable(t)) << row.what;
        EXPECT_EQ(0x54000040u, t.style) << row.what;
        EXPECT_EQ(row.points, t.points) << row.what;
        EXPECT_TRUE(t.face == row.expected) << row.what << ": face '" << Narrow(t.face) << "'";
        // The face starts at 26, after the point size. Tahoma takes 14 bytes and puts the items at
        // 40; 31 characters take 64, end at 90 and put them at 92, 8 bytes further than in the
        // resource.
        size_t first = (26 + 2 * (wcslen(row.expected) + 1) + 3) & ~(size_t)3;
        EXPECT_EQ(first, t.items.empty() ? 0 : t.items[0].offset) << row.what;
        // The items must move as one block and by a multiple of 4, because the padding between
        // them depends on their alignment.
        EXPECT_EQ(0, memcmp(b.data() + first, resource.data() + 84, resource.size() - 84))
            << row.what << ": items moved unchanged";
        EXPECT_TRUE(GuardIntact(b)) << row.what << ": written past the copy";
    }
}

// A template without a font gains one; a 31-character face would then need
// 68 more bytes than the resource, so it is cut to what fits.
TEST_F(TemplateTest, FontPatchNeverWritesPastTheCopy)
{
    Bytes small;
    Template base = Parse(resource, resource.size());
    ASSERT_TRUE(base.ok);
    // Header without DS_SETFONT, then the resource's items from offset 84.
    small.assign(resource.begin(), resource.begin() + 24);
    // DS_SETFONT is 0x40 and lies in the lowest byte of the little-endian style. The 24 header
    // bytes are a multiple of 4, so the items can follow without padding.
    small[0] &= ~DS_SETFONT;
    small.insert(small.end(), resource.begin() + 84, resource.end());
    const size_t size = small.size();
    small.resize(size + PANEL_TEMPLATE_SPARE_BYTES, 0);
    small.insert(small.end(), GUARD, GUARD_BYTE);

    // All 31 characters would put the items at 92 instead of 24. With 30 they start at 26 + 62 =
    // 88, a move of 64 bytes, and the test expects them to end exactly where the spare bytes do.
    SetTemplateFont(small.data(), (DWORD)size, "Thirty-One Characters Face Name", 8);
    Template t = Parse(small, size + PANEL_TEMPLATE_SPARE_BYTES);
    EXPECT_TRUE(GuardIntact(small));
    EXPECT_TRUE(ItemsAsTable(t));
    EXPECT_EQ(0x54000040u, t.style) << "DS_SETFONT set";
    EXPECT_TRUE(t.face == L"Thirty-One Characters Face Nam") << "face '" << Narrow(t.face) << "'";
    EXPECT_EQ(size + PANEL_TEMPLATE_SPARE_BYTES, t.end) << "the items end at the copy's end";
}

// Under a double-byte code page the stored Shift-JIS face reads as MS Gothic.
TEST_F(TemplateTest, ShiftJisFaceConvertsToMsGothic)
{
    if (GetACP() != 932)
        GTEST_SKIP() << "needs the Japanese code page";
    Bytes b = Copy();
    // The 13 bytes become 7 UTF-16 units, so the items' place must follow from the converted
    // length: 26 + 16 = 42, aligned to 44.
    SetTemplateFont(b.data(), (DWORD)resource.size(),
                    "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E", 9);
    Template t = Parse(b, resource.size() + PANEL_TEMPLATE_SPARE_BYTES);
    EXPECT_TRUE(t.face == L"\xFF2D\xFF33 \x30B4\x30B7\x30C3\x30AF");
    EXPECT_TRUE(ItemsAsTable(t));
}

TEST_F(TemplateTest, HelpCursorIsMonochrome32By32WithItsHotSpotAtTheTailsTip)
{
    // LoadCursor returns a shared cursor, which is not destroyed here, while GetIconInfo creates
    // bitmaps that the caller must delete.
    HCURSOR cursor = LoadCursorA(module, MAKEINTRESOURCEA(30000));
    ASSERT_TRUE(cursor);
    ICONINFO info;
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(3u, info.xHotspot);
    EXPECT_EQ(28u, info.yHotspot);
    EXPECT_EQ(NULL, info.hbmColor) << "monochrome";
    BITMAP mask;
    ASSERT_TRUE(GetObjectA(info.hbmMask, sizeof mask, &mask));
    EXPECT_EQ(32, mask.bmWidth);
    EXPECT_EQ(64, mask.bmHeight) << "AND and XOR masks of 32 rows each";
    DeleteObject(info.hbmMask);
}

// The face bitmaps as stored: 16 colours, 4 bits, bottom-up, and where their
// figures lie.
TEST_F(TemplateTest, FaceBitmapsAreSixteenColourPicturesOnLightGrey)
{
    enum { DIAGONAL, ISOSCELES, BULB };
    // A tip of -1 means that none is checked. For 210 the box from 12 to 19 is 8 pixels each way,
    // with the right angle in its lower right corner.
    static const struct {
        int id, kind, size;
        int left, top, right, bottom;     // the figure's bounding box, inclusive
        int tipX, tipY;                   // a black pixel: the right angle or the apex
    } rows[] = {
        {209, BULB, 16, 4, 2, 11, 13, -1, -1},
        {210, DIAGONAL, 32, 12, 12, 19, 19, 19, 19},
        {211, ISOSCELES, 32, 10, 12, 20, 17, 15, 17},
        {212, DIAGONAL, 32, 11, 12, 18, 19, 11, 19},
        {213, ISOSCELES, 32, 12, 10, 17, 20, 17, 15},
        {214, ISOSCELES, 32, 13, 10, 18, 20, 13, 15},
        {215, DIAGONAL, 32, 12, 11, 19, 18, 19, 11},
        {216, ISOSCELES, 32, 10, 13, 20, 18, 15, 13},
        {217, DIAGONAL, 32, 11, 11, 18, 18, 11, 11},
    };
    for (const auto &row : rows) {
        HRSRC found = FindResourceExA(module, (LPCSTR)RT_BITMAP, MAKEINTRESOURCEA(row.id),
                                      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        ASSERT_TRUE(found) << "bitmap " << row.id;
        const BYTE *data = static_cast<const BYTE *>(LockResource(LoadResource(module, found)));
        BITMAPINFOHEADER h;
        // A bitmap resource has no file header: it starts with the info header, followed by the
        // palette and the pixels.
        memcpy(&h, data, sizeof h);
        EXPECT_EQ(row.size, h.biWidth) << row.id;
        EXPECT_EQ(row.size, h.biHeight) << row.id << ": bottom-up";
        EXPECT_EQ(4, h.biBitCount) << row.id;
        EXPECT_EQ(16u, h.biClrUsed) << row.id;
        const RGBQUAD *palette = reinterpret_cast<const RGBQUAD *>(data + h.biSize);
        const BYTE *bits = data + h.biSize + 16 * sizeof(RGBQUAD);
        // Rows are padded to 4 bytes: 16 pixels of 4 bits take 8 bytes, 32 take 16.
        const int stride = (row.size * 4 + 31) / 32 * 4;
        auto pixel = [&](int x, int y) {
            // The top row is stored last, and the high half of a byte is the left pixel, so x = 5
            // is the low half of byte 2.
            BYTE b = bits[(row.size - 1 - y) * stride + x / 2];
            const RGBQUAD &q = palette[x % 2 ? b & 15 : b >> 4];
            return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
        };
        // The box starts inside out, so the first figure pixel sets all four sides. A picture of
        // plain ground keeps right and bottom at -1 and fails the comparisons.
        int left = row.size, top = row.size, right = -1, bottom = -1;
        bool coloursAllowed = true;
        for (int y = 0; y < row.size; ++y)
            for (int x = 0; x < row.size; ++x) {
                COLORREF c = pixel(x, y);
                if (c == RGB(192, 192, 192))
                    continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
                coloursAllowed &= c == RGB(0, 0, 0) || c == RGB(128, 128, 128) ||
                                  (row.kind == BULB && (c == RGB(255, 255, 0) ||
                                                        c == RGB(255, 255, 255)));
            }
        EXPECT_TRUE(coloursAllowed) << row.id;
        EXPECT_EQ(row.left, left) << row.id;
        EXPECT_EQ(row.top, top) << row.id;
        EXPECT_EQ(row.right, right) << row.id;
        EXPECT_EQ(row.bottom, bottom) << row.id;
        if (row.kind == DIAGONAL) {
            EXPECT_EQ(8, right - left + 1) << row.id;
            EXPECT_EQ(8, bottom - top + 1) << row.id;
            // The corner facing away from the right angle is ground.
            int farX = row.tipX == left ? right : left, farY = row.tipY == top ? bottom : top;
            // For 210, with its right angle at 19,19, this is the corner 12,12.
            EXPECT_EQ(RGB(192, 192, 192), pixel(farX, farY)) << row.id;
        }
        if (row.kind == ISOSCELES) {
            // Both orientations pass here: 211 is 11 wide and 6 high, 213 is 6 wide and 11 high.
            bool across = right - left + 1 == 11;
            EXPECT_EQ(across ? 11 : 6, right - left + 1) << row.id;
            EXPECT_EQ(across ? 6 : 11, bottom - top + 1) << row.id;
        }
        if (row.tipX >= 0) {
            EXPECT_EQ(RGB(0, 0, 0), pixel(row.tipX, row.tipY)) << row.id << ": tip";
        }
        // One dark grey pixel within the measured box is enough, for the bulb as well.
        bool filled = false;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                filled |= pixel(x, y) == RGB(128, 128, 128);
        EXPECT_TRUE(filled) << row.id << ": grey fill or base";
    }
}

} // namespace
