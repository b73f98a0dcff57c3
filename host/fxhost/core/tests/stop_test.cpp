// The Ctrl+C handler and the quick stop. The handler's count and the stop
// are once a process and the stop ends it, so every case runs in a child of
// its own (a death test): the child reports what it saw on stderr, the quick
// stop's line among it, and ends with the stop's status or its own.
#include <gtest/gtest.h>
#include <windows.h>
#include <stdio.h>
#include <string>
#include "host/fxhost/core/interrupt.h"
#include "host/fxhost/core/status.h"
#include "host/fxhost/core/stop.h"

namespace {

using ::testing::ExitedWithCode;

// What the child saw went wrong, on stderr, and its status: 1.
int Wrong(const char *what)
{
    fprintf(stderr, "wrong: %s\n", what);
    fflush(stderr);
    return 1;
}

// The stop line as a run tells it, with the results committed by then.
void TellCommitted(int committed)
{
    TellStop(L"stopped; %d committed", committed);
}

// Ctrl+C as the console delivers it: on a thread of its own.
DWORD WINAPI PressCtrlC(void *)
{
    OnConsoleControl(CTRL_C_EVENT);
    return 0;
}

HANDLE PressCtrlCOnItsThread()
{
    return CreateThread(NULL, 0, PressCtrlC, NULL, 0, NULL);
}

// Waits for the quick stop to end the process; it never returns.
[[noreturn]] void AwaitTheEnd()
{
    for (;;)
        Sleep(INFINITE);
}

int actions;
void CountAction()
{
    actions++;
}

// Ctrl+C and Ctrl+Break are the host's, counted, with the action run on the
// first alone; the other events go on to the next handler, uncounted.
int HandlerTakesCtrlCAndBreak()
{
    SetInterruptAction(CountAction);
    const DWORD others[] = {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT};
    for (DWORD event : others)
        if (OnConsoleControl(event) != FALSE)
            return Wrong("another event was taken");
    if (Interrupted() || actions != 0)
        return Wrong("another event counted as Ctrl+C");
    if (OnConsoleControl(CTRL_C_EVENT) != TRUE || !Interrupted())
        return Wrong("Ctrl+C was not taken");
    if (OnConsoleControl(CTRL_BREAK_EVENT) != TRUE || OnConsoleControl(CTRL_C_EVENT) != TRUE)
        return Wrong("a later Ctrl+C or Ctrl+Break was not taken");
    if (actions != 1)
        return Wrong("the action did not run exactly once");
    return 0;
}

TEST(InterruptDeathTest, HandlerTakesCtrlCAndBreak)
{
    EXPECT_EXIT(exit(HandlerTakesCtrlCAndBreak()), ExitedWithCode(0), "^$");
}

// Unarmed, Ctrl+C only counts: the process goes on.
TEST(QuickStopDeathTest, UnarmedCtrlCOnlyCounts)
{
    EXPECT_EXIT(
        {
            OnConsoleControl(CTRL_C_EVENT);
            exit(Interrupted() ? 0 : Wrong("Ctrl+C was not counted"));
        },
        ExitedWithCode(0), "^$");
}

// Armed, Ctrl+C ends the process with 130 and the line, told by the quick
// stop with the results committed so far.
TEST(QuickStopDeathTest, EndsAnArmedRunWithItsLine)
{
    EXPECT_EXIT(
        {
            ArmQuickStop(TellCommitted);
            for (int i = 0; i < 2; i++) {
                Unstoppable step;
                step.Committed();
            }
            WaitForSingleObject(PressCtrlCOnItsThread(), INFINITE);
            exit(Wrong("the quick stop returned"));
        },
        ExitedWithCode(EXIT_INTERRUPTED), "^engrave: stopped; 2 committed\n$");
}

// A Ctrl+C that came before the run armed the stop: arming starts it.
TEST(QuickStopDeathTest, ArmingAfterCtrlCStops)
{
    EXPECT_EXIT(
        {
            OnConsoleControl(CTRL_C_EVENT);
            ArmQuickStop(TellCommitted);
            AwaitTheEnd();
        },
        ExitedWithCode(EXIT_INTERRUPTED), "^engrave: stopped; 0 committed\n$");
}

// The line is told once: the run's own first, then nothing more, neither
// from the run nor from the quick stop.
TEST(QuickStopDeathTest, TellsTheLineOnce)
{
    EXPECT_EXIT(
        {
            ArmQuickStop(TellCommitted);
            TellStop(L"stopped by the run");
            TellStop(L"stopped again");
            WaitForSingleObject(PressCtrlCOnItsThread(), INFINITE);
            exit(Wrong("the quick stop returned"));
        },
        ExitedWithCode(EXIT_INTERRUPTED), "^engrave: stopped by the run\n$");
}

// A step under way holds the stop off until it completes, and counts: the
// stop, with no grace, waits while the step holds the lock, then tells the
// commit it made.
TEST(QuickStopDeathTest, WaitsForAStepUnderWay)
{
    EXPECT_EXIT(
        {
            SetQuickStopGrace(0);
            ArmQuickStop(TellCommitted);
            {
                Unstoppable step;
                HANDLE stop = PressCtrlCOnItsThread();
                // Time for a stop that ignored the lock to end the process
                // here; one that keeps it is still waiting after it.
                if (WaitForSingleObject(stop, 300) != WAIT_TIMEOUT)
                    exit(Wrong("the quick stop did not wait for the step"));
                step.Committed();
            }
            AwaitTheEnd();
        },
        ExitedWithCode(EXIT_INTERRUPTED), "^engrave: stopped; 1 committed\n$");
}

DWORD WINAPI HoldForever(void *held)
{
    Unstoppable step;
    SetEvent((HANDLE)held);
    Sleep(INFINITE);
    return 0;
}

// A step that never completes is stuck: the stop ends the process all the
// same, with its line.
TEST(QuickStopDeathTest, GoesOnWithoutAStuckStep)
{
    EXPECT_EXIT(
        {
            SetQuickStopGrace(0);
            ArmQuickStop(TellCommitted);
            HANDLE held = CreateEventW(NULL, TRUE, FALSE, NULL);
            CreateThread(NULL, 0, HoldForever, held, 0, NULL);
            WaitForSingleObject(held, INFINITE);
            OnConsoleControl(CTRL_C_EVENT);
            exit(Wrong("the quick stop returned"));
        },
        ExitedWithCode(EXIT_INTERRUPTED), "^engrave: stopped; 0 committed\n$");
}

// A fresh folder for one test, its path ending in a backslash.
std::wstring FreshFolder(const wchar_t *name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wchar_t folder[MAX_PATH];
    _snwprintf(folder, MAX_PATH, L"%lsfxhost-%ls-%lu\\", temp, name, GetCurrentProcessId());
    folder[MAX_PATH - 1] = L'\0';
    CreateDirectoryW(folder, NULL);
    return folder;
}

bool Exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A temporary file as the writers open it: shared for deletion.
HANDLE OpenTemporary(const std::wstring &path)
{
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL,
                       CREATE_ALWAYS, 0, NULL);
}

