#include "injector/linux/SystemAccessibilityAuthorizer.h"

#include "permissions/linux/LinuxPermissionProbe.h"

namespace tellwick {

bool SystemAccessibilityAuthorizer::isTrusted(bool) {
    // One read for both, so an insertion is never refused while Settings shows the permission
    // granted, nor the other way round.
    return LinuxPermissionProbe().accessibility();
}

}  // namespace tellwick
