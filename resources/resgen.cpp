// Builds the binary resources of Engrave.dll on the build machine:
//   resgen dialog OUT         the panel's dialog template, in the plain layout
//   resgen bitmap ART OUT     a 16-colour, 4-bit bottom-up .bmp from text art
//   resgen cursor ART OUT     a monochrome .cur from text art
// GNU windres would write the dialog's class names in upper case and its
// predefined classes as names, so the template is written here byte by byte
// and included as a resource of the dialog type.
//
// Text art: lines starting with ';' are comments; "@hotspot X Y" gives a
// cursor's hot spot; every other line is one row of pixels, top row first.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "resources/resource.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Window and control styles, as the Windows headers define them.
enum : uint32_t {
    WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
    WS_CLIPSIBLINGS = 0x04000000, WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000,
    DS_SETFONT = 0x40, BS_PUSHBUTTON = 0, SS_LEFT = 0, SS_RIGHT = 2,
    TBS_AUTOTICKS = 1, TBS_TOP = 4,
};
// The IconButton's own style bits, as iconbutton/iconbutton.h defines them.
enum : uint32_t { IBS_FLAT = 0x0002, IBS_BITMAP = 0x0004, IBS_OUTLINE = 0x0100 };
// Predefined dialog control classes, written as ordinals.
enum : uint16_t { CLASS_BUTTON = 0x0080, CLASS_STATIC = 0x0082 };

const uint32_t DIRECTION_STYLE = WS_CHILD | WS_VISIBLE | WS_TABSTOP | IBS_BITMAP;
const uint32_t CENTRE_STYLE = WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_TABSTOP
                              | IBS_OUTLINE | IBS_BITMAP | IBS_FLAT;
const char ICONBUTTON[] = "zelicon";
const char TRACKBAR[] = "msctls_trackbar32";

struct Item {
    uint16_t id;
    uint16_t classOrdinal;      // 0 when className names the class
    const char *className;
    const char *text;
    int16_t x, y, cx, cy;
    uint32_t style;
};

