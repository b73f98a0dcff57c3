// WIC started on a thread, and its imaging factory for the reader and the writer.
#define INITGUID
#include "host/fxhost/core/status.h"
#include "host/fxhost/image/wic.h"
#include <wincodec.h>

// The imaging factory of each thread that started WIC; a plain pointer, so
// that no thread's exit runs a destructor (Imaging releases it).
static thread_local IWICImagingFactory *factory;

int Imaging::Start(wchar_t *why, int whyLength)
{
    HRESULT hr = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) {
        SetWhy(why, whyLength, L"COM cannot start (0x%08lx)", (unsigned long)hr);
        return 0;
    }
    comStarted = SUCCEEDED(hr);
    hr = CoCreateInstance(CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER,
                          IID_IWICImagingFactory, (void **)&factory);
    if (FAILED(hr)) {
        SetWhy(why, whyLength, L"the imaging component is missing (0x%08lx)", (unsigned long)hr);
        return 0;
    }
    return 1;
}

Imaging::~Imaging()
{
    if (factory)
        factory->Release();
    factory = NULL;
    if (comStarted)
        CoUninitialize();
}

IWICImagingFactory *WicFactory()
{
    return factory;
}
