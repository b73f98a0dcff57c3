// Image files in and out: WIC on a thread, the reader and the writer.
#pragma once

#include "host/fxhost/image/wic.h"
#include "host/fxhost/image/reader.h"
#include "host/fxhost/image/writer.h"
