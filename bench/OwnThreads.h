#pragma once

#include <dirent.h>

#include <fstream>
#include <functional>
#include <string>

// Calls `visit` with the name and /proc folder of each of this process's threads.
inline void forEachOwnThread(
    const std::function<void(const std::string& name, const std::string& folder)>& visit) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string folder = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream commFile(folder + "/comm");
        std::string name;
        std::getline(commFile, name);
        visit(name, folder);
    }
    closedir(tasks);
}
