// Files, the engraving model and child processes for the reference host's tests.
#include "host/fxhost/testkit/images.h"
#include <psapi.h>
#include "host/fxhost/testkit/encoded.h"
#include <algorithm>
#include <setjmp.h>
#include <stdio.h>
#include <stdint.h>
#include <string.h>
#include <png.h>
#include <tiffio.h>

// The same seed gives the same picture, since the values come from wrapping unsigned arithmetic
// alone. A width of 10 makes columns 0 to 2 flat, with channel values 60, 80, 100 and 120.
Picture MakePicture(int width, int height, int bytes, unsigned seed)
{
    Picture p(width, height, bytes);
    unsigned v = seed * 2654435761u + 1;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            BYTE *px = p.At(x, y);
            // The left third is flat, the rest varies strongly.
            for (int i = 0; i < bytes; i++) {
                // The generator also advances for flat pixels, so the varied pixels do not depend
                // on where the flat part ends. Bits 16 to 23 are used because the low bits of such
                // a generator repeat after short periods.
                v = v * 1103515245u + 12345u;
                px[i] = x < width / 3 ? (BYTE)(60 + 20 * i) : (BYTE)(v >> 16);
            }
        }
    return p;
}

// ---- the model ----

// Lightness: the grey byte; (largest + smallest) / 2 for RGB; for CMYK the
// host's measure: each channel (255 - ink) * (255 - K) / 255, then as RGB.
static int Lightness(const BYTE *px, int bytes)
{
    if (bytes == 1)
        return px[0];
    int channels[3];
    // CMYK becomes RGB here: an ink of 55 under a K of 55 gives 200 * 200 / 255 = 156. The integer
    // division rounds down, and the thresholds are compared with sums of these rounded values.
    for (int i = 0; i < 3; i++)
        channels[i] = bytes == 3 ? px[i] : (255 - px[i]) * (255 - px[3]) / 255;
    int hi = channels[0], lo = channels[0];
    for (int c : channels) {
        hi = c > hi ? c : hi;
        lo = c < lo ? c : lo;
    }
    return (hi + lo) / 2;
}

