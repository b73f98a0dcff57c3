// A million random and mutated texts through the token routines and the
// parameter parser, each text ending right at a no-access page, compared with
// a small model of the grammar in support/text.h: the text cut into a list of
// characters first, the tokens and numbers then found on that list.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "base/records.h"
#include "support/text.h"

// The code page's lead bytes as the system tells them, for the model.
static bool GetCPInfoLeadByte(BYTE b)
{
    // -1 means the code page has not been asked about yet; later calls reuse the answer.
    static int multibyte = -1;
    if (multibyte < 0) {
        CPINFO info;
        multibyte = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
    }
    return multibyte && IsDBCSLeadByte(b);
}

namespace {

// A double-byte character keeps its lead byte in the low half of code and its trail byte above it,
// so a trail of 0x22 gives 0x2281 after lead 0x81 and cannot pass for a quote.
struct Char {
    size_t at;
    unsigned code;
};

std::vector<Char> CutIntoChars(const std::string &text)
{
    std::vector<Char> chars;
    for (size_t i = 0; i < text.size();) {
        BYTE b = (BYTE)text[i];
        // A lead byte that ends the text has no partner and stands as a character of its own.
        bool pair = GetCPInfoLeadByte(b) && i + 1 < text.size();
        chars.push_back({i, pair ? (unsigned)(b | ((BYTE)text[i + 1] << 8)) : b});
        i += pair ? 2 : 1;
    }
    // This closing zero entry is what stops the scans below, which test no index against the size.
    chars.push_back({text.size(), 0});
    return chars;
}

// Zero is not blank, so skipping blanks halts at the terminator.
bool IsBlank(unsigned code)
{
    return code >= 1 && code <= 32;
}

// Byte offsets of every token start, in order.
std::vector<size_t> TokenStarts(const std::vector<Char> &chars)
{
    // The list is never empty: an empty text has one start, at its terminator. For "a b" 5 with
    // the quotes in the text, the quoted scan runs from offset 1 to the quote at 4, the blank at 5
    // is skipped, and the starts are 0 and 6.
    std::vector<size_t> starts;
    size_t i = 0;
    while (IsBlank(chars[i].code))
        i++;
    starts.push_back(chars[i].at);
    for (;;) {
        // Only a space ends an unquoted token, so a tab inside one does not split it.
        unsigned end = ' ';
        size_t from = i;
        if (chars[i].code == '"') {
            end = '"';
            from = i + 1;
        }
        size_t e = from;
        while (chars[e].code && chars[e].code != end)
            e++;
        // A token that runs into the terminator is the last one. The text "5 " does end its token
        // at the space, so a second, empty token starts at offset 2.
        if (!chars[e].code)
            break;
        i = e + 1;
        while (IsBlank(chars[i].code))
            i++;
        starts.push_back(chars[i].at);
    }
    return starts;
}

// A minus counts wherever it stands before the stop, and control characters are passed over: "1-2
// 3" gives -12 and "3\t7" gives 37. A space, quote or plus ends the number, so a quoted token
// reads as 0.
int NumberAt(const std::vector<Char> &chars, size_t i)
{
    // Unsigned arithmetic lets long numbers wrap with defined results; 4294967295 comes back as
    // -1.
    UINT32 value = 0;
    bool negative = false;
    for (; chars[i].code; i++) {
        unsigned c = chars[i].code;
        if (c == '-')
            negative = true;
        else if (c >= '0' && c <= '9')
            value = value * 10 + (c - '0');
        else if (c >= 32)
            break;
    }
    return (int)(negative ? 0u - value : value);
}

size_t CharIndexAt(const std::vector<Char> &chars, size_t offset)
{
    for (size_t i = 0; i < chars.size(); i++)
        if (chars[i].at == offset)
            return i;
    return chars.size() - 1;
}

// ---- the texts ----

// The NUL of every text sits on the last byte before a no-access page.
class GuardedBuffer {
public:
    GuardedBuffer()
    {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        page = si.dwPageSize;
        // Rounds the longest text plus its NUL up to whole pages: with 4096-byte pages, 65537
        // becomes 69632. The slack also holds the one lead byte MakeText may append beyond
        // kMaxText.
        size = kMaxText + 1 + page - 1;
        size -= size % page;
        base = (char *)VirtualAlloc(NULL, size + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD old;
        VirtualProtect(base + size, page, PAGE_NOACCESS, &old);
    }
    ~GuardedBuffer() { VirtualFree(base, 0, MEM_RELEASE); }
    // Each call writes over the same area, so the returned pointer serves only until the next
    // Place.
    const char *Place(const std::string &text)
    {
        char *p = base + size - (text.size() + 1);
        memcpy(p, text.data(), text.size());
        p[text.size()] = '\0';
        return p;
    }
    static const size_t kMaxText = 65536;

private:
    char *base;
    size_t size, page;
};

// A linear congruential generator: equal seeds repeat the same texts. Next drops the low bits,
// which cycle quickly with a power-of-two modulus. Below needs a nonzero n.
struct Random {
    UINT64 state;
    unsigned Next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (unsigned)(state >> 33);
    }
    unsigned Below(unsigned n) { return Next() % n; }
};

const char *const kSeeds[] = {
    "2 11", "  3   7", "\"3\" 7", "-2 30", "7 25 9", "5", "5 ", "", "x", "3\t7", "1-2 3", "+3 7",
    "0 0 25 1 5 0", "\"a b\" 5", "4294967295 -2147483648", "\"unclosed 3", "3 \"",
};

// One piece of a text: the kinds of bytes the rules treat differently.
void AddPiece(Random &r, std::string &t)
{
    switch (r.Below(10)) {
    case 0: case 1: t += (char)('0' + r.Below(10)); break;
    case 2: t += '-'; break;
    case 3: t += ' '; break;
    case 4: t += (char)(1 + r.Below(31)); break;               // control characters
    case 5: t += '"'; break;
    case 6: t += (char)(0x80 + r.Below(128)); break;           // high bytes, lead or not
    case 7: {                                                  // a double-byte character
        static const BYTE leads[] = {0x81, 0x82, 0x83, 0x88, 0x9F, 0xE0, 0xEA, 0xFC};
        t += (char)leads[r.Below(8)];
        // Several of these trails equal a space, quote, minus or digit, which catches a routine
        // that looks at single bytes instead of characters.
        BYTE trails[] = {0x40, 0x20, 0x22, 0x2D, 0x30, 0x39, 0x7E, 0x80, 0xFC};
        t += (char)trails[r.Below(9)];
        break;
    }
    case 8: t += "+.xA"[r.Below(4)]; break;
    default: t += (char)(33 + r.Below(94)); break;
    }
}

std::string MakeText(Random &r)
{
    std::string t;
    unsigned kind = r.Below(100);
    if (kind < 40) {
        t = kSeeds[r.Below(sizeof kSeeds / sizeof kSeeds[0])];
        for (unsigned n = r.Below(4); n; n--) {    // mutate: insert, replace or drop a byte
            std::string piece;
            AddPiece(r, piece);
            // The position may equal the size: an insertion then appends, while replacing and
            // dropping do nothing.
            size_t at = t.empty() ? 0 : r.Below((unsigned)t.size() + 1);
            switch (r.Below(3)) {
            case 0: t.insert(at, piece); break;
            case 1: if (at < t.size()) t.replace(at, 1, piece); break;
            default: if (at < t.size()) t.erase(at, 1); break;
            }
        }
    } else {
        // One text in a hundred may be long; the other unseeded ones aim for at most 23 bytes.
        size_t length = kind == 99 ? r.Below(GuardedBuffer::kMaxText) : r.Below(24);
        while (t.size() < length)
            AddPiece(r, t);
        // The last piece can be two bytes long and overshoot the maximum by one.
        if (t.size() > GuardedBuffer::kMaxText)
            t.resize(GuardedBuffer::kMaxText);
    }
    if (r.Below(8) == 0)
        t += (char)0x81;                           // a lead byte right before the NUL
    return t;
}

// Backslashes are escaped too, so an escape in the output cannot be confused with text.
std::string Shown(const std::string &t)
{
    std::string s;
    char hex[8];
    for (size_t i = 0; i < t.size() && i < 80; i++) {
        BYTE b = (BYTE)t[i];
        if (b >= 32 && b < 127 && b != '\\') {
            s += (char)b;
        } else {
            snprintf(hex, sizeof hex, "\\x%02X", b);
            s += hex;
        }
    }
    return t.size() > 80 ? s + "..." : s;
}

} // namespace

