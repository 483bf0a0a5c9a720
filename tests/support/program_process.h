#pragma once

// The built program started as a real process, for the tests that run it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace tessal::test {

// This process's environment for a started program, without the `dropped`
// names ("NAME=" each) and with the user's own folders (home, data,
// configuration, cache, runtime) moved to `home`: whatever it keeps beside its
// data folder (the pace state, the protection key) stays in the test's folder.
inline std::vector<std::string> environment_with_home(const std::string& home,
                                                      const std::vector<std::string_view>& dropped = {}) {
    static constexpr std::array<std::string_view, 5> user_folders = {
        "HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR="};
    const auto starts = [](std::string_view entry) {
        return [entry](std::string_view name) { return entry.starts_with(name); };
    };
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (std::none_of(user_folders.begin(), user_folders.end(), starts(entry)) &&
            std::none_of(dropped.begin(), dropped.end(), starts(entry))) {
            env.emplace_back(entry);
        }
    }
    env.push_back("HOME=" + home);
    return env;
}

// Starts `exe` with `args` and exactly the environment `env` ("NAME=value"
// each); its standard output and error go to the files named, /dev/null when
// blank. Answers the process id, or 0 when it could not be started.
inline pid_t spawn_program(const std::string& exe, std::vector<std::string> args, std::vector<std::string> env,
                           const std::string& out_file = {}, const std::string& err_file = {}) {
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const auto redirect = [&actions](int fd, const std::string& file) {
        posix_spawn_file_actions_addopen(&actions, fd, file.empty() ? "/dev/null" : file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    };
    redirect(STDOUT_FILENO, out_file);
    redirect(STDERR_FILENO, err_file);
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit code, or 128 plus the signal that ended it.
inline int wait_exit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tessal::test
