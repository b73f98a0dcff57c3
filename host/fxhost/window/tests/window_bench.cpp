// The time from a click on a direction button to the repainted preview, on
// the bundled sample and on a 12-megapixel image: the host reports each one
// (--report-latency), and this program clicks, times from its release of the
// button to the host's line (seen from outside) and prints the figures.
//   window_bench SAMPLE [CLICKS]
#include <windows.h>
#include <psapi.h>
#include <algorithm>
#include <stdio.h>
#include <string>
#include <vector>

#include "host/fxhost/testkit/images.h"
#include "host/fxhost/testkit/panel_process.h"
#include "tests/winlib/winlib.h"

static std::string Printed(const Child &c)
{
    std::string text;
    char buffer[4096];
    DWORD got;
    LARGE_INTEGER start = {};
    SetFilePointerEx(c.out, start, NULL, FILE_BEGIN);
    while (ReadFile(c.out, buffer, sizeof buffer, &got, NULL) && got)
        text.append(buffer, got);
    return text;
}

// The figures after each "latency " (or, with 'render', after "the render ").
static std::vector<double> Latencies(const std::string &printed, bool render = false)
{
    const char *key = render ? "the render " : "latency ";
    std::vector<double> ms;
    for (size_t at = printed.find(key); at != std::string::npos; at = printed.find(key, at + 1))
        ms.push_back(atof(printed.c_str() + at + strlen(key)));
    return ms;
}

static void ClickOn(HWND window)
{
    MoveMouseTo(CentreOf(window));
    Sleep(20);
    MouseButton(true);
    Sleep(20);
    MouseButton(false);
}

static double Seconds()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)now.QuadPart / frequency.QuadPart;
}

// Clicks two direction buttons by turns; the host's figures of each click,
// and in 'outside' the times from the release to its line.
static std::vector<double> Measure(const std::wstring &image, int clicks,
                                   std::vector<double> *outside)
{
    Child c;
    Start(c, L"\"" + image + L"\" --report-latency");
    HWND host = FindHostWindow(c.pi.dwProcessId);
    std::vector<double> ms;
    if (!host)
        return ms;
    BringToFront(host);
    HWND panel = FindWindowExW(host, NULL, L"#32770", NULL);
    WaitFor([&] { return Latencies(Printed(c)).size() >= 1; }, 30000);
    size_t seen = Latencies(Printed(c)).size();
    for (int i = 0; i < clicks; i++) {
        ClickOn(GetDlgItem(panel, i % 2 ? 211 : 210));
        double released = Seconds();
        for (DWORD start = GetTickCount(); Latencies(Printed(c)).size() <= seen &&
                                           GetTickCount() - start < 30000;)
            Sleep(1);
        if (Latencies(Printed(c)).size() > seen)
            outside->push_back((Seconds() - released) * 1000);
        seen = Latencies(Printed(c)).size();
    }
    std::vector<double> all = Latencies(Printed(c)), renders = Latencies(Printed(c), true);
    // The first figure is the opening render, before any click.
    if (!all.empty()) {
        all.erase(all.begin());
        renders.erase(renders.begin());
    }
    std::sort(renders.begin(), renders.end());
    if (!renders.empty())
        printf("  the plug-in's run itself: median %.1f ms\n", renders[renders.size() / 2]);
    // What the window holds once its renders are done, and the most it held.
    PROCESS_MEMORY_COUNTERS memory = {sizeof memory};
    if (GetProcessMemoryInfo(c.pi.hProcess, &memory, sizeof memory))
        printf("  the window's memory: %.0f MB in use, %.0f MB at the most\n",
               memory.WorkingSetSize / 1048576.0, memory.PeakWorkingSetSize / 1048576.0);
    Key(VK_ESCAPE, true);
    Key(VK_ESCAPE, false);
    std::string rest;
    Finish(c, &rest);
    return all;
}

static void Report(const char *what, std::vector<double> ms)
{
    if (ms.empty()) {
        printf("%-34s no figures\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    printf("%-34s median %6.1f ms   fastest %6.1f   slowest %6.1f   (%zu clicks)\n", what,
           ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
}

int wmain(int argc, wchar_t **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: window_bench SAMPLE [CLICKS]\n");
        return 2;
    }
    int clicks = argc > 2 ? _wtoi(argv[2]) : 20;
    Picture sample;
    if (!ReadPicture(argv[1], 3, &sample)) {
        fprintf(stderr, "cannot read the sample\n");
        return 2;
    }
    // 12 megapixels: the sample enlarged, each pixel a block.
    Picture big(4000, 3000, 3);
    for (int y = 0; y < big.height; y++)
        for (int x = 0; x < big.width; x++)
            memcpy(big.At(x, y), sample.At(x * sample.width / big.width, y * sample.height / big.height), 3);
    std::wstring folder = TempFolder();
    WritePng(folder + L"big.png", big);
    std::vector<double> outside;
    Report("sample (600 x 400)", Measure(argv[1], clicks, &outside));
    Report("  seen from outside", outside);
    outside.clear();
    Report("12 megapixels (4000 x 3000)", Measure(folder + L"big.png", clicks, &outside));
    Report("  seen from outside", outside);
    return 0;
}