// Direction buttons carry the ID of their face bitmap.
const Item panelItems[] = {
    {IDC_TITLE, CLASS_BUTTON, nullptr, "Engrave", 13, 5, 80, 14,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {IDC_DIR_UPPER_LEFT, 0, ICONBUTTON, "", 36, 39, 12, 12, DIRECTION_STYLE},
    {IDC_DIR_UP, 0, ICONBUTTON, "", 48, 39, 12, 12, DIRECTION_STYLE},
    {IDC_DIR_UPPER_RIGHT, 0, ICONBUTTON, "", 60, 39, 12, 12, DIRECTION_STYLE},
    {IDC_DIR_LEFT, 0, ICONBUTTON, "", 36, 51, 12, 12, DIRECTION_STYLE},
    {IDC_DIR_CENTRE, 0, ICONBUTTON, "", 48, 51, 12, 12, CENTRE_STYLE},
    {IDC_DIR_RIGHT, 0, ICONBUTTON, "", 60, 51, 12, 12, DIRECTION_STYLE},
    {IDC_DIR_LOWER_LEFT, 0, ICONBUTTON, "", 36, 63, 12, 12, DIRECTION_STYLE},
    {IDC_DIR_DOWN, 0, ICONBUTTON, "", 48, 63, 12, 12, DIRECTION_STYLE},
    {IDC_DIR_LOWER_RIGHT, 0, ICONBUTTON, "", 60, 63, 12, 12, DIRECTION_STYLE},
    {IDC_DEPTH_READOUT, CLASS_STATIC, nullptr, "99", 60, 79, 31, 8,
     WS_CHILD | WS_VISIBLE | WS_GROUP | SS_RIGHT},
    {0xFFFF, CLASS_STATIC, nullptr, "Depth", 14, 79, 34, 8,
     WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT},
    {IDC_DEPTH_SLIDER, 0, TRACKBAR, "0 0 25 1 5 0", 13, 88, 80, 12,
     WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS | TBS_TOP},
};

const uint32_t PANEL_STYLE = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_SETFONT;
const int16_t PANEL_CX = 106, PANEL_CY = 130;
const uint16_t PLACEHOLDER_POINTS = 8;
// Replaced by the host's face before the panel is made.
const char PLACEHOLDER_FACE[] = "VellumcraftFontPlaceHolder!";

void Put16(Bytes &b, uint16_t v)
{
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}

void Put32(Bytes &b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// An ASCII text as NUL-terminated UTF-16.
void PutText(Bytes &b, const char *text)
{
    for (const char *p = text; *p; ++p)
        Put16(b, (uint8_t)*p);
    Put16(b, 0);
}

void AlignTo4(Bytes &b)
{
    while (b.size() % 4)
        b.push_back(0);
}

Bytes PanelTemplate()
{
    Bytes b;
    Put32(b, PANEL_STYLE);
    Put32(b, 0);                                    // extended style
    Put16(b, sizeof panelItems / sizeof panelItems[0]);
    Put16(b, 0);                                    // x
    Put16(b, 0);                                    // y
    Put16(b, PANEL_CX);
    Put16(b, PANEL_CY);
    Put16(b, 0);                                    // no menu
    Put16(b, 0);                                    // the system dialog class
    Put16(b, 0);                                    // empty title
    Put16(b, PLACEHOLDER_POINTS);
    PutText(b, PLACEHOLDER_FACE);
    for (const Item &item : panelItems) {
        AlignTo4(b);
        Put32(b, item.style);
        Put32(b, 0);                                // extended style
        Put16(b, item.x);
        Put16(b, item.y);
        Put16(b, item.cx);
        Put16(b, item.cy);
        Put16(b, item.id);
        if (item.classOrdinal) {
            Put16(b, 0xFFFF);
            Put16(b, item.classOrdinal);
        } else {
            PutText(b, item.className);
        }
        PutText(b, item.text);
        Put16(b, 0);                                // no creation data
    }
    return b;
}

struct Art {
    std::vector<std::string> rows;
    int hotX = 0, hotY = 0;
    int Width() const { return rows.empty() ? 0 : (int)rows[0].size(); }
    int Height() const { return (int)rows.size(); }
};

bool ReadArt(const char *path, Art &art)
{
    FILE *f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "resgen: cannot open %s\n", path);
        return false;
    }
    char line[512];
    bool ok = true;
    while (fgets(line, sizeof line, f)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        if (s.empty() || s[0] == ';')
            continue;
        if (s[0] == '@') {
            if (sscanf(s.c_str(), "@hotspot %d %d", &art.hotX, &art.hotY) != 2) {
                fprintf(stderr, "resgen: %s: bad directive '%s'\n", path, s.c_str());
                ok = false;
            }
            continue;
        }
        if (!art.rows.empty() && s.size() != art.rows[0].size()) {
            fprintf(stderr, "resgen: %s: row %d is %d wide, not %d\n", path,
                    (int)art.rows.size(), (int)s.size(), art.Width());
            ok = false;
        }
        art.rows.push_back(s);
    }
    fclose(f);
    if (art.rows.empty()) {
        fprintf(stderr, "resgen: %s holds no pixels\n", path);
        ok = false;
    }
    return ok;
}

bool WriteFile(const char *path, const Bytes &b)
{
    FILE *f = fopen(path, "wb");
    if (!f || fwrite(b.data(), 1, b.size(), f) != b.size()) {
        fprintf(stderr, "resgen: cannot write %s\n", path);
        if (f)
            fclose(f);
        return false;
    }
    return fclose(f) == 0;
}

void PutInfoHeader(Bytes &b, int width, int height, int bitCount, uint32_t imageSize, int colours)
{
    Put32(b, 40);
    Put32(b, (uint32_t)width);
    Put32(b, (uint32_t)height);
    Put16(b, 1);                                    // planes
    Put16(b, (uint16_t)bitCount);
    Put32(b, 0);                                    // BI_RGB
    Put32(b, imageSize);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, (uint32_t)colours);
    Put32(b, 0);
}