static int Clamp(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

static int Divisor(int v)
{
    int d = 250 * v / 255 + 1;
    return d < 75 ? 75 : d > 250 ? 250 : d;
}

// Scales all channels by one factor taken from the largest, which keeps their proportions apart
// from rounding. A largest channel of 100 becomes 100 * 250 / 99 = 252. The results fit a byte
// because Divisor keeps the largest channel at 255 or less.
static void Brighten(const BYTE *in, BYTE *out, int bytes)
{
    if (bytes == 4) {
        // Inks are brightened as their inverse.
        BYTE inverse[4], bright[4];
        int m = 0;
        // K takes part in the maximum like the other inks. A pixel with any ink at 0 therefore has
        // m = 255 and a divisor of 250, and comes out unchanged.
        for (int i = 0; i < 4; i++) {
            inverse[i] = (BYTE)(255 - in[i]);
            m = inverse[i] > m ? inverse[i] : m;
        }
        for (int i = 0; i < 4; i++)
            bright[i] = (BYTE)(inverse[i] * 250 / Divisor(m));
        for (int i = 0; i < 4; i++)
            out[i] = (BYTE)(255 - bright[i]);
        return;
    }
    int m = 0;
    for (int i = 0; i < bytes; i++)
        m = in[i] > m ? in[i] : m;
    for (int i = 0; i < bytes; i++)
        out[i] = (BYTE)(in[i] * 250 / Divisor(m));
}

// Computes the expected engraving independently of the plug-in. The right and bottom of rect are
// inclusive, and the outermost rows and columns of rect keep their source pixels because they lack
// a full neighbourhood inside it. The rectangle must lie within the picture, as its border pixels
// are read.
Picture ModelEngrave(const Picture &source, int direction, int depth, const RECT &rect)
{
    // The side of the neighbourhood the light falls from, as a row and a column step.
    static const int rowSide[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    static const int colSide[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
    // A direction outside 0 to 6 counts as 7, so the side tables are not read out of range.
    int d = direction >= 0 && direction < 7 ? direction : 7;
    // More depth means a lower threshold: 20 gives 50 and 25 gives 0. Above 25 the threshold is
    // negative, so even a shadow of 0 exceeds it and the whole interior turns black.
    int threshold = (25 - depth) * 10;
    // Neighbours are read from source and results go to this copy, so a pixel already engraved
    // cannot influence the next one.
    Picture out = source;
    const int bytes = source.bytes;
    for (int y = rect.top + 1; y < rect.bottom; y++)
        for (int x = rect.left + 1; x < rect.right; x++) {
            int l[3][3];
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++)
                    l[r][c] = Lightness(source.At(x - 1 + c, y - 1 + r), bytes);
            int top = l[0][0] + l[0][1] + l[0][2], bottom = l[2][0] + l[2][1] + l[2][2];
            int left = l[0][0] + l[1][0] + l[2][0], right = l[0][2] + l[1][2] + l[2][2];
            // How much lighter the light's side is than the other side, and the reverse.
            int shadow = 0, light = 0;
            // Each side is a sum of three lightness values, so the difference can reach 765 either
            // way and is clamped to 0 to 255. At most one of shadow and light is nonzero after
            // this step.
            if (rowSide[d]) {
                int lead = rowSide[d] < 0 ? top - bottom : bottom - top;
                shadow = Clamp(lead);
                light = Clamp(-lead);
            }
            // Diagonal directions use both axes and keep the larger value of each kind instead of
            // adding them. With a row lead of 40 and a column lead of -90, shadow is 40 and light
            // is 90; at depth 20 the pixel is brightened, since 40 does not exceed 50.
            if (colSide[d]) {
                int lead = colSide[d] < 0 ? left - right : right - left;
                shadow = Clamp(lead) > shadow ? Clamp(lead) : shadow;
                light = Clamp(-lead) > light ? Clamp(-lead) : light;
            }
            BYTE *o = out.At(x, y);
            // Shadow is tested first and wins when both limits are exceeded, which can happen on
            // diagonals. CMYK black is full colour inks with K at 0.
            if (shadow > threshold) {
                static const BYTE black[3][4] = {{0}, {0, 0, 0}, {255, 255, 255, 0}};
                memcpy(o, black[bytes == 1 ? 0 : bytes == 3 ? 1 : 2], bytes);
            } else if (light > 50) {
                Brighten(source.At(x, y), o, bytes);
            }
        }
    return out;
}

// ---- files ----

static void AppendPng(png_structp png, png_bytep data, png_size_t length)
{
    ((std::string *)png_get_io_ptr(png))->append((const char *)data, length);
}

static void NoFlush(png_structp) {}

bool WritePng(const std::wstring &path, const Picture &picture, const std::vector<BYTE> *alpha)
{
    // libpng's own file: grey, RGB, or RGBA with the alpha given.
    const bool grey = picture.bytes == 1, withAlpha = alpha && !grey;
    if (picture.bytes != 1 && picture.bytes != 3)
        return false;
    const int channels = withAlpha ? 4 : picture.bytes;
    std::string file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    if (!info)
        return false;
    std::vector<BYTE> row((size_t)picture.width * channels);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &file, AppendPng, NoFlush);
    png_set_IHDR(png, info, (png_uint_32)picture.width, (png_uint_32)picture.height, 8,
                 grey ? PNG_COLOR_TYPE_GRAY : withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; y++) {
        for (int x = 0; x < picture.width; x++) {
            const BYTE *px = picture.At(x, y);
            BYTE *o = &row[(size_t)x * channels];
            memcpy(o, px, picture.bytes);
            if (withAlpha)
                o[3] = (*alpha)[(size_t)y * picture.width + x];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return WriteFileBytes(path, file);
}

bool WriteGreyPng(const std::wstring &path, int width, int height, int bits, const BYTE *rows,
                  size_t rowBytes)
{
    std::string file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    if (!info)
        return false;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &file, AppendPng, NoFlush);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, bits, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++)
        png_write_row(png, rows + (size_t)y * rowBytes);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return WriteFileBytes(path, file);
}

bool WriteGreyTiff(const std::wstring &path, int width, int height, int bits, const BYTE *rows,
                   size_t rowBytes)
{
    TIFF *tiff = TIFFOpenW(path.c_str(), "w");
    if (!tiff)
        return false;
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, (uint32_t)width) &&
              TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, (uint32_t)height) &&
              TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, (uint16_t)bits) &&
              TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)1) &&
              TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, (uint16_t)PHOTOMETRIC_MINISBLACK) &&
              TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, (uint16_t)PLANARCONFIG_CONTIG) &&
              TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, (uint32_t)height);
    std::vector<BYTE> row(rowBytes);
    for (int y = 0; ok && y < height; y++) {
        memcpy(row.data(), rows + (size_t)y * rowBytes, rowBytes);
        if (bits == 16)   // the file's samples in its own (this machine's) order
            for (size_t i = 0; i + 1 < rowBytes; i += 2)
                std::swap(row[i], row[i + 1]);
        ok = TIFFWriteScanline(tiff, row.data(), (uint32_t)y, 0) == 1;
    }
    TIFFClose(tiff);
    return ok;
}

