#include "app/qt/ProcessEndGuard.h"

#include <pthread.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "foundation/Log.h"
#include "x11/X11ErrorTrap.h"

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

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    ProcessEndGuard* guard = heldGuard().load();
    if (guard && message.startsWith(QStringLiteral("The X11 connection broke")))
        guard->endAfterLosingTheServer(message.toStdString());
    if (previousHandler()) previousHandler()(type, context, message);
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
    X11ErrorTrap::onForeignConnectionLost(nullptr);
    qInstallMessageHandler(previousHandler());
    heldGuard().store(nullptr);
}

void ProcessEndGuard::setBeforeEnd(std::function<void()> beforeEnd) {
    beforeEnd_ = std::move(beforeEnd);
}

void ProcessEndGuard::end(int status) {
    if (endingOnThisThread) quitNow(status);  // the work before the end ended up here again
    if (ending().exchange(true)) {
        // Another thread is ending the process; it must not run on under this one's exit.
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    endingOnThisThread = true;
    if (beforeEnd_ && std::this_thread::get_id() == mainThread_) beforeEnd_();
    quitNow(status);
}

void ProcessEndGuard::endAfterLosingTheServer(std::string_view detail) {
    Log::app().error("Lost the connection to the X server ({}); Tellwick ends", detail);
    end(1);
}

}  // namespace tellwick
