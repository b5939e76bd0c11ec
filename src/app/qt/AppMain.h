#pragma once

namespace tellwick {

// The program: one running copy per user, a tray item, and the event loop until Quit.
int runTellwick(int argc, char** argv);

}  // namespace tellwick
