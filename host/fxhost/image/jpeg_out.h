// JPEG OUT's limits and its encoder in strips. A large JPEG is cut into
// strips of whole MCU rows, each coded on a thread of its own with the same
// tables, one MCU row a restart interval; the strips' coded data are joined
// with RST markers into one baseline file that decodes to the same pixels as
// the one-thread encoding of the same quality.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <functional>
#include <string>
#include "host/fxhost/image/encoders.h"

// The most profile bytes a JPEG holds: 255 APP2 segments of 65519 bytes each
// (the sequence number is a byte). A larger profile is left out.
constexpr size_t kJpegMaxProfileBytes = 255 * (size_t)65519;

// Where a JPEG's bytes go, in order; false when the write failed.
using JpegSink = std::function<bool(const uint8_t *bytes, size_t count)>;

// Whether JPEG OUT is coded in strips: from a size where the threads pay,
// whatever the processors, so that the file's bytes depend on the image
// alone. ENGRAVE_JPEG_STRIPS=1 or 0 forces strips or one thread, for tests.
bool JpegInStrips(const EncoderShape &shape);

// The rows of a strip for rows of 'rowBytes': a whole number of eight MCU rows,
// so that every strip but the first starts after an RST7 marker.
int JpegStripRows(size_t rowBytes);

// A baseline JPEG of grey (1 channel) or R, G, B (3) without subsampling, in
// strips of 'stripRows' (a multiple of 64) coded on up to 'threads' threads.
RowEncoder *NewJpegStripEncoder(const JpegSink &out, const EncoderShape &shape,
                                const Metadata &metadata, int quality, int threads,
                                int stripRows, std::wstring *reason = nullptr);