// The 16 colours of the standard VGA palette, in their usual order.
const uint8_t vgaPalette[16][3] = {
    {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0},
    {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
    {192, 192, 192}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
    {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

// Art characters of a bitmap and their palette entries.
int BitmapColour(char c)
{
    switch (c) {
    case '#': return 0;     // black
    case '+': return 7;     // grey
    case '.': return 8;     // light grey
    case 'Y': return 11;    // yellow
    case 'W': return 15;    // white
    default: return -1;
    }
}

bool MakeBitmap(const char *artPath, const char *outPath)
{
    Art art;
    if (!ReadArt(artPath, art))
        return false;
    const int w = art.Width(), h = art.Height();
    const int stride = (w * 4 + 31) / 32 * 4;
    Bytes pixels;
    for (int y = h - 1; y >= 0; --y) {              // bottom-up
        Bytes row(stride, 0);
        for (int x = 0; x < w; ++x) {
            int c = BitmapColour(art.rows[y][x]);
            if (c < 0) {
                fprintf(stderr, "resgen: %s: unknown colour '%c' at (%d, %d)\n", artPath,
                        art.rows[y][x], x, y);
                return false;
            }
            row[x / 2] |= (uint8_t)(x % 2 ? c : c << 4);
        }
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    const uint32_t bitsOffset = 14 + 40 + 16 * 4;
    Bytes b;
    b.push_back('B');
    b.push_back('M');
    Put32(b, bitsOffset + (uint32_t)pixels.size());
    Put32(b, 0);
    Put32(b, bitsOffset);
    PutInfoHeader(b, w, h, 4, (uint32_t)pixels.size(), 16);
    for (const auto &rgb : vgaPalette) {
        b.push_back(rgb[2]);
        b.push_back(rgb[1]);
        b.push_back(rgb[0]);
        b.push_back(0);
    }
    b.insert(b.end(), pixels.begin(), pixels.end());
    return WriteFile(outPath, b);
}

// Cursor pixels as (AND mask bit, XOR mask bit): transparent is (1, 0), black
// (0, 0), white (0, 1) and inverted screen (1, 1).
bool CursorBits(char c, int &andBit, int &xorBit)
{
    switch (c) {
    case '.': andBit = 1; xorBit = 0; return true;
    case '#': andBit = 0; xorBit = 0; return true;
    case 'o': andBit = 0; xorBit = 1; return true;
    case '~': andBit = 1; xorBit = 1; return true;
    default: return false;
    }
}

bool MakeCursor(const char *artPath, const char *outPath)
{
    Art art;
    if (!ReadArt(artPath, art))
        return false;
    const int w = art.Width(), h = art.Height();
    if (w != 32 || h != 32) {
        fprintf(stderr, "resgen: %s: a cursor is 32 by 32, not %d by %d\n", artPath, w, h);
        return false;
    }
    const int stride = (w + 31) / 32 * 4;
    Bytes xorMask, andMask;
    for (int y = h - 1; y >= 0; --y) {
        Bytes xorRow(stride, 0), andRow(stride, 0);
        for (int x = 0; x < w; ++x) {
            int a, x1;
            if (!CursorBits(art.rows[y][x], a, x1)) {
                fprintf(stderr, "resgen: %s: unknown pixel '%c' at (%d, %d)\n", artPath,
                        art.rows[y][x], x, y);
                return false;
            }
            const uint8_t bit = (uint8_t)(0x80 >> (x % 8));
            if (a)
                andRow[x / 8] |= bit;
            if (x1)
                xorRow[x / 8] |= bit;
        }
        xorMask.insert(xorMask.end(), xorRow.begin(), xorRow.end());
        andMask.insert(andMask.end(), andRow.begin(), andRow.end());
    }
    Bytes image;
    // The height counts both masks.
    PutInfoHeader(image, w, 2 * h, 1, (uint32_t)(xorMask.size() + andMask.size()), 2);
    Put32(image, 0x00000000);                       // palette: black, white
    Put32(image, 0x00FFFFFF);
    image.insert(image.end(), xorMask.begin(), xorMask.end());
    image.insert(image.end(), andMask.begin(), andMask.end());

    Bytes b;
    Put16(b, 0);                                    // reserved
    Put16(b, 2);                                    // cursor file
    Put16(b, 1);                                    // one image
    b.push_back((uint8_t)w);
    b.push_back((uint8_t)h);
    b.push_back(0);                                 // colour count
    b.push_back(0);
    Put16(b, (uint16_t)art.hotX);
    Put16(b, (uint16_t)art.hotY);
    Put32(b, (uint32_t)image.size());
    Put32(b, 6 + 16);                               // image offset
    b.insert(b.end(), image.begin(), image.end());
    return WriteFile(outPath, b);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && !strcmp(argv[1], "dialog"))
        return WriteFile(argv[2], PanelTemplate()) ? 0 : 1;
    if (argc == 4 && !strcmp(argv[1], "bitmap"))
        return MakeBitmap(argv[2], argv[3]) ? 0 : 1;
    if (argc == 4 && !strcmp(argv[1], "cursor"))
        return MakeCursor(argv[2], argv[3]) ? 0 : 1;
    fprintf(stderr, "usage: resgen dialog OUT | bitmap ART OUT | cursor ART OUT\n");
    return 2;
}
