// A frame of the frame library, owned: destroyed with the frame library's own call.
#pragma once

#include <memory>

class CFrame;

struct DestroyFrame {
    void operator()(CFrame *frame) const;   // CFrame::Destroy
};
typedef std::unique_ptr<CFrame, DestroyFrame> Frame;
