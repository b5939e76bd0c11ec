#include "app/qt/ProcessEndGuard.h"

#include <pthread.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "x11/X11ErrorTrap.h"
#include "x11/XServerPresence.h"

namespace tellwick {

namespace {

// exit() and Qt's message handler call plain functions with no context, so the guard they reach
// is kept here, set only while one is held.
std::atomic<ProcessEndGuard*>& heldGuard() {
    static std::atomic<ProcessEndGuard*> guard{nullptr};
    return guard;
}

std::atomic<bool>& ending() {
    static std::atomic<bool> flag{false};
    return flag;
}
thread_local bool endingOnThisThread = false;

std::string threadName() {
    std::array<char, 16> name{};
    if (pthread_getname_np(pthread_self(), name.data(), name.size()) != 0) return "?";
    return name.data();
}

// Registered with atexit after every logger exists, so it runs before their destructors would.
void endInsteadOfExit() {
    ProcessEndGuard* guard = heldGuard().load();
    if (!guard) return;
    // With the X connection broken, whoever called exit() did so because the server went away.
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection() && xcb_connection_has_error(x11->connection()))
        guard->endAfterLosingTheServer("exit() called on thread " + threadName());
    Log::app().error("exit() was called on thread {} while Tellwick runs; ending without tearing down",
                     threadName());
    guard->end(1);
}

QtMessageHandler& previousHandler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

// A library's display lost its connection, where Xlib's default would call exit() on that thread.
void endForForeignLoss() {
    if (ProcessEndGuard* guard = heldGuard().load())
        guard->endAfterLosingTheServer("an Xlib connection lost on thread " + threadName());
}

void forwardQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (previousHandler()) previousHandler()(type, context, message);
}

// What Qt says while it sets its platform up is held back until it is done. When the server goes
// meanwhile, Qt's share of it (bad atoms, no keymap, no platform plugin) is that one loss, told in
// one line.
struct HeldMessage {
    QtMsgType type;
    std::string file;
    int line;
    std::string function;
    std::string category;
    QString message;
};

struct HeldMessages {
    std::mutex mutex;
    bool holding = false;
    std::vector<HeldMessage> messages;
};

HeldMessages& heldMessages() {
    static HeldMessages held;
    return held;
}

// Whether the message was held back.
bool holdQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    auto& held = heldMessages();
    std::lock_guard lock(held.mutex);
    if (!held.holding) return false;
    const auto text = [](const char* s) { return std::string(s ? s : ""); };
    held.messages.push_back(
        {type, text(context.file), context.line, text(context.function), text(context.category), message});
    return true;
}

// Passes on, in their order, the messages held back, and holds no more.
void releaseHeldMessages() {
    std::vector<HeldMessage> messages;
    {
        auto& held = heldMessages();
        std::lock_guard lock(held.mutex);
        held.holding = false;
        messages.swap(held.messages);
    }
    const auto text = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    for (const auto& held : messages) {
        const QMessageLogContext context(text(held.file), held.line, text(held.function),
                                         text(held.category));
        forwardQtMessage(held.type, context, held.message);
    }
}

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    ProcessEndGuard* guard = heldGuard().load();
    if (guard && message.startsWith(QStringLiteral("The X11 connection broke")))
        guard->endAfterLosingTheServer(message.toStdString());
    if (type == QtFatalMsg) {
        // Qt's platform gives up this way when the server goes while it connects; Qt would abort
        // next, leaving a core.
        if (guard && guard->serverGone())
            guard->endAfterLosingTheServer("Qt's platform could not go on without it");
        // Another failure: what led to it comes first.
        releaseHeldMessages();
    } else if (holdQtMessage(type, context, message)) {
        return;
    }
    forwardQtMessage(type, context, message);
}

// How long a failure that may be the server's loss waits for the server's end to reach the
// guard's own connection: a dying server closes its clients one after the other.
constexpr std::chrono::seconds kDyingServerGrace{1};

// Where a fault during Qt's platform set-up returns to, on the thread making the application.
struct PlatformSetUp {
    sigjmp_buf faulted;
    pid_t thread;
    const XServerPresence* server;
};

std::atomic<PlatformSetUp*>& platformSetUp() {
    static std::atomic<PlatformSetUp*> setUp{nullptr};
    return setUp;
}

