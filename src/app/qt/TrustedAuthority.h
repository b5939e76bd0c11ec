#pragma once

#include "foundation/DefaultsStore.h"
#include "net/TlsTrust.h"

namespace tellwick {

// The certificate authorities the service clients trust: the system's store, or only the one in
// the "trustedCAFile" preference. Throws TWXError (`networkUnreachable`) when that file is missing,
// not a file, unreadable or not PEM certificates, or when the value is not text, so the clients are
// never built with a trust that was not asked for. The file is read here, once, without waiting on
// anything that is not a regular file; the clients get what was read and never open it again.
TlsTrust trustedAuthority(const DefaultsStore& store);

}  // namespace tellwick
