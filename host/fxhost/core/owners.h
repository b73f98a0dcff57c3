// Owners for what the host takes from the system: each gives its handle or
// object back in its destructor. (Blocks of memory: image/bytes.h.)
#pragma once

#include <windows.h>
#include <stdlib.h>
#include <memory>

struct CloseRegistryKey {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
struct FreeModule {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
struct CloseFileHandle {
    void operator()(HANDLE file) const { CloseHandle(file); }
};
struct DeleteGdiObject {
    void operator()(void *object) const { DeleteObject((HGDIOBJ)object); }
};

typedef std::unique_ptr<HKEY__, CloseRegistryKey> RegistryKey;
typedef std::unique_ptr<HINSTANCE__, FreeModule> Module;
typedef std::unique_ptr<void, CloseFileHandle> FileHandle;  // null, never INVALID_HANDLE_VALUE
typedef std::unique_ptr<HFONT__, DeleteGdiObject> Font;
typedef std::unique_ptr<HBITMAP__, DeleteGdiObject> Bitmap;

