// "-" as IN and OUT: standard input and output through a file of their own.
#pragma once

#include <windows.h>
#include <string>

// A file in the temporary folder standing for standard input or output,
// removed when its owner goes.
class StreamFile {
public:
    StreamFile() {}
    StreamFile(const StreamFile &) = delete;
    StreamFile &operator=(const StreamFile &) = delete;
    ~StreamFile();
    // A new name with the extension, for a result to be sent out.
    bool Name(const wchar_t *extension, wchar_t *why, int whyLength);
    // Everything on standard input, into a new file.
    bool FromStdin(wchar_t *why, int whyLength);
    // The file's bytes, out on standard output.
    bool ToStdout(wchar_t *why, int whyLength);
    const std::wstring &Path() const { return path_; }

private:
    bool MakeName(const wchar_t *extension, wchar_t *why, int whyLength);
    std::wstring path_;
};
