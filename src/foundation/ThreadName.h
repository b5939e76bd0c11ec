#pragma once

#include <string>

namespace tellwick {

// Names the calling thread as tools (top -H, /proc, a debugger) show it; Linux keeps the first
// 15 bytes. Nothing happens for an empty name.
void nameCurrentThread(const std::string& name);

}  // namespace tellwick
