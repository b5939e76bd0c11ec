#include "app/qt/AppMain.h"

#include <QApplication>
#include <QString>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/qt/AppShell.h"
#include "app/qt/HandOver.h"
#include "app/qt/ProcessEndGuard.h"
#include "app/qt/QtLoopOffDefaultContext.h"
#include "app/qt/SingleInstance.h"
#include "app/qt/TerminationSignals.h"
#include "foundation/StandardDescriptors.h"
#include "x11/X11ErrorTrap.h"
#include "x11/XServerPresence.h"
#include "x11/XlibThreads.h"

namespace tellwick {

namespace {

// Qt's handler before ours; the handler itself is a plain function, so it is kept here.
QtMessageHandler& handlerBeforeOurs() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

// Without XDG_RUNTIME_DIR Qt warns each time the runtime folder is asked for, and Tellwick asks for
// it on every start and hand-over; its single-instance claim checks that folder itself and says
// what is wrong with it. Every other message goes on as before.
void withoutRuntimeFolderNotice(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg &&
        message.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to ")))
        return;
    if (handlerBeforeOurs()) handlerBeforeOurs()(type, context, message);
}

class RuntimeFolderNoticeFilter {
  public:
    RuntimeFolderNoticeFilter() { handlerBeforeOurs() = qInstallMessageHandler(withoutRuntimeFolderNotice); }
    ~RuntimeFolderNoticeFilter() { qInstallMessageHandler(handlerBeforeOurs()); }
    RuntimeFolderNoticeFilter(const RuntimeFolderNoticeFilter&) = delete;
    RuntimeFolderNoticeFilter& operator=(const RuntimeFolderNoticeFilter&) = delete;
};

}  // namespace

int runTellwick(int argc, char** argv) {
    fillClosedStandardDescriptors();
    // A log line whose reader went away (a closed terminal, a pipe into `head`, a probe that
    // exited) fails as a write and is lost; by default the kernel would end the whole process
    // for it, dictation, clipboard and queued writes with it.
    ::signal(SIGPIPE, SIG_IGN);
    const RuntimeFolderNoticeFilter runtimeFolderNotice;

    // Claimed before anything of the window system or Qt's application exists: a start that only
    // hands over costs no more than a few file and socket calls.
    AppShell* shell = nullptr;
    const char* display = std::getenv("DISPLAY");
    auto claim = SingleInstance::claim(
        SingleInstance::defaultFolder(),
        [&shell] {
            if (shell) shell->anotherStart();
        },
        display && *display ? std::optional<std::string>(display) : std::nullopt);
    switch (claim.outcome) {
        case SingleInstance::Outcome::handedOver:
            std::fputs(handover::kHandedOverNotice, stdout);
            return 0;
        case SingleInstance::Outcome::unreachable:
            std::fputs("Tellwick is already running but does not answer.\n", stderr);
            return 1;
        case SingleInstance::Outcome::refused:
            std::fprintf(stderr, "%s\n", claim.problem.c_str());
            return 1;
        case SingleInstance::Outcome::first:
            break;
    }

    // From here the program ends once, through the guard: the key tap, the clipboard and the
    // network threads keep running to the last moment, so nothing they use may be torn down. It is
    // held before the first X connection, so that a server missing or lost at any moment of the
    // start ends the program as a server lost later does.
    ProcessEndGuard ending;
    auto server = XServerPresence::connect();
    if (!server)
        ending.endWithoutTheServer(display && *display ? "display " + std::string(display)
                                                       : "DISPLAY is not set");
    ending.watchServer(std::move(server));

    // The key tap, the permission reads and the injection adapters each use Xlib on threads of their
    // own. Made before any other Xlib call and kept until the shell below has joined them all.
    const XlibThreads xlibThreads;
    StartupEnvironment qtStartup;
    keepQtLoopOffDefaultContext(qtStartup);
    // The indicator's meter redraws its same few pixels a dozen times a second while recording.
    // Through shared memory each redraw first waits for the X server to have read the previous
    // one (a round trip that wakes two of our threads); sent over the socket it is a single
    // write. The largest window, Settings, is drawn seldom enough for the copy not to matter.
    qtStartup.set("QT_XCB_NO_MITSHM", "1");
    std::optional<QApplication> app;
    ending.setUpPlatform([&] { app.emplace(argc, argv); });
    // Qt has read them. The desktop's settings and the browser Tellwick opens may be Qt programs
    // themselves, and some need the GLib loop (KDE's sound settings talk to PulseAudio through it).
    qtStartup.takeBack();
    QApplication::setApplicationName(QStringLiteral("Tellwick"));
    QApplication::setDesktopFileName(QStringLiteral("tellwick"));
    // The program lives in the tray: closing Settings or sign-in must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's xcb platform has just put in its own Xlib handlers, whose one for a lost connection ends
    // the process from whichever thread noticed; ours let that thread's display stop instead.
    X11ErrorTrap::installHandlers();

    AppShell appShell(claim.instance.get());
    ending.setBeforeEnd([&appShell] { appShell.core().finishBeforeEnd(); });
    shell = &appShell;
    claim.instance->answerLaterStarts();
    // A log-out, a closed terminal or Ctrl+C ends it the way the tray's Quit does.
    const TerminationSignals endSignals([&appShell](int) { appShell.core().quit(); });
    appShell.launch();
    ending.end(QApplication::exec());
}

}  // namespace tellwick