TEST(Fuzz, TokenRoutinesAgreeWithTheModel)
{
    const char *given = getenv("ENGRAVE_FUZZ_SEED");
    Random r = {given ? strtoull(given, NULL, 0) : 20261222ULL};
    const int count = 1000000;
    // Printed before the first draw, while state still equals the seed.
    printf("fuzz seed %llu (set ENGRAVE_FUZZ_SEED to repeat another), code page %u, %d texts\n",
           (unsigned long long)r.state, GetACP(), count);
    GuardedBuffer buffer;
    int failures = 0;
    // Stops after five failures, so one broken rule does not flood the output.
    for (int i = 0; i < count && failures < 5; i++) {
        std::string text = MakeText(r);
        const char *p = buffer.Place(text);
        std::vector<Char> chars = CutIntoChars(text);
        std::vector<size_t> starts = TokenStarts(chars);

        int n = (int)r.Below(5) - 1;   // -1 asks for token 0 too
        // The largest size_t stands for "no such token", matching a null from GetToken; "2 11" has
        // no token 2.
        size_t want = n < (int)starts.size() ? starts[n < 0 ? 0 : n] : (size_t)-1;
        const char *got = GetToken(p, n);
        size_t gotAt = got ? (size_t)(got - p) : (size_t)-1;

        // Starting from -1 exposes a call that leaves found unset, since only 0 or 1 can match
        // below.
        int found = -1;
        int wantInt = want == (size_t)-1 ? 0 : NumberAt(chars, CharIndexAt(chars, want));
        int gotInt = GetTokenInt(p, n, &found);
        // Reads from the very first character without skipping blanks: "  3   7" gives 0 here,
        // though its token 0 gives 3.
        int wantWhole = NumberAt(chars, 0);
        int gotWhole = TextToInt(p);

        EngraveParms parms;
        ParseEngraveParms(p, &parms);
        // The expected ID is built from the literal 210, independently of the parser's constant:
        // "2 11" must give 212 and 11, and "5" must give 215 and depth 0.
        UINT32 wantDirection = (UINT32)NumberAt(chars, CharIndexAt(chars, starts[0])) + 210;
        UINT32 wantDepth =
            starts.size() > 1 ? (UINT32)NumberAt(chars, CharIndexAt(chars, starts[1])) : 0;

        if (gotAt != want || gotInt != wantInt || found != (want != (size_t)-1) ||
            gotWhole != wantWhole || parms.direction != wantDirection || parms.depth != wantDepth) {
            ADD_FAILURE() << "text " << i << " \"" << Shown(text) << "\" token " << n
                          << ": start expected " << (long long)want << ", got "
                          << (long long)gotAt << "; number expected " << wantInt << ", got "
                          << gotInt << " (found " << found << "); whole text expected "
                          << wantWhole << ", got " << gotWhole << "; parameters expected "
                          << wantDirection << " " << wantDepth << ", got " << parms.direction
                          << " " << parms.depth;
            failures++;
        }
    }
}
