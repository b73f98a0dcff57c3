// fxhost.exe's effect window as a child process of a test.
#include "host/fxhost/testkit/panel_process.h"
#include <vector>
#include <wchar.h>

// Runs fxhost.exe as a child whose output goes to a temporary file, and readies its window for
// real input. OpenWindowOn calls Start, then waits in turn for the host window, the foreground and
// the first render; Finish waits for the exit, reads the output back and releases the handles. The
// Child carries the process and file between them, and its started flag tells the destructor
// whether there is still a process to end.
Child::~Child()
{
    // Finish clears the flag once it has closed the handles, so they are not closed a second time
    // here.
    if (!started)
        return;
    TerminateProcess(pi.hProcess, 99);
    CloseHandle(out);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

void Start(Child &c, const std::wstring &arguments)
{
    wchar_t exe[MAX_PATH], folder[MAX_PATH], name[MAX_PATH];
    GetModuleFileNameW(NULL, exe, MAX_PATH);
    // Only the name after the last backslash is replaced: C:\t\tests.exe becomes C:\t\fxhost.exe.
    wcscpy(wcsrchr(exe, L'\\') + 1, L"fxhost.exe");
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"fxw", 0, name);
    // The TRUE makes the file handle inheritable; the child can write to it only with this and the
    // TRUE passed to CreateProcessW.
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    // GetTempFileNameW has already created the file, hence CREATE_ALWAYS; it vanishes when the
    // last handle to it closes.
    c.out = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                        CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, NULL);
    std::wstring command = L"\"" + std::wstring(exe) + L"\" panel " + arguments;
    // CreateProcessW may write into its command line, so it gets a modifiable, terminated copy.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = c.out;
    si.hStdError = c.out;
    c.started = CreateProcessW(exe, line.data(), NULL, NULL, TRUE, 0, NULL, NULL, &si, &c.pi);
}

DWORD Finish(Child &c, std::string *printed)
{
    DWORD status = (DWORD)-1;
    if (WaitForSingleObject(c.pi.hProcess, 30000) != WAIT_OBJECT_0)
        TerminateProcess(c.pi.hProcess, 99);
    GetExitCodeProcess(c.pi.hProcess, &status);
    // The inherited handle shares its file position with the child's, which stands after the
    // printed text; without the rewind nothing would be read.
    SetFilePointer(c.out, 0, NULL, FILE_BEGIN);
    char buffer[4096];
    DWORD got;
    printed->clear();
    while (ReadFile(c.out, buffer, sizeof buffer, &got, NULL) && got)
        printed->append(buffer, got);
    CloseHandle(c.out);
    CloseHandle(c.pi.hThread);
    CloseHandle(c.pi.hProcess);
    c.started = false;
    return status;
}

HWND FindHostWindow(DWORD processId)
{
    HWND found = NULL;
    WaitFor([&] {
        // Several hosts may be open at once, so each window of the class is checked against the
        // process id.
        for (HWND w = FindWindowW(L"fxhostwindow", NULL); w;
             w = FindWindowExW(NULL, w, L"fxhostwindow", NULL)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == processId && IsWindowVisible(w)) {
                found = w;
                return true;
            }
        }
        return false;
    });
    return found;
}

::testing::AssertionResult OpenWindow(Child &c, const std::wstring &folder, const Picture &in,
                                      const std::wstring &extra, HWND *host, HWND *panel)
{
    if (!WritePng(folder + L"in.png", in))
        return ::testing::AssertionFailure() << "in.png not written";
    return OpenWindowOn(c, folder + L"in.png", folder + L"out.png", extra, host, panel);
}

::testing::AssertionResult OpenWindowOn(Child &c, const std::wstring &in, const std::wstring &out,
                                        const std::wstring &extra, HWND *host, HWND *panel,
                                        DWORD renderMs)
{
    Start(c, L"\"" + in + L"\" \"" + out + L"\" " + extra);
    if (!c.started)
        return ::testing::AssertionFailure() << "fxhost.exe did not start";
    *host = FindHostWindow(c.pi.dwProcessId);
    if (!*host)
        return ::testing::AssertionFailure() << "the host window did not appear";
    *panel = FindWindowExW(*host, NULL, L"#32770", NULL);
    if (!*panel)
        return ::testing::AssertionFailure() << "no panel in the host window";
    // Input goes to the host only once its window is in front and through its
    // start: its first render is on screen (the preview names it).
    HWND h = *host;
    // Windows may refuse a foreground request, so it is repeated on every poll.
    if (!WaitFor([&] {
            SetForegroundWindow(h);
            return GetForegroundWindow() == h;
        }))
        return ::testing::AssertionFailure() << "the host window never came to the front";
    HWND preview = FindWindowExW(h, NULL, L"fxhostpreview", NULL);
    if (!WaitFor([&] {
            wchar_t name[32] = L"";
            GetWindowTextW(preview, name, 32);
            return !wcsncmp(name, L"Preview of ", 11);
        }, renderMs))
        return ::testing::AssertionFailure() << "the first render never came";
    return ::testing::AssertionSuccess();
}

void ExpectCancelled(Child &c, const std::wstring &folder)
{
    std::string printed;
    // Finish comes first, so out.png is looked for only after the host has ended.
    EXPECT_EQ(1u, Finish(c, &printed));
    EXPECT_EQ("cancelled\n", printed);
    EXPECT_FALSE(FileExists(folder + L"out.png"));
}
