// The console's lines as a file or a pipe receives them: UTF-8, the one
// progress line redrawn in place and cleared before every other line, and
// the formatter every bounded text goes through.
#include <gtest/gtest.h>
#include <windows.h>
#include <stdarg.h>
#include <string>
#include "host/fxhost/core/console.h"
#include "host/fxhost/core/format.h"

namespace {

// One of the standard handles turned to a temporary file while it lives;
// Text() is what was written there.
class Captured {
public:
    explicit Captured(DWORD which) : which_(which), saved_(GetStdHandle(which))
    {
        wchar_t folder[MAX_PATH], path[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, L"con", 0, path);
        file_ = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                            FILE_FLAG_DELETE_ON_CLOSE, NULL);
        SetStdHandle(which_, file_);
    }
    ~Captured()
    {
        SetStdHandle(which_, saved_);
        CloseHandle(file_);
    }
    std::string Text() const
    {
        LARGE_INTEGER size;
        GetFileSizeEx(file_, &size);
        std::string text((size_t)size.QuadPart, '\0');
        OVERLAPPED at = {};
        DWORD read = 0;
        ReadFile(file_, &text[0], (DWORD)text.size(), &read, &at);
        text.resize(read);
        return text;
    }

private:
    DWORD which_;
    HANDLE saved_, file_;
};

TEST(Console, LinesGoOutAsUtf8)
{
    Captured out(STD_OUTPUT_HANDLE), err(STD_ERROR_HANDLE);
    Out(L"wrote %ls\n", L"caf\u00e9.png");
    Err(L"%d of %d\n", 3, 4);
    Fail(L"%ls: cannot be read", L"\u6771.png");
    EXPECT_EQ("wrote caf\xc3\xa9.png\n", out.Text());
    EXPECT_EQ("3 of 4\nengrave: \xe6\x9d\xb1.png: cannot be read\n", err.Text());
}

TEST(Console, InfoGoesWhereItIsSent)
{
    Captured out(STD_OUTPUT_HANDLE), err(STD_ERROR_HANDLE);
    Info(L"to stdout\n");
    SendInfoToStderr(true);
    Info(L"to stderr\n");
    SendInfoToStderr(false);
    EXPECT_EQ("to stdout\n", out.Text());
    EXPECT_EQ("to stderr\n", err.Text());
}

// The bar is redrawn over itself, blanking what a longer one left, and any
// other line clears it first.
TEST(Console, TheProgressLineIsClearedBeforeOtherLines)
{
    Captured out(STD_OUTPUT_HANDLE), err(STD_ERROR_HANDLE);
    ProgressLine(L"[%ls] %d %%", L"####", 40);
    ProgressLine(L"[##] 9 %%");
    Out(L"done\n");
    ProgressLine(L"again");
    ClearProgressLine();
    ClearProgressLine();
    EXPECT_EQ("\r[####] 40 %"
              "\r[##] 9 %   "
              "\r        \r"
              "\ragain"
              "\r     \r",
              err.Text());
    EXPECT_EQ("done\n", out.Text());
}

// Once the progress lines are ended no bar is drawn again.
TEST(ConsoleDeathTest, NoBarAfterTheEnd)
{
    EXPECT_EXIT(
        {
            EndProgressLines();
            ProgressLine(L"[#] 1 %%");
            Err(L"last\n");
            exit(0);
        },
        ::testing::ExitedWithCode(0), "^last\n$");
}

int Format(wchar_t *out, int length, const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    int count = FormatInto(out, length, format, args);
    va_end(args);
    return count;
}

TEST(FormatInto, CutsShortAndAlwaysTerminates)
{
    const struct {
        int length;
        const wchar_t *expected;
        int count;
    } cases[] = {
        {15, L"abc 42", 6},   // room to spare
        {7, L"abc 42", 6},    // exactly the room with the NUL
        {6, L"abc 4", 5},     // one short: cut, terminated
        {2, L"a", 1},
        {1, L"", 0},
    };
    for (const auto &c : cases) {
        wchar_t out[16];
        wmemset(out, L'#', 16);
        EXPECT_EQ(c.count, Format(out, c.length, L"%ls %d", L"abc", 42)) << "length " << c.length;
        EXPECT_STREQ(c.expected, out) << "length " << c.length;
        EXPECT_EQ(L'#', out[c.length]) << "written past length " << c.length;
    }
}

} // namespace