// Only async-signal-safe calls here: the fault may have hit anywhere in Qt.
void onFaultDuringSetUp(int signal) {
    PlatformSetUp* setUp = platformSetUp().load();
    if (setUp && setUp->server->gone(kDyingServerGrace)) {
        if (::gettid() == setUp->thread) siglongjmp(setUp->faulted, 1);
        // One of Qt's own threads met the loss first. The thread setting Qt up meets it too, and
        // ends the process.
        for (;;) ::pause();
    }
    // A fault of another kind: the faulting instruction runs again under the default action and
    // leaves its core as before.
    std::signal(signal, SIG_DFL);
}

}  // namespace

void flushLogs() {
    Log::flushAll();
    std::fflush(nullptr);
}

void quitNow(int status) {
    flushLogs();
    // _Exit runs no destructors and no atexit handlers, which could wait on worker threads.
    std::_Exit(status);
}

ProcessEndGuard::ProcessEndGuard() : mainThread_(std::this_thread::get_id()) {
    // Every logger is made before the exit hook is registered: exit() runs hooks and static
    // destructors in the reverse order of their making, so the hook comes first.
    Log::flushAll();
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(endInsteadOfExit); });
    heldGuard().store(this);
    previousHandler() = qInstallMessageHandler(onQtMessage);
    X11ErrorTrap::onForeignConnectionLost(endForForeignLoss);
}

ProcessEndGuard::~ProcessEndGuard() {
    platformSetUp().store(nullptr);
    X11ErrorTrap::onForeignConnectionLost(nullptr);
    qInstallMessageHandler(previousHandler());
    heldGuard().store(nullptr);
}

void ProcessEndGuard::setBeforeEnd(std::function<void()> beforeEnd) {
    beforeEnd_ = std::move(beforeEnd);
}

void ProcessEndGuard::takeTheEnd(int status) {
    if (endingOnThisThread) quitNow(status);  // the work before the end ended up here again
    if (ending().exchange(true)) {
        // Another thread is ending the process; it must not run on under this one's exit.
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    endingOnThisThread = true;
}

void ProcessEndGuard::finish(int status) {
    if (beforeEnd_ && std::this_thread::get_id() == mainThread_) beforeEnd_();
    quitNow(status);
}

void ProcessEndGuard::end(int status) {
    takeTheEnd(status);
    finish(status);
}

void ProcessEndGuard::endAfterLosingTheServer(std::string_view detail) {
    // Taken before the line is written: every thread of the program meets a lost server at once.
    takeTheEnd(1);
    Log::app().error("Lost the connection to the X server ({}); Tellwick ends", detail);
    finish(1);
}

void ProcessEndGuard::endWithoutTheServer(std::string_view detail) {
    takeTheEnd(1);
    Log::app().error("Cannot connect to the X server ({}); Tellwick ends", detail);
    finish(1);
}

void ProcessEndGuard::watchServer(std::unique_ptr<XServerPresence> server) {
    server_ = std::move(server);
}

bool ProcessEndGuard::serverGone() const {
    return server_ && server_->gone(kDyingServerGrace);
}

void ProcessEndGuard::setUpPlatform(const std::function<void()>& makeApplication) {
    if (!server_) {
        makeApplication();
        return;
    }
    PlatformSetUp setUp{{}, ::gettid(), server_.get()};
    struct sigaction onFault {};
    onFault.sa_handler = onFaultDuringSetUp;
    sigemptyset(&onFault.sa_mask);
    struct sigaction previousSegv {};
    struct sigaction previousBus {};
    if (sigsetjmp(setUp.faulted, 1) != 0) endAfterLosingTheServer("a fault in Qt's platform set-up");
    platformSetUp().store(&setUp);
    ::sigaction(SIGSEGV, &onFault, &previousSegv);
    ::sigaction(SIGBUS, &onFault, &previousBus);
    {
        std::lock_guard lock(heldMessages().mutex);
        heldMessages().holding = true;
    }
    makeApplication();
    releaseHeldMessages();
    ::sigaction(SIGSEGV, &previousSegv, nullptr);
    ::sigaction(SIGBUS, &previousBus, nullptr);
    platformSetUp().store(nullptr);
}

}  // namespace tellwick
