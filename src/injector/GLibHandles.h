#pragma once

// The reader's name for the shared GLib owners, until it includes them from their own library.
#include "glib/GLibHandles.h"