// Stores the low byte first, so 0x0102 becomes 02 01. It overwrites existing characters, so the
// string must already reach at + 2.
static void Put16(std::string &s, size_t at, unsigned v)
{
    s[at] = (char)v;
    s[at + 1] = (char)(v >> 8);
}

static void Put32(std::string &s, size_t at, unsigned v)
{
    Put16(s, at, v & 0xFFFF);
    Put16(s, at + 2, v >> 16);
}

// Builds the header in memory and appends the pixels as a single strip. The picture must have 4
// bytes a pixel, as the tags describe.
bool WriteCmykTiff(const std::wstring &path, const Picture &picture)
{
    // The offsets follow from each other: 8 + 2 + 120 + 4 puts the bit depths at 134, and their
    // four 16-bit values put the pixels at 142.
    const unsigned entries = 10, ifd = 8, bits = ifd + 2 + entries * 12 + 4, data = bits + 8;
    // The zero fill also supplies the unused halves of short values and the closing link that says
    // no further directory follows.
    std::string file(data, '\0');
    file[0] = file[1] = 'I';
    Put16(file, 2, 42);
    Put32(file, 4, ifd);
    Put16(file, ifd, entries);
    const unsigned bytes = (unsigned)picture.data.size();
    // Each row is tag, type, count and value or offset. TIFF wants the tags in ascending order, so
    // a new one must go in its place, and the entry count must grow with it.
    const unsigned tags[entries][4] = {
        {256, 4, 1, (unsigned)picture.width}, {257, 4, 1, (unsigned)picture.height},
        {258, 3, 4, bits}, {259, 3, 1, 1}, {262, 3, 1, 5}, {273, 4, 1, data}, {277, 3, 1, 4},
        {278, 4, 1, (unsigned)picture.height}, {279, 4, 1, bytes}, {332, 3, 1, 1},
    };
    for (unsigned i = 0; i < entries; i++) {
        size_t at = ifd + 2 + i * 12;
        Put16(file, at, tags[i][0]);
        Put16(file, at + 2, tags[i][1]);
        Put32(file, at + 4, tags[i][2]);
        // A single 16-bit value sits in the first two bytes of the field. The four bit depths need
        // 8 bytes, so that entry holds their offset instead.
        if (tags[i][1] == 3 && tags[i][2] == 1)
            Put16(file, at + 8, tags[i][3]);
        else
            Put32(file, at + 8, tags[i][3]);
    }
    for (int i = 0; i < 4; i++)
        Put16(file, bits + 2 * i, 8);
    file.append((const char *)picture.data.data(), picture.data.size());
    return WriteFileBytes(path, file);
}

// A file decoded by its format's library (BMP read here), or false.
static bool Decode(const std::wstring &path, Decoded *d)
{
    const std::string bytes = ReadFileBytes(path);
    return !bytes.empty() && DecodeFile(std::vector<BYTE>(bytes.begin(), bytes.end()), d);
}

bool ReadPicture(const std::wstring &path, int bytes, Picture *picture)
{
    Decoded d;
    if (!Decode(path, &d))
        return false;
    // Grey as grey or as RGB, RGB as RGB, CMYK (a TIFF's inks) as CMYK; an
    // alpha channel is left out.
    const bool cmyk = d.photometric == 5 && d.channels == 4;
    const int colours = cmyk ? 4 : d.channels <= 2 ? 1 : 3;
    if (bytes != colours && !(bytes == 3 && colours == 1))
        return false;
    *picture = Picture(d.width, d.height, bytes);
    for (size_t i = 0, n = (size_t)d.width * d.height; i < n; i++) {
        const BYTE *from = &d.samples[i * d.channels];
        BYTE *to = &picture->data[i * bytes];
        for (int c = 0; c < bytes; c++)
            to[c] = from[colours == 1 ? 0 : c];
    }
    return true;
}

bool ReadAlpha(const std::wstring &path, std::vector<BYTE> *alpha)
{
    Decoded d;
    if (!Decode(path, &d))
        return false;
    // The last channel of grey+alpha and RGBA; opaque for a file without one.
    const bool has = (d.channels == 2 || d.channels == 4) && d.photometric != 5;
    alpha->assign((size_t)d.width * d.height, 255);
    for (size_t i = 0; has && i < alpha->size(); i++)
        (*alpha)[i] = d.samples[i * d.channels + d.channels - 1];
    return true;
}

