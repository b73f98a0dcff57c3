// OK in the effect window on a 16000 by 12000 RGB TIFF: the run takes a
// band's memory beyond what the settled window holds, and writes the command
// line's bytes.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>

#include "host/fxhost/testkit/images.h"
#include "host/fxhost/testkit/panel_process.h"
#include "tests/winlib/winlib.h"

namespace {

std::wstring Quote(const std::wstring &s)
{
    return L"\"" + s + L"\"";
}

std::wstring Name(HWND window)
{
    wchar_t text[256] = L"";
    GetWindowTextW(window, text, 256);
    return text;
}

// The most of the process's working set seen until it ends (at most the
// time given), looked at every 20 ms; the lifetime peak counts only where it
// rose past the one seen before.
size_t PeakUntilEnd(HANDLE process, size_t peakBefore, DWORD timeoutMs)
{
    size_t most = 0;
    for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs;) {
        WorkingSet seen = ReadWorkingSet(process);
        most = std::max(most, seen.now);
        if (seen.peak > peakBefore)
            most = std::max(most, seen.peak);
        if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0)
            break;
    }
    return most;
}

TEST(OkLarge, A16000By12000RgbTiffTakesABandsMemoryBeyondTheWindows)
{
    std::wstring folder = TempFolder();
    std::wstring in = folder + L"large.tif", out = folder + L"out.tif", ref = folder + L"ref.tif";
    ASSERT_TRUE(WriteLargeTiff(in, 16000, 12000));
    HostRun line = RunHost(Quote(in) + L" " + Quote(ref) + L" --quiet");
    ASSERT_EQ(0u, line.status) << line.err;
    Child c;
    HWND host = NULL, panel = NULL;
    ASSERT_TRUE(OpenWindowOn(c, in, out, L"", &host, &panel, 120000));
    HWND preview = FindWindowExW(host, NULL, L"fxhostpreview", NULL);
    const std::wstring settled = L"Preview of \"2 11\" on 0,0,15999,11999 at fit";
    ASSERT_TRUE(WaitFor([&] { return Name(preview) == settled; }, 120000))
        << ::testing::PrintToString(Name(preview));
    WorkingSet before = ReadWorkingSet(c.pi.hProcess);
    Tap(VK_RETURN, kHostPause);
    size_t during = PeakUntilEnd(c.pi.hProcess, before.peak, 300000);
    std::string printed;
    EXPECT_EQ(0u, Finish(c, &printed)) << printed;
    const size_t image = (size_t)16000 * 12000 * 3;
    printf("working set: settled preview %.0f MiB (peak before OK %.0f MiB), peak during OK "
           "%.0f MiB, the command line's run %.0f MiB\n",
           before.now / 1048576.0, before.peak / 1048576.0, during / 1048576.0,
           line.peakBytes / 1048576.0);
    EXPECT_GT(before.now, (size_t)0) << "the working set is not seen";
    EXPECT_LT(during, before.now + image / 2);
    std::string why;
    EXPECT_TRUE(SameBytes(out, ref, &why)) << why;
    for (const std::wstring &f : {in, out, ref})
        DeleteFileW(f.c_str());
    RemoveDirectoryW(folder.c_str());
}

}   // namespace
