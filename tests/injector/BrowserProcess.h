#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/ChildProcess.h"
#include "../support/Polling.h"

namespace tellwick::testing {

enum class Browser { firefox, chromium };

inline const char* browserName(Browser browser) {
    return browser == Browser::firefox ? "firefox" : "chromium";
}

// A real browser (Debian's firefox-esr or chromium) showing one page, on a throwaway profile with
// no first-run windows, no updates, no telemetry and no network beyond loopback (every other
// address goes to a proxy on a closed loopback port). The browser and every process it starts
// are one process group, ended together.
class BrowserProcess {
  public:
    BrowserProcess(Browser browser, const std::string& url) : browser_(browser) {
        const char* home = std::getenv("HOME");
        std::string pattern = std::string(home ? home : "/tmp") + "/browser-profile-XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        profile_ = pattern;
        const auto argv = browser == Browser::firefox ? firefoxArguments(url) : chromiumArguments(url);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            // Keys reach the page as typed, without an input method in between.
            setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
            setenv("XMODIFIERS", "", 1);
            setenv("MOZ_CRASHREPORTER_DISABLE", "1", 1);
            unsetenv("NO_AT_BRIDGE");
            if (int null = open("/dev/null", O_WRONLY); null >= 0) {
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }

    ~BrowserProcess() {
        if (pid_ > 0) {
            kill(-pid_, SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            bool reaped = false;
            while (!(reaped = waitpid(pid_, nullptr, WNOHANG) == pid_) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            kill(-pid_, SIGKILL);  // whatever of the group is left
            if (!reaped) waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        if (!profile_.empty()) std::filesystem::remove_all(profile_, ignored);
    }
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;

    // The frontmost-application identifier of its window (the WM_CLASS class name).
    std::string appID() const { return browser_ == Browser::firefox ? "firefox-esr" : "Chromium"; }

    // Waits for its window and gives it the keyboard. A browser may map more than one window
    // (and may still be placing its main one), so each one found is tried until one is active; a
    // busy window manager can take seconds to act on the request.
    bool activate() const {
        if (pid_ <= 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + readinessTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            std::istringstream windows(
                shellOutput("xdotool search --onlyvisible --class '" + appID() + "' 2>/dev/null"));
            for (std::string window; windows >> window;) {
                shellOutput("xdotool windowactivate " + window + " >/dev/null 2>&1");
                const auto active = [&] {
                    return shellOutput("xdotool getactivewindow 2>/dev/null") == window + "\n";
                };
                if (waitUntil(active, std::chrono::seconds(3), std::chrono::milliseconds(50))) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

  private:
    std::vector<std::string> chromiumArguments(const std::string& url) const {
        return {"chromium",
                "--no-first-run",
                "--no-default-browser-check",
                "--disable-background-networking",
                "--disable-component-update",
                "--disable-sync",
                "--disable-default-apps",
                "--disable-features=Translate,MediaRouter,OptimizationHints",
                "--no-sandbox",  // as root
                "--password-store=basic",
                "--proxy-server=http://127.0.0.1:9",
                "--user-data-dir=" + profile_,
                "--window-position=0,0",
                "--window-size=1000,600",
                "--app=" + url};
    }

    std::vector<std::string> firefoxArguments(const std::string& url) const {
        std::ofstream prefs(profile_ + "/user.js");
        const std::vector<std::pair<std::string, std::string>> settings{
            // First run: no welcome, privacy notice, default-browser question or session restore.
            {"browser.shell.checkDefaultBrowser", "false"},
            {"browser.startup.homepage_override.mstone", "\"ignore\""},
            {"startup.homepage_welcome_url", "\"\""},
            {"startup.homepage_welcome_url.additional", "\"\""},
            {"browser.aboutwelcome.enabled", "false"},
            {"datareporting.policy.firstRunURL", "\"\""},
            {"datareporting.policy.dataSubmissionPolicyBypassNotification", "true"},
            {"browser.sessionstore.resume_from_crash", "false"},
            {"toolkit.startup.max_resumed_crashes", "-1"},
            {"browser.tabs.warnOnClose", "false"},
            {"browser.translations.enable", "false"},
            {"browser.uitour.enabled", "false"},
            // No updates, telemetry, studies or background fetches.
            {"app.update.auto", "false"},
            {"app.update.enabled", "false"},
            {"app.normandy.enabled", "false"},
            {"app.shield.optoutstudies.enabled", "false"},
            {"extensions.update.enabled", "false"},
            {"extensions.getAddons.cache.enabled", "false"},
            {"extensions.systemAddon.update.enabled", "false"},
            {"datareporting.policy.dataSubmissionEnabled", "false"},
            {"datareporting.healthreport.uploadEnabled", "false"},
            {"toolkit.telemetry.enabled", "false"},
            {"toolkit.telemetry.unified", "false"},
            {"toolkit.telemetry.reportingpolicy.firstRun", "false"},
            {"browser.ping-centre.telemetry", "false"},
            {"browser.newtabpage.enabled", "false"},
            {"browser.safebrowsing.malware.enabled", "false"},
            {"browser.safebrowsing.phishing.enabled", "false"},
            {"browser.safebrowsing.downloads.enabled", "false"},
            {"browser.safebrowsing.update.enabled", "false"},
            {"browser.region.update.enabled", "false"},
            {"browser.region.network.url", "\"\""},
            {"browser.search.update", "false"},
            {"media.gmp-manager.url", "\"\""},
            {"network.captive-portal-service.enabled", "false"},
            {"network.connectivity-service.enabled", "false"},
            {"network.dns.disablePrefetch", "true"},
            {"network.prefetch-next", "false"},
            {"network.trr.mode", "5"},
            // Loopback goes direct; everything else to a closed port.
            {"network.proxy.type", "1"},
            {"network.proxy.http", "\"127.0.0.1\""},
            {"network.proxy.http_port", "9"},
            {"network.proxy.ssl", "\"127.0.0.1\""},
            {"network.proxy.ssl_port", "9"},
            {"network.proxy.allow_hijacking_localhost", "false"},
            {"services.settings.server", "\"http://127.0.0.1:9/\""},
        };
        for (const auto& [name, value] : settings)
            prefs << "user_pref(\"" << name << "\", " << value << ");\n";
        return {"firefox-esr", "--no-remote", "--new-instance", "--profile", profile_, url};
    }

    Browser browser_;
    std::string profile_;
    pid_t pid_ = -1;
};

}  // namespace tellwick::testing
