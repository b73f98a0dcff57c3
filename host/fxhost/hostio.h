// fxhost's file handling, gathered: paths, the checking stream and the
// temporary file, metadata, the encoders and the native rows.
#pragma once

#include "host/fxhost/status.h"
#include "host/fxhost/paths.h"
#include "host/fxhost/stream.h"
#include "host/fxhost/metadata.h"
#include "host/fxhost/encoders.h"
#include "host/fxhost/native.h"