// ---- processes and folders ----

static std::string ReadAll(HANDLE file)
{
    std::string text;
    // A child that inherited this handle shares its file position, which stands after the child's
    // last output. Without the rewind nothing of it would be read.
    SetFilePointer(file, 0, NULL, FILE_BEGIN);
    char buffer[4096];
    DWORD got;
    while (ReadFile(file, buffer, sizeof buffer, &got, NULL) && got)
        text.append(buffer, got);
    return text;
}

// Opens an inheritable file that disappears when its last handle closes. Unlike a pipe, it takes
// the child's output without anyone reading meanwhile, so the child cannot block on a full buffer.
static HANDLE TempFile()
{
    wchar_t folder[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // The 0 makes Windows pick a unique name and create the file, which is why CREATE_ALWAYS opens
    // over an existing one.
    GetTempFileNameW(folder, L"fxo", 0, name);
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
}

WorkingSet ReadWorkingSet(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS memory;
    memset(&memory, 0, sizeof memory);
    memory.cb = sizeof memory;
    if (!GetProcessMemoryInfo(process, &memory, sizeof memory))
        return {0, 0};
    return {(size_t)memory.WorkingSetSize, (size_t)memory.PeakWorkingSetSize};
}

HostRun RunHost(const std::wstring &arguments)
{
    // The status stays at -1 when the process cannot be started.
    HostRun run = {(DWORD)-1, "", "", 0};
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(NULL, exe, MAX_PATH);
    // The host is looked for in the folder of the running test program.
    wcscpy(wcsrchr(exe, L'\\') + 1, L"fxhost.exe");
    std::wstring command = L"\"" + std::wstring(exe) + L"\" " + arguments;
    HANDLE out = TempFile(), err = TempFile();
    STARTUPINFOW si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi;
    // CreateProcessW may write into its command line, so it gets a mutable, terminated copy.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    if (CreateProcessW(exe, line.data(), NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
        // The working set, looked at every 20 ms while the host runs.
        for (int waited = 0; waited < 60000; waited += 20) {
            // Sampling comes before the wait, so a short run is also looked at once. The system's
            // own peak covers what happens between two looks.
            WorkingSet seen = ReadWorkingSet(pi.hProcess);
            run.peakBytes = std::max(run.peakBytes, std::max(seen.now, seen.peak));
            if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0)
                break;
        }
        // If the loop ran out after about a minute, the status is STILL_ACTIVE (259) and the
        // output is what had been written so far.
        GetExitCodeProcess(pi.hProcess, &run.status);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        // The files must be read before their handles are closed below, since closing lets them be
        // deleted.
        run.out = ReadAll(out);
        run.err = ReadAll(err);
    }
    CloseHandle(out);
    CloseHandle(err);
    return run;
}

