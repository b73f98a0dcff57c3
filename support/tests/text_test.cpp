// Text tokens and numbers. Every text sits at the very end of a readable page with
// an inaccessible page after it, so any read past its NUL faults at once.
// The program runs under code page 1252 and under 932; the double-byte rows give
// the result for each, and under 1252 the same bytes are single characters.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/tests/parameter_texts.h"
#include "support/text.h"

namespace {

// A read past a NUL faults on the guard page. Under Wine the crashed program can
// still end with status 0, so a fault must end it with a failing status here.
LONG WINAPI FailOnFault(EXCEPTION_POINTERS *ep)
{
    fprintf(stderr, "unhandled exception 0x%08lX at %p\n",
            ep->ExceptionRecord->ExceptionCode, ep->ExceptionRecord->ExceptionAddress);
    fflush(stderr);
    fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

struct FaultGuard {
    FaultGuard() { SetUnhandledExceptionFilter(FailOnFault); }
} faultGuard;

class GuardedText {
public:
    explicit GuardedText(const char *text)
    {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        page_ = si.dwPageSize;
        base_ = (char *)VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD old;
        if (!base_ || !VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old))
            abort();
        size_t n = strlen(text) + 1;
        text_ = base_ + page_ - n;
        memcpy(text_, text, n);
    }
    ~GuardedText() { VirtualFree(base_, 0, MEM_RELEASE); }
    GuardedText(const GuardedText &) = delete;
    GuardedText &operator=(const GuardedText &) = delete;

    const char *get() const { return text_; }
    const char *end() const { return base_ + page_; } // one past the NUL

private:
    char *base_;
    char *text_;
    DWORD page_;
};

int DoubleByte()
{
    return GetACP() == 932;
}

// The text with control and high bytes written as \xNN, for failure messages.
std::string Show(const char *t)
{
    if (!t)
        return "(null)";
    std::string s = "\"";
    for (; *t; t++) {
        BYTE c = (BYTE)*t;
        if (c < 32 || c >= 127 || c == '"' || c == '\\') {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        } else {
            s += (char)c;
        }
    }
    return s + "\"";
}

// Offset of a returned pointer in its text, -1 for null.
int Offset(const char *p, const char *text)
{
    return p ? (int)(p - text) : -1;
}

TEST(Text, ActiveCodePageIsOneOfTheTwoTested)
{
    // The Japanese run must really be double-byte, or its rows prove nothing.
    const char *locale = getenv("LC_ALL");
    bool japanese = locale && strncmp(locale, "ja_JP", 5) == 0;
    EXPECT_EQ(japanese ? 932u : 1252u, GetACP()) << "LC_ALL=" << (locale ? locale : "");
}

TEST(Text, GuardPageFollowsTheNul)
{
    GuardedText t("abc");
    MEMORY_BASIC_INFORMATION mbi;
    ASSERT_NE(0u, VirtualQuery(t.end(), &mbi, sizeof mbi));
    EXPECT_EQ((DWORD)PAGE_NOACCESS, mbi.Protect);
    EXPECT_EQ(t.end(), t.get() + 4);
}

TEST(Text, LeadByteInfoDescribesTheCodePage)
{
    const LeadByteInfo &info = GetLeadByteInfo();
    if (DoubleByte()) {
        static const BYTE ranges932[] = {0x81, 0x9F, 0xE0, 0xFC, 0};
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(ranges932[i], info.ranges[i]) << "range byte " << i;
        EXPECT_EQ(2u, info.maxCharSize);
        EXPECT_EQ(1u, info.multibyte);
    } else {
        EXPECT_EQ(0, info.ranges[0]);
        EXPECT_EQ(1u, info.maxCharSize);
        EXPECT_EQ(0u, info.multibyte);
    }
}

TEST(Text, IsLeadByteFollowsTheCodePage)
{
    static const struct { BYTE b; int lead932; } rows[] = {
        {0x81, 1}, {0x9F, 1}, {0xE0, 1}, {0xFC, 1},
        {0x00, 0}, {0x41, 0}, {0x7F, 0}, {0x80, 0}, {0xA0, 0}, {0xDF, 0}, {0xFD, 0}, {0xFF, 0},
    };
    for (const auto &r : rows) {
        int want = DoubleByte() ? r.lead932 : 0;
        EXPECT_EQ(want, IsLeadByte(r.b) != 0) << "byte 0x" << std::hex << (int)r.b;
    }
}

TEST(Text, NullAndEmptyTexts)
{
    GuardedText empty("");
    const char *e = empty.get();
    int found;

    EXPECT_EQ(nullptr, NextChar(nullptr));
    EXPECT_EQ(e + 1, NextChar(e));
    EXPECT_EQ(0, CharAt(nullptr));
    EXPECT_EQ(0, CharAt(e));
    EXPECT_EQ(nullptr, SkipBlanks(nullptr));
    EXPECT_EQ(e, SkipBlanks(e));
    EXPECT_EQ(nullptr, FindChar(nullptr, 'a'));
    EXPECT_EQ(nullptr, FindChar(e, 'a'));
    EXPECT_EQ(0, TextToInt(nullptr));
    EXPECT_EQ(0, TextToInt(e));
    EXPECT_EQ(nullptr, GetToken(nullptr, 0));
    EXPECT_EQ(e, GetToken(e, 0));
    EXPECT_EQ(nullptr, GetToken(nullptr, 1));
    EXPECT_EQ(nullptr, GetToken(e, 1));
    EXPECT_EQ(nullptr, GetToken(e, 3));

    found = 7;
    EXPECT_EQ(0, GetTokenInt(nullptr, 0, &found));
    EXPECT_EQ(7, found) << "a null text leaves the found flag alone";
    found = 7;
    EXPECT_EQ(0, GetTokenInt(e, 0, &found));
    EXPECT_EQ(1, found) << "token 0 of an empty text exists";
    found = 7;
    EXPECT_EQ(0, GetTokenInt(e, 1, &found));
    EXPECT_EQ(0, found) << "token 1 of an empty text";
    EXPECT_EQ(0, GetTokenInt(e, 1, nullptr));
}

TEST(Text, TextToIntReadsTheNumberAtTheStart)
{
    static const struct { const char *text; int want; } rows[] = {
        {"42", 42},
        {"-42", -42},
        {"4-2", -42},
        {"--7", -7},
        {"-", 0},
        {"12abc", 12},
        {" 12", 0},
        {"1\t2", 12},
        {"+3", 0},
        {"\"3\"", 0},
        {"3.5", 3},
        {"4294967295", -1},
        {"4294967296", 0},
        {"2147483648", INT_MIN},
        {"-2147483648", INT_MIN},
        {"99999999999", 1215752191},
        // A double-byte character ends the number; its second byte is not read as
        // a digit or a minus sign. Under 1252 the first byte ends it just the same.
        {"12\x81\x33" "4", 12},
        {"7\x81\x2D" "5", 7},
        {"3\x81", 3},
    };
    for (const auto &r : rows) {
        GuardedText t(r.text);
        EXPECT_EQ(r.want, TextToInt(t.get())) << "text " << Show(r.text);
    }
}

// Token offsets (-1 when the token does not exist) and the numbers they read.
TEST(Text, GetTokenFindsTokensByNumber)
{
    static const struct { const char *text; int n; int offset; int value; } rows[] = {
        {"0 0 25 1 5 0", 0, 0, 0},
        {"0 0 25 1 5 0", 1, 2, 0},
        {"0 0 25 1 5 0", 2, 4, 25},
        {"0 0 25 1 5 0", 3, 7, 1},
        {"0 0 25 1 5 0", 4, 9, 5},
        {"0 0 25 1 5 0", 5, 11, 0},
        {"0 0 25 1 5 0", 6, -1, 0},
        {"0 0 25 1 5 0", -1, 0, 0},
        {"3 ", 1, 2, 0},
        {"3 ", 2, -1, 0},
        {"3", 1, -1, 0},
        {"  3   7", 1, 6, 7},
        {"   ", 0, 3, 0},
        {"   ", 1, -1, 0},
        {"3\t7 9", 0, 0, 37},
        {"3\t7 9", 1, 4, 9},
        {"\"a b\" 5", 0, 0, 0},
        {"\"a b\" 5", 1, 6, 5},
        {"\"a b\" 5", 2, -1, 0},
        {"x \"a b\" 5", 1, 2, 0},
        {"x \"a b\" 5", 2, 8, 5},
        {"\"a b\"5", 1, 5, 5},
        {"\"ab\"", 1, 4, 0},
        {"\"a b 5", 1, -1, 0},
        {"\"", 1, -1, 0},
    };
    for (const auto &r : rows) {
        GuardedText t(r.text);
        int found = 7;
        EXPECT_EQ(r.offset, Offset(GetToken(t.get(), r.n), t.get()))
            << "token " << r.n << " of " << Show(r.text);
        EXPECT_EQ(r.value, GetTokenInt(t.get(), r.n, &found))
            << "number of token " << r.n << " of " << Show(r.text);
        EXPECT_EQ(r.offset >= 0, found) << "found flag of token " << r.n << " of " << Show(r.text);
    }
}

// How the module's parameter texts read: direction index + 210, then the depth.
// (A null text keeps the parser's defaults; the routines read it as 0, above.)
TEST(Text, ParameterTextsReadAsDirectionAndDepth)
{
    for (const ParameterText &r : PARAMETER_TEXTS) {
        if (!r.text)
            continue;
        GuardedText t(r.text);
        EXPECT_EQ(r.direction, (UINT32)GetTokenInt(t.get(), 0, nullptr) + 210)
            << "direction of " << Show(r.text);
        EXPECT_EQ(r.depth, (UINT32)GetTokenInt(t.get(), 1, nullptr)) << "depth of " << Show(r.text);
    }
}

// Stepping and character codes. Trail bytes that look like ASCII (a space, a quote,
// a digit, a backslash) belong to their lead byte; a lead byte right before the
// NUL is a character of its own.
TEST(Text, NextCharAndCharAtStepOverDoubleByteCharacters)
{
    static const struct { const char *text; int next932; WORD code932; } rows[] = {
        {"\x81\x5C", 2, 0x5C81},
        {"\x81\x20", 2, 0x2081},
        {"\x82\x31", 2, 0x3182},
        {"\x9F\x22", 2, 0x229F},
        {"\xE0\x40", 2, 0x40E0},
        {"\xFC\xFC", 2, 0xFCFC},
        {"\x81", 1, 0x0081},
        {"\xFC", 1, 0x00FC},
        {"\x80\x20", 1, 0x0080},
        {"\xA0\x20", 1, 0x00A0},
        {"\xDF\x20", 1, 0x00DF},
        {"\xFD\x20", 1, 0x00FD},
        {"A\x81", 1, 'A'},
    };
    for (const auto &r : rows) {
        GuardedText t(r.text);
        int next = DoubleByte() ? r.next932 : 1;
        WORD code = DoubleByte() ? r.code932 : (BYTE)r.text[0];
        EXPECT_EQ(next, Offset(NextChar(t.get()), t.get())) << "NextChar of " << Show(r.text);
        EXPECT_EQ(code, CharAt(t.get())) << "CharAt of " << Show(r.text);
    }
}

TEST(Text, ScannersNeverSplitDoubleByteCharacters)
{
    static const struct { const char *text; char ch; int found932; int found1252; } finds[] = {
        {"\x81\x20 x", ' ', 2, 1},
        {"\x81\x22\"", '"', 2, 1},
        {"\x81\x5C\\", '\\', 2, 1},
        {"\x81\x2D", '-', -1, 1},
        {"\x81", ' ', -1, -1},
        {"ab\x81", 'x', -1, -1},
    };
    for (const auto &r : finds) {
        GuardedText t(r.text);
        int want = DoubleByte() ? r.found932 : r.found1252;
        EXPECT_EQ(want, Offset(FindChar(t.get(), r.ch), t.get()))
            << "FindChar '" << r.ch << "' in " << Show(r.text);
    }

    static const struct { const char *text; int offset; } skips[] = {
        {" \x81\x20", 1},
        {"\t \x81", 2},
        {"\x81\x09", 0},
    };
    for (const auto &r : skips) {
        GuardedText t(r.text);
        EXPECT_EQ(r.offset, Offset(SkipBlanks(t.get()), t.get())) << "SkipBlanks of " << Show(r.text);
    }

    static const struct { const char *text; int n; int off932, value932, off1252, value1252; } tokens[] = {
        {"\x81\x20" "5 7", 1, 4, 7, 2, 5},
        {"\"\x81\x22 x\" 9", 1, 7, 9, 4, 0},
        {"\x82\x20\x82\x20 8", 1, 5, 8, 2, 0},
        {"12\x81\x33" "4 5", 1, 6, 5, 6, 5},
        {"5 \x81", 1, 2, 0, 2, 0},      // a lead byte right before the NUL
        {"5 \x81", 2, -1, 0, -1, 0},
        {"\"\x81", 1, -1, 0, -1, 0},
        {"\"\x81\"", 1, -1, 0, 3, 0},   // the lead byte takes the closing quote along
    };
    for (const auto &r : tokens) {
        GuardedText t(r.text);
        int offset = DoubleByte() ? r.off932 : r.off1252;
        int value = DoubleByte() ? r.value932 : r.value1252;
        int found = 7;
        EXPECT_EQ(offset, Offset(GetToken(t.get(), r.n), t.get()))
            << "token " << r.n << " of " << Show(r.text);
        EXPECT_EQ(value, GetTokenInt(t.get(), r.n, &found))
            << "number of token " << r.n << " of " << Show(r.text);
        EXPECT_EQ(offset >= 0, found) << "found flag of token " << r.n << " of " << Show(r.text);
    }
}

TEST(Text, SameTextNoCaseComparesWithoutCase)
{
    static const struct { const char *a, *b; int want; } rows[] = {
        {"msctls_trackbar32", "MSCTLS_TRACKBAR32", 1},
        {"msctls_trackbar32", "msctls_trackbar32", 1},
        {"msctls_trackbar32", "msctls_trackbar3", 0},
        {"msctls_trackbar32", "Button", 0},
        {"", "", 1},
    };
    for (const auto &r : rows) {
        GuardedText a(r.a), b(r.b);
        EXPECT_EQ(r.want, SameTextNoCase(a.get(), b.get())) << Show(r.a) << " vs " << Show(r.b);
    }
}

} // namespace