// The stop removes the temporary files it was told of, even while they are
// open, and leaves those it was told to forget (a result renamed into place).
TEST(QuickStopDeathTest, RemovesTheTemporaryFiles)
{
    // The child finds the parent's folder in the environment.
    const wchar_t *kFolder = L"FXHOST_STOP_TEST_FOLDER";
    wchar_t given[MAX_PATH] = L"";
    if (!GetEnvironmentVariableW(kFolder, given, MAX_PATH))
        SetEnvironmentVariableW(kFolder, FreshFolder(L"stop-test").c_str());
    GetEnvironmentVariableW(kFolder, given, MAX_PATH);
    const std::wstring folder = given, open = folder + L"open.tmp", closed = folder + L"closed.tmp",
                       kept = folder + L"kept.png";
    EXPECT_EXIT(
        {
            ArmQuickStop(TellCommitted);
            HANDLE held = OpenTemporary(open);
            CloseHandle(OpenTemporary(closed));
            CloseHandle(OpenTemporary(kept));
            if (held == INVALID_HANDLE_VALUE || !Exists(closed) || !Exists(kept))
                exit(Wrong("the files were not made"));
            RemoveAtStop(open.c_str());
            RemoveAtStop(closed.c_str());
            RemoveAtStop(kept.c_str());
            ForgetAtStop(kept.c_str());
            OnConsoleControl(CTRL_C_EVENT);
            exit(Wrong("the quick stop returned"));
        },
        ExitedWithCode(EXIT_INTERRUPTED), "^engrave: stopped; 0 committed\n$");
    EXPECT_FALSE(Exists(open)) << "an open temporary file is left";
    EXPECT_FALSE(Exists(closed)) << "a closed temporary file is left";
    EXPECT_TRUE(Exists(kept)) << "a file the stop was told to forget is removed";
    DeleteFileW(kept.c_str());
    RemoveDirectoryW(folder.c_str());
}

} // namespace
