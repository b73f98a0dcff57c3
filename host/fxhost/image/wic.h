// WIC, the platform's imaging component, which the reader and the writer use.
#pragma once

#include <windows.h>
#include <stddef.h>

struct IWICImagingFactory;

// WIC on this thread while it lives.
class Imaging {
public:
    Imaging() {}
    Imaging(const Imaging &) = delete;
    Imaging &operator=(const Imaging &) = delete;
    ~Imaging();
    // 1 on success; else 0 with what is wrong in why.
    int Start(wchar_t *why, int whyLength);

private:
    bool comStarted = false;
};

// The imaging factory of this thread, or null where Imaging has not started it.
IWICImagingFactory *WicFactory();

// Rows cross to and from WIC in bands of about this many bytes.
constexpr size_t kCopyBytes = 4 << 20;
