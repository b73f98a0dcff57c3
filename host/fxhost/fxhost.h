// fxhost: the reference host. It loads an effect plug-in the way the host
// application does and runs it over real image files. This header gathers
// the pieces' own headers for the files that have not yet named theirs.
#pragma once

#include "host/fxhost/owners.h"
#include "host/fxhost/status.h"
#include "host/fxhost/console.h"
#include "host/fxhost/progress.h"
#include "host/fxhost/paths.h"
#include "host/fxhost/stdstreams.h"
#include "host/fxhost/image.h"
#include "host/fxhost/convert.h"
#include "host/fxhost/rect.h"
#include "host/fxhost/imagefile.h"
#include "host/fxhost/plugin.h"
#include "host/fxhost/registry.h"
#include "host/fxhost/batch.h"
#include "host/fxhost/bench.h"
#include "host/fxhost/window.h"
#include "host/fxhost/options.h"