std::wstring TempFolder()
{
    // Process ids come round again under Wine, so a name is only taken when
    // the folder is new.
    static unsigned count = GetTickCount();
    wchar_t base[MAX_PATH], folder[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    // Only an existing folder leads to another number. Any other error ends the loop as well, and
    // the path is returned without a folder behind it.
    do
        _snwprintf(folder, MAX_PATH, L"%lsfxhost-test-%lu-%u\\", base,
                   (unsigned long)GetCurrentProcessId(), ++count);
    while (!CreateDirectoryW(folder, NULL) && GetLastError() == ERROR_ALREADY_EXISTS);
    return folder;
}

bool FileExists(const std::wstring &path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

int FilesIn(const std::wstring &folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    int count = 0;
    if (search != INVALID_HANDLE_VALUE) {
        do
            count += !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return count;
}

// An unreadable file and an empty one both give an empty string.
std::string ReadFileBytes(const std::wstring &path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return "";
    std::string bytes = ReadAll(h);
    CloseHandle(h);
    return bytes;
}

bool WriteFileBytes(const std::wstring &path, const std::string &bytes)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(h, bytes.data(), (DWORD)bytes.size(), &written, NULL);
    CloseHandle(h);
    // A short write counts as a failure too.
    return ok && written == bytes.size();
}

// A varied pattern of flat patches, the same for every row asked again.
static BYTE Sample(unsigned x, unsigned y, unsigned c)
{
    // The value depends only on the position and channel, so bands can be filled separately.
    // Patches are 5 pixels wide and 3 high, over a slow diagonal ramp. Position 0, 0 in channel 1
    // gives 60 + (977 & 31) = 77.
    uint32_t v = (x / 5) * 2654435761u ^ (y / 3) * 40503u ^ c * 977u;
    v ^= v >> 13;
    return (BYTE)(((x + 2 * y) / 9 + c * 60 + (v & 31)) & 255);
}

// Writes an RGB file as one strip but fills it in bands of 64 rows, so memory grows with the width
// and not the height. width * height * 3 must fit 32 bits, as the strip's size is stored that way.
bool WriteLargeTiff(const std::wstring &path, unsigned width, unsigned height)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::string head = "II";
    auto le16 = [&](unsigned v) { head += (char)v, head += (char)(v >> 8); };
    auto le32 = [&](unsigned v) { le16(v & 0xFFFF), le16(v >> 16); };
    // The values that do not fit an entry follow the IFD: bits a sample, the resolution.
    const unsigned count = 13, after = 8 + 2 + 12 * count + 4;
    // With 13 entries the directory ends at 170, so the resolutions lie at 176 and 184 and the
    // pixels start at 192.
    const unsigned bits = after, xres = after + 6, yres = after + 14, data = after + 22;
    const unsigned tags[count][4] = {
        {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 3, bits},   {259, 3, 1, 1},
        {262, 3, 1, 2},     {273, 4, 1, data},   {277, 3, 1, 3},      {278, 4, 1, height},
        {279, 4, 1, width * height * 3},         {282, 5, 1, xres},   {283, 5, 1, yres},
        {284, 3, 1, 1},     {296, 3, 1, 2},
    };
    le16(42);
    le32(8);
    le16(count);
    for (const auto &t : tags) {
        le16(t[0]), le16(t[1]), le32(t[2]);
        // A single 16-bit value is padded with 16 zero bits to fill its four-byte field.
        if (t[1] == 3 && t[2] == 1)
            le16(t[3]), le16(0);
        else
            le32(t[3]);
    }
    le32(0);
    le16(8), le16(8), le16(8);
    le32(300), le32(1), le32(300), le32(1);
    DWORD wrote;
    // The header is built by appending, so its length is checked against the computed offset. A
    // tag or value added on one side only makes the call fail instead of shifting the pixels.
    bool ok = head.size() == data && WriteFile(file, head.data(), (DWORD)head.size(), &wrote, NULL);
    std::vector<BYTE> rows((size_t)width * 3 * 64);
    for (unsigned y = 0; y < height && ok; y += 64) {
        // The last band may be shorter: a height of 100 gives 64 rows and then 36.
        unsigned n = height - y < 64 ? height - y : 64;
        for (unsigned r = 0; r < n; r++)
            for (unsigned x = 0; x < width; x++)
                for (unsigned c = 0; c < 3; c++)
                    rows[((size_t)r * width + x) * 3 + c] = Sample(x, y + r, c);
        ok = WriteFile(file, rows.data(), (DWORD)((size_t)width * 3 * n), &wrote, NULL) != 0;
    }
    CloseHandle(file);
    return ok;
}

bool SameBytes(const std::wstring &a, const std::wstring &b, std::string *why)
{
    HANDLE fa = CreateFileW(a.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    HANDLE fb = CreateFileW(b.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    std::vector<char> x(1 << 22), y(1 << 22);
    bool same = fa != INVALID_HANDLE_VALUE && fb != INVALID_HANDLE_VALUE;
    unsigned long long at = 0;
    // Both counts start at 1 to enter the loop, which ends when both files yield 0 bytes together.
    // Files of different length fail on unequal counts. If either file did not open, the loop is
    // skipped and why is left untouched.
    for (DWORD ga = 1, gb = 1; same && ga;) {
        same = ReadFile(fa, x.data(), (DWORD)x.size(), &ga, NULL) &&
               ReadFile(fb, y.data(), (DWORD)y.size(), &gb, NULL) && ga == gb &&
               !memcmp(x.data(), y.data(), ga);
        // The position is the start of the block, not the first differing byte.
        if (!same)
            *why = "they differ in the 4 MiB from byte " + std::to_string(at);
        at += ga;
    }
    if (fa != INVALID_HANDLE_VALUE)
        CloseHandle(fa);
    if (fb != INVALID_HANDLE_VALUE)
        CloseHandle(fb);
    // Two empty files count as a failure, so a comparison cannot succeed when nothing was written.
    if (same && at == 0) {
        *why = "they are empty";
        return false;
    }
    return same;
}
